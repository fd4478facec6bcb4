-- Nested FOR and REPEAT loops with MOD and division: greatest common
-- divisors by Euclid's method and digit sums of products.
local gcds, digits = 0, 0
for i = 1, 1000 do
  for j = 1, 1000 do
    local a, b = i, j
    repeat
      local t = a % b
      a = b
      b = t
    until b == 0
    gcds = gcds + a
    local n = i * j
    repeat
      digits = digits + n % 10
      n = n // 10
    until n == 0
  end
end
print(gcds .. " " .. digits)
