# Files of other names stay the file system's: other.txt is read and notes.txt written.
from pathlib import Path

word = Path("other.txt").read_text().split()[0]
with open("notes.txt", "w") as notes:
    notes.write(word + "\n")
with open("vorna.in") as test, open("vorna.out", "w") as answer:
    total = sum(int(value) for value in test.read().split())
    answer.write("".join(f"{total + i}\n" for i in range(3000)))
