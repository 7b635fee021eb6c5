#!/usr/bin/env python3
"""Writes the seed corpus of the irengine_packets fuzz target into fuzz/corpus/.

The inputs follow the target's format (see the head comment of
fuzz/targets/irengine_packets.cpp): quiet frames for a baseline, touch frames,
repeated frames, bad lengths and markers, the board's own baseline, the
control thread's switches. Run from the repository root:
python3 fuzz/seeds/irengine_seeds.py
"""
import hashlib
import os

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "irengine_packets")
VALUES = 3 * 64   # 5 packets per frame, 3 of them data


def frame(values=b"", darken=0):
    return bytes([darken & 0x7F]) + values.ljust(VALUES, b"\xc8")[:VALUES]


def repeat(n):
    return bytes([0x7F + n])


def raw(data):
    n = len(data)
    return bytes([0xC0 + n // 16, n % 16]) + data


def write(seeds):
    os.makedirs(ROOT, exist_ok=True)
    for s in seeds:
        name = hashlib.sha1(s).hexdigest()
        with open(os.path.join(ROOT, name), "wb") as f:
            f.write(s)


def main():
    quiet = frame(bytes([180 + (i * 7) % 40 for i in range(VALUES)]))
    touch = frame(bytes([180 + (i * 7) % 40 if i % 9 else 40 for i in range(VALUES)]))
    seeds = [
        # baseline from 31 quiet frames, then five touch frames, then quiet again
        bytes([0]) + quiet + repeat(40) + touch + repeat(4) + quiet + repeat(3),
        # the other layouts, logged, with a test running
        bytes([1 | 0x18]) + quiet + repeat(40) + touch + repeat(3),
        bytes([2]) + quiet + repeat(40) + touch + repeat(2),
        bytes([3 | 0x08]) + quiet + repeat(40) + frame(b"", 5) + repeat(2),
        # the board's own baseline, then full data after the switch
        bytes([0x04]) + quiet + bytes([0xF0]) + quiet + bytes([0xF2, 0xF0]) + touch + repeat(3),
        # bad reads: short, long, wrong markers; a switch pending; increment status
        bytes([0]) + raw(bytes(319)) + raw(bytes(321)) + raw(b"\x01\x06\x01\x03\x00\x00".ljust(320, b"\0"))
        + bytes([0xF2]) + quiet + bytes([0xF5]) + quiet + bytes([0xF3, 0xF1, 0xF4, 0xF6]),
    ]
    write(seeds)


if __name__ == "__main__":
    main()
