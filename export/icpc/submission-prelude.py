#!/usr/bin/env python3
# Judged on the standard streams: the solution below reads vorna.in and writes vorna.out, and this
# prelude opens those two names, by open, io.open or pathlib (whose Path.open, read_text and
# write_text call io.open), as a copy of the standard input or output, so that the solution creates
# no file and needs no path to the streams. Every other name opens as it would without it.
def _vorna_prelude():
    import builtins
    import io
    import os

    real_open = io.open

    def open(file, *args, **kwargs):
        if isinstance(file, (str, bytes, os.PathLike)):
            standard = {"vorna.in": 0, "vorna.out": 1}.get(os.fsdecode(file))
            if standard is not None:
                file = os.dup(standard)
        return real_open(file, *args, **kwargs)

    builtins.open = io.open = open


_vorna_prelude()
del _vorna_prelude
