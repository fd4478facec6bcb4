-- Fill a table of 10,000 integers and sum it, 100 times; printed as a 32-bit int.
local a = {}
local sum = 0
for pass = 0, 99 do
  for i = 0, 9999 do
    a[i] = i + pass
  end
  for i = 0, 9999 do
    sum = sum + a[i]
  end
end
print((sum + 2147483648) % 4294967296 - 2147483648)
