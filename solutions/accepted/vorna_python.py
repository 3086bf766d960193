# vorna in Python 3: the number of slots whose rank is repeated in a later slot; an empty slot (0)
# never counts. Reads vorna.in, writes vorna.out.
with open("vorna.in") as test:
    a = [int(value) for value in test.read().split()]
count = sum(1 for i in range(4) if a[i] != 0 and a[i] in a[i + 1 : 4])
with open("vorna.out", "w") as answer:
    answer.write(f"{count}\n")
