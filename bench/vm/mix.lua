local s = 0
for i = 0, 100000000 - 1 do
  s = (s + i * 3) & 0xFFFF
end
print(s)
