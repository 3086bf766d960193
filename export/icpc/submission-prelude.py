#!/usr/bin/env python3
# Judged on the standard streams: the solution below opens vorna.in and vorna.out, and with this
# open those two are the standard input and output, which it leaves open for the judge.
import builtins as _builtins


def open(file, mode="r", *args, **kwargs):
    streams = {"vorna.in": 0, "vorna.out": 1}
    if file in streams:
        return _builtins.open(streams[file], mode, *args, closefd=False, **kwargs)
    return _builtins.open(file, mode, *args, **kwargs)


