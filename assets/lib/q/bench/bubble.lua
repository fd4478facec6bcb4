-- Bubble sort of 4,000 ints from a linear congruential generator.
local n = 4000
local a = {}
local seed, swaps = 42, 0
for i = 0, n - 1 do
  seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
  a[i] = seed % 100000
end
for i = n - 1, 1, -1 do
  for j = 0, i - 1 do
    if a[j] > a[j + 1] then
      local t = a[j]
      a[j] = a[j + 1]
      a[j + 1] = t
      swaps = swaps + 1
    end
  end
end
print(swaps .. " " .. a[0] .. " " .. a[n // 2] .. " " .. a[n - 1])
