-- Sieve of Eratosthenes: the primes up to 3,000,000 counted.
local n = 3000000
local composite = {}
for i = 0, n do
  composite[i] = 0
end
local count = 0
for i = 2, n do
  if i * i > n then
    break
  end
  if composite[i] == 0 then
    for j = i * i, n, i do
      composite[j] = 1
    end
  end
end
for i = 2, n do
  if composite[i] == 0 then
    count = count + 1
  end
end
print(count)
