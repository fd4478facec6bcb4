-- Mandelbrot set on a grid: DOUBLE arithmetic in nested loops.
local size, most = 400, 250
local total, sum = 0, 0.0
for py = 0, size - 1 do
  local ci = py * 2.4 / size - 1.2
  for px = 0, size - 1 do
    local cr = px * 3.0 / size - 2.1
    local x, y, x2, y2 = 0.0, 0.0, 0.0, 0.0
    local n = 0
    while n < most and x2 + y2 <= 4.0 do
      y = 2.0 * x * y + ci
      x = x2 - y2 + cr
      x2 = x * x
      y2 = y * y
      n = n + 1
    end
    total = total + n
    sum = sum + (x2 + y2)
  end
end
print(total .. " " .. string.format("%f", sum))
