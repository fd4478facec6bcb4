-- A for loop of 1,000,000 passes adding to an integer; printed as a 32-bit int.
local sum = 0
for i = 0, 999999 do
  sum = sum + i
end
print((sum + 2147483648) % 4294967296 - 2147483648)
