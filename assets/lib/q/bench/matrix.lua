-- Product of two 220 x 220 int matrices held in one-dimensional arrays.
local n = 220
local a, b, c = {}, {}, {}
local sum = 0
for i = 0, n - 1 do
  for j = 0, n - 1 do
    a[i * n + j] = (i + j) % 10
    b[i * n + j] = (i * j) % 7
  end
end
for i = 0, n - 1 do
  for j = 0, n - 1 do
    local s = 0
    for k = 0, n - 1 do
      s = s + a[i * n + k] * b[k * n + j]
    end
    c[i * n + j] = s
    sum = sum + s
  end
end
print(sum .. " " .. c[0] .. " " .. c[n * n - 1])
