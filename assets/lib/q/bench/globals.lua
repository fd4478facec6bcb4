-- Locals and globals mixed: a function folds its locals into global counters.
gSum, gWraps = 0, 0
gLimit = 1000

local function fold(n)
  local rest = n % 7
  local twice = rest * 2
  gSum = gSum + twice + 1
  if gSum > gLimit then
    gSum = gSum - gLimit
    gWraps = gWraps + 1
  end
end

local seen = 0
for i = 0, 2999999 do
  fold(i)
  seen = seen + gSum
  if seen > gLimit * 1000 then
    seen = seen - gLimit * 1000
  end
end
print(gWraps .. " " .. gSum .. " " .. seen)
