# pathlib's read_bytes and Path.open, of names built at run time.
import pathlib

name = "vorna"
total = sum(int(value) for value in pathlib.Path(name + ".in").read_bytes().split())
with pathlib.Path(name + ".out").open("w") as answer:
    answer.writelines(f"{total + i}\n" for i in range(3000))
