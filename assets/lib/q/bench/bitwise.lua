-- A loop on local variables with bitwise and logical operators.
local x, hits, odd, mix, ones = 12345, 0, 0, 0, 0
for i = 0, 2999999 do
  x = (x * 1103515245 + 12345) & 0x7FFFFFFF
  local y = ((x >> 7) ~ (x << 3)) & 0xFFFF
  if (y & 1) == 0 and (x & 2) ~= 0 then
    hits = hits + 1
  end
  if y > 40000 or (x & 4) == 0 then
    odd = odd + 1
  end
  mix = mix ~ (y | (i & 255))
  ones = ones + (x >> 30) + ((y >> 15) & 1)
end
print(hits .. " " .. odd .. " " .. mix .. " " .. ones)
