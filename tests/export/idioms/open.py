# open in with blocks.
with open("vorna.in") as test:
    total = sum(int(value) for value in test.read().split())
with open("vorna.out", "w") as answer:
    answer.write("".join(f"{total + i}\n" for i in range(3000)))
