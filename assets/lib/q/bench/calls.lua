-- 100,000 calls of a two-argument function; printed as a 32-bit int.
local function add(a, b)
  return a + b
end
local sum = 0
for i = 0, 99999 do
  sum = add(sum, i)
end
print((sum + 2147483648) % 4294967296 - 2147483648)
