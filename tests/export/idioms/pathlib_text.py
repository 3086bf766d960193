# pathlib's read_text and write_text.
from pathlib import Path

total = sum(int(value) for value in Path("vorna.in").read_text().split())
Path("vorna.out").write_text("".join(f"{total + i}\n" for i in range(3000)))
