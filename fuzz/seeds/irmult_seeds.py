#!/usr/bin/env python3
"""Writes the seed corpus of the irmult_report fuzz target into fuzz/corpus/.

The reports are the fixtures of tests/devices/IrMultTest.cpp and the frames the
"irmult" simulator family sends (tools/boardsim/BoardSimIrMult.cpp), laid out
in the target's input format (see the head comment of
fuzz/targets/irmult_report.cpp). Run from the repository root:
python3 fuzz/seeds/irmult_seeds.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "irmult_report")


def rec(state, cid, x, y):
    return struct.pack("<BBHH", state, cid, x, y)


def report(kind, body=b""):
    return (bytes([kind]) + body).ljust(64, b"\0")


def touch(*recs):
    r = bytes([1]) + b"".join(recs)
    r = r.ljust(61, b"\0") + struct.pack("<H", 100) + bytes([len(recs)])
    return r[:64]


def write(name, flags, count, reps):
    os.makedirs(ROOT, exist_ok=True)
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(bytes([flags, count]) + b"".join(bytes([len(r)]) + r for r in reps))


TWO = touch(rec(7, 0, 0x1000, 0x2000), rec(7, 1, 0x3000, 0x4000))
LIFT = touch(rec(4, 0, 0x1000, 0x2000), rec(4, 1, 0x3000, 0x4000))
TEN = touch(*[rec(7, i, 2048 + 5000 * i, 30000) for i in range(10)])
ODD = touch(rec(7, 10, 1, 1), rec(7, 11, 2, 2), rec(7, 0, 3, 3), rec(7, 2, 4, 4))
HEART = report(2, b"\x03\x00")
ROVER_ON = report(3, b"\x09\x01")
ROVER_OFF = report(3, b"\x09\x02")
TRAY = report(3, b"\x0e\x04")
REMOTE = report(3, b"\x0a\x30\x00\x00\x00\x01")
INCR_ANSWER = report(5, b"\x07\x00")

for flags in (0, 1, 3, 7):
    write("stroke_%d" % flags, flags, 8, [TWO, TWO, LIFT, HEART])
    write("ten_%d" % flags, flags, 8, [TEN, TEN, touch(*[rec(4, i, 2048 + 5000 * i, 30000) for i in range(10)])])
write("odd_ids", 1, 8, [ODD])
write("count9", 1, 9, [touch(rec(7, 0, 1, 2), rec(7, 1, 3, 4), rec(7, 2, 5, 6))])
write("rover", 1, 8, [ROVER_ON, TWO, LIFT, ROVER_OFF, TWO])
write("events", 1, 8, [TRAY, REMOTE, INCR_ANSWER, HEART])
write("short", 3, 8, [TWO[:7], b"\x01", b"", b"\x03\x09"])
