-- 100,000 short concatenations, the text reset every 50.
local s = ""
for i = 0, 99999 do
  if i % 50 == 0 then
    s = ""
  end
  s = s .. "ab"
end
print(#s)
