# io.open, the answer never closed, and an end by sys.exit: the file is flushed as it is collected.
import io
import sys

total = sum(int(value) for value in io.open("vorna.in").read().split())
answer = io.open("vorna.out", "w")
for i in range(3000):
    print(total + i, file=answer)
sys.exit(0)
