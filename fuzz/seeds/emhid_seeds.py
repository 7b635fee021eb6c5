#!/usr/bin/env python3
"""Writes the seed corpus of the emhid_report fuzz target into fuzz/corpus/.

The reports are the fixtures of tests/devices/EmHidTest.cpp and the frames the
EM simulator families send (tools/boardsim/BoardSimEm.cpp), laid out in the
target's input format (see the head comment of fuzz/targets/emhid_report.cpp).
Run from the repository root: python3 fuzz/seeds/emhid_seeds.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus", "emhid_report")


def close(body, n):
    r = bytearray(body.ljust(n, b"\0"))
    r[1] = n - 2
    r[n - 2] = sum(r[1:n - 2]) & 0xFF
    r[n - 1] = 0xCE
    return bytes(r)


def pen(t, x, y, f, length=32):
    return close(bytes([0x80, 0, 0, 0xFA, t]) + struct.pack("<HHH", x, y, f), 13).ljust(length, b"\0")


def pressure(x, y, p, length=32):
    return close(bytes([0x80, 0, 0, 0xFA, 0x13]) + struct.pack("<HHBB", x, y, 0, p), 13).ljust(length, b"\0")


def brush(x, y, fa, fb, length=64):
    body = bytes([0x80, 0, 0, 0xFA, 0x33]) + struct.pack("<HHHHHH", x, y, fa, x + 40, y, fb)
    return close(body, 19).ljust(length, b"\0")


def beat(length):
    return bytes([0x80, 0x04, 0x00, 0xFA, 0x52, 0xCE]).ljust(length, b"\0")


def ir_touch(x, y, state=7):
    r = bytes([1]) + struct.pack("<BBHH", state, 0, x, y)
    return r.ljust(64, b"\0")


def write(name, flags, reps):
    os.makedirs(ROOT, exist_ok=True)
    data = bytes([flags]) + b"".join(bytes([len(r)]) + r for r in reps)
    with open(os.path.join(ROOT, name), "wb") as f:
        f.write(data)


write("emhid_stroke", 0x08, [pen(0x11, 20000, 30000, 7460), pen(0x11, 20100, 30000, 6800),
                             pen(0x11, 20200, 30000, 8240), beat(32)])
write("emhid_foreign", 0x08, [bytes.fromhex("800B007A1100100010901A00CE").ljust(32, b"\0"), pen(0x11, 1, 1, 5900)])
write("emhid64_pens", 0x0A, [pen(0x11, 9000, 9000, 11600, 64), pen(0x91, 9000, 9000, 6480, 64),
                             brush(9000, 9000, 11650, 6230), brush(9000, 9000, 12600, 6230), beat(64)])
write("emhid_ar_pressure", 0x09, [pressure(20000, 30000, 20)] * 5 + [pressure(21000, 30000, 200)])
write("emirhid_mixed", 0x0B, [pen(0x11, 20000, 15000, 22080, 64), ir_touch(30000, 30000),
                              ir_touch(30000, 30000, 4), bytes([2, 3]).ljust(64, b"\0"), beat(64)])
write("emir_pair_em", 0x0D, [pen(0x11, 20000, 15000, 22080, 64), beat(64)])
write("short", 0x03, [bytes([0x80]), bytes([0x80, 4, 0, 0xFA]), b""])
