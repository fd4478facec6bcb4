-- String built-ins in a loop: ITOA, concatenation, NUMTOKEN, TOKEN, ATOI,
-- LEN, PADSTR, ALLTRIM and comparison.
local function numtoken(text, sep)
  if text == "" then
    return 0
  end
  local n, at = 1, 1
  while true do
    local hit = string.find(text, sep, at, true)
    if not hit then
      return n
    end
    n, at = n + 1, hit + 1
  end
end

local function token(text, sep, n)
  local at = 1
  for _ = 2, n do
    local hit = string.find(text, sep, at, true)
    if not hit then
      return ""
    end
    at = hit + 1
  end
  local stop = string.find(text, sep, at, true)
  return string.sub(text, at, (stop or #text + 1) - 1)
end

local function padright(text, width)
  return string.rep(" ", width - #text) .. text
end

local function trim(text)
  return string.match(text, "^ *(.-) *$")
end

local total, fields, later, width = 0, 0, 0, 0
for i = 0, 199999 do
  local s = tostring(i)
  local line = s .. "," .. tostring(i * 7) .. ",x" .. s
  fields = fields + numtoken(line, ",")
  local field = token(line, ",", 2)
  total = total + tonumber(field) + #line
  if field > s then
    later = later + 1
  end
  local padded = padright(s, 8)
  width = width + #padded - #trim(padded)
end
total = (total + 2147483648) % 4294967296 - 2147483648
print(total .. " " .. fields .. " " .. later .. " " .. width)
