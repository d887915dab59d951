local limit = 100000
local flags = {}
local count = 0
for _ = 1, 200 do
  for i = 0, limit do flags[i] = true end
  count = 0
  for i = 2, limit do
    if flags[i] then
      count = count + 1
      for j = i + i, limit, i do flags[j] = false end
    end
  end
end
print(count)
