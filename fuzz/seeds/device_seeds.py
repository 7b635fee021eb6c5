#!/usr/bin/env python3
"""Writes the seed corpora of the device-input fuzz targets into fuzz/corpus/.

The bytes are the fixtures the unit tests and the board simulator use
(tests/platform/HidDescriptorTest.cpp, tests/devices/IrHidTest.cpp,
tests/serial/*Test.cpp, tools/boardsim/BoardSim.cpp), laid out in each
target's input format (see the head comment of fuzz/targets/NAME.cpp).
Run from the repository root: python3 fuzz/seeds/device_seeds.py
"""
import os
import struct

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def hx(s):
    return bytes(int(t, 16) for t in s.split())


def write(target, name, data):
    d = os.path.join(ROOT, target)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, name), "wb") as f:
        f.write(bytes(data))


# ---------------------------------------------------------------- HID descriptors
SINGLE = hx("06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 20 09 01 81 02 95 20 09 01 91 02 C0")
FOUR = hx(
    "05 0D 09 04 A1 01 85 01 09 22 A1 02"
    " 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
    " 05 01 09 30 09 31 26 FF 7F 75 10 95 02 81 02 C0"
    " 05 0D 85 02 09 55 25 0A 75 08 95 01 B1 02 C0"
    " 05 01 09 02 A1 01 85 03 09 01 A1 00 05 09 19 01 29 03 15 00 25 01 75 01 95 03 81 02"
    " 95 05 81 03 05 01 09 30 09 31 15 81 25 7F 75 08 95 02 81 06 C0 C0"
    " 06 00 FF 09 01 A1 01 85 04 15 00 26 FF 00 75 08 95 3F 09 01 81 02 95 3F 09 01 91 02 C0"
    " 06 00 FF 09 02 A1 01 85 05 75 08 95 07 09 02 B1 02 C0")


def six_collections():
    out = b""
    for i in range(1, 7):
        n = 0x3F if i == 6 else 0x1F
        out += hx("06 00 FF 09 %02X A1 01 85 %02X 15 00 26 FF 00 75 08 95 %02X 09 01 81 02 95 %02X 09 01 91 02 C0"
                  % (i, i, n, n))
    return out


def command_descriptor(report_len, touch):
    count = report_len - 1
    d = hx("06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08")
    for rid in (2, 3, 4):
        d += bytes([0x85, rid, 0x95, count, 0x09, 0x01, 0x81, 0x02, 0x09, 0x01, 0x91, 0x02])
    d += b"\xC0"
    if touch:
        d += hx("05 0D 09 04 A1 01 85 01 09 22 A1 02 09 42 15 00 25 01 75 01 95 01 81 02 95 07 81 03"
                " 05 01 09 30 09 31 26 FF 7F 75 10 95 02 81 02 C0 C0")
    return d


def report_ids_descriptor(report_len, ids):
    count = report_len - 1
    d = hx("06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08")
    for rid in ids:
        d += bytes([0x85, rid, 0x95, count, 0x09, 0x01, 0x81, 0x02])
        if rid != 1:
            d += bytes([0x09, 0x01, 0x91, 0x02])
    return d + b"\xC0"


DESCRIPTORS = {
    "single": SINGLE, "four": FOUR, "six": six_collections(),
    "cmd32": command_descriptor(32, False), "cmd64": command_descriptor(64, False),
    "cmd64touch": command_descriptor(64, True), "irhid": report_ids_descriptor(32, [1, 2, 3, 4]),
}
for name, d in DESCRIPTORS.items():
    write("hid_descriptor", name, d)
    # the filter: descriptor, then reports of its own ids, of another id, short and empty ones
    reports = b""
    for r in (bytes([1]) + bytes(31), bytes([4, 2, 3]) + bytes(60), bytes([0xAA, 1, 2]), bytes([2]), b"",
              bytes([0, 1, 2, 3]), bytes([3]) + bytes(63)):
        reports += bytes([len(r)]) + r
    if len(d) <= 255:
        write("hid_report_filter", name, bytes([len(d)]) + d + reports)

# ---------------------------------------------------------------- IR HID reports


def touch(a, b=(0, 0, 0, 0)):
    r = bytearray(32)
    r[0] = 1
    for i, (st, pen, x, y) in enumerate((a, b)):
        r[1 + 6 * i:7 + 6 * i] = bytes([st, pen]) + struct.pack("<HH", x, y)
    return bytes(r)


def cmd(*b):
    return bytes(b) + bytes(16 - len(b))


IRHID_CASES = {
    "one_pen": [touch((7, 0, 100, 200)), touch((7, 0, 110, 210)), touch((2, 0, 110, 210)), touch((7, 0, 120, 220))],
    "two_pens": [touch((7, 0, 100, 200), (7, 1, 300, 400)), touch((4, 0, 101, 201), (4, 1, 301, 401)),
                 touch((0, 0, 0, 0), (7, 1, 302, 402))],
    "second_lifts": [touch((7, 0, 100, 200), (7, 1, 300, 400)), touch((7, 0, 105, 205), (2, 1, 305, 405)),
                     touch((2, 0, 105, 205))],
    "record_b": [touch((0, 0, 0, 0), (7, 1, 300, 400)), touch((0, 0, 0, 0), (2, 1, 300, 400))],
    "first_lifts": [touch((7, 0, 100, 200), (7, 1, 300, 400)), touch((2, 0, 100, 200), (7, 1, 310, 410))],
    "heart_beats": [cmd(2, 3, 1), cmd(2, 3, 0), cmd(2, 5, 0), cmd(7, 0, 0)],
    "rover": [cmd(3, 9, 1), touch((7, 0, 100, 200)), touch((2, 0, 100, 200)), cmd(3, 9, 2), touch((7, 0, 100, 200))],
    "pen_tray": [cmd(3, 14, 1), cmd(3, 14, 7), cmd(3, 14, 4)],
    "short": [touch((7, 0, 1, 2))[:14], touch((7, 0, 1, 2))[:15]],
}
for name, reps in IRHID_CASES.items():
    for reg in (0, 1):
        write("irhid_report", "%s_%d" % (name, reg), bytes([reg]) + b"".join(bytes([len(r)]) + r for r in reps))

# ---------------------------------------------------------------- HID command answers


def ans(data, pad=True, echo=False):
    data = bytes(data)
    assert len(data) <= 63
    return bytes([(0x80 if pad else 0) | (0x40 if echo else 0) | len(data)]) + data


def wb_record(type_code, hw, hid, fw_type=0, em_sub=0, bulk=0, touch_proto=0, conn=0, words=(0, 0, 0),
              dev=0, mode=0, area=0, touch_off=0):
    r = bytearray(36)
    r[0:3] = bytes([2, 1, type_code])
    r[3:7] = bytes(hw)
    r[7:11] = struct.pack(">I", hid)
    r[11] = fw_type
    r[14] = em_sub
    r[15] = bulk
    r[16] = touch_proto
    r[17] = conn
    for w in range(3):
        r[18 + 4 * w:22 + 4 * w] = struct.pack("<I", words[w])
    r[32:36] = bytes([dev, mode, area, touch_off])
    return bytes(r)


HANDSHAKE = ans([4, 1, 0, 0, 1, 0])
WB_IR = wb_record(1, [0xA5, 0x57, 0xF1, 0x33], 0x12345678)
WB_IRHID = wb_record(1, [6, 9, 2, 3], 0x00C0FFEE)
XY = ans([3, 7, 120, 0, 90, 0])
DRV = ans([2, 5, 0, 0, 0x18, 0x07, 0x25])
WMODE = ans([2, 4, 3])
TOUCH = ans([2, 0xF1, 0x90, 0, 0, 1])
RESET = ans([4, 0xFF])
CMD_CASES = {
    "ir32": (0x00, HANDSHAKE + ans(WB_IR) + XY + DRV),
    "ir64_all": (0x0F, HANDSHAKE + ans(WB_IR) + XY + DRV + WMODE + TOUCH + RESET),
    "irhid": (0x02, HANDSHAKE + ans(WB_IRHID) + XY + DRV + WMODE),
    "em": (0x01, HANDSHAKE + ans(wb_record(2, [0, 0, 0, 0], 7, fw_type=0x11, em_sub=3)) + DRV),
    "emir_bulk": (0x03, HANDSHAKE + ans(wb_record(14, [1, 2, 3, 4], 9, bulk=0xAA, conn=1, dev=2, mode=1, area=1))
                  + DRV + WMODE),
    "touch_new": (0x05, HANDSHAKE + ans(wb_record(16, [0, 0, 0, 0], 1, touch_proto=2, conn=2,
                                                  words=(0x01020304, 5, 6), touch_off=1)) + DRV + TOUCH),
    "ccd": (0x01, HANDSHAKE + ans(wb_record(4, [0, 0, 0, 0], 3)) + ans([2, 5, 0, 0, 0x99, 0x12, 0x31])),
    "wrong_answers": (0x07, ans([4, 1, 0, 0, 1, 5]) + ans([4, 1, 0, 0, 1]) + ans([2, 1, 1], pad=False)
                      + ans(WB_IR[:12], pad=False) + ans([2, 5, 0, 1]) + ans([2, 4, 2]) + ans([2, 0xF1, 0x90, 0, 3])),
    "silent": (0x0E, b""),
}
for name, (flags, script) in CMD_CASES.items():
    write("hid_commands", name, bytes([flags]) + script)

# ---------------------------------------------------------------- flash blocks


def ir_flash(sn=b"SIMIR0001", save=3, origin=0x0800, span=0xF000):
    blocks = {}

    def blk(n):
        blocks[n] = bytearray(60)
        return blocks[n]
    blk(0x20)[0:6] = b"VXOHID"
    sub = blk(0x21)
    sub[0:11] = b"12950 IRSIM"
    sub[12:27] = b"BOM-SIM-IR-0001"
    s = blk(0x22)
    s[0:30] = b"\xFF" * 30
    s[0:len(sn)] = sn
    s[len(sn)] = 0
    blk(0x23)[0:9] = bytes([2, 12, 12, 0, 0, 30, 50, 10, 0])
    p = blk(0x24)
    p[0], p[2], p[26] = 2, 1, 3
    d = blk(0x31)
    d[0:8] = struct.pack("<HHHH", origin, origin, origin + span - 1, origin + span - 1)
    blk(0x32)[0] = 1
    pts = [(32768, 32768), (2048, 2048), (32768, 2048), (63488, 2048), (63488, 32768), (63488, 63488),
           (32768, 63488), (2048, 63488), (2048, 32768)] + [(0, 0)] * 8
    c1 = blk(0x40)
    c1[0] = save
    for i in range(5):
        c1[1 + 4 * i:5 + 4 * i] = struct.pack(">HH", *pts[i])
    c2 = blk(0x41)
    for i in range(5, 11):
        c2[4 * (i - 5):4 * (i - 4)] = struct.pack(">HH", *pts[i])
    c3 = blk(0x42)
    for i in range(11, 17):
        c3[4 * (i - 11):4 * (i - 10)] = struct.pack(">HH", *pts[i])
    blk(0x44)[0:4] = bytes([3, 4, 5, 6])
    blk(0x25)[0:6] = struct.pack("<HHH", 10, 20, 30)
    blk(0x33)[0:32] = b"".join(struct.pack("<f", f) for f in (1.0, 0.5, 2.0, 0.25, 1.5, 3.0, 0.1, 7.0))
    blk(0x35)[0:30] = bytes(range(30))
    blk(0x69)[0:16] = b"FW-SIM-NAME-001\0"
    blocks[0x30] = bytearray(bytes([0, 1]) + struct.pack("<HHHH", 10, 20, 30, 40) + bytes([5, 6, 7, 9]) + bytes(47))
    return blocks


def block_answer(blocks, n, report_len):
    data = bytes([0]) + bytes(blocks.get(n, b"\xFF" * 60))[:59]   # byte 4, then d0..d58
    return ans(data[:min(59, report_len - 4)], pad=True, echo=True)


def flash_script(blocks, order, report_len):
    return b"".join(block_answer(blocks, n, report_len) for n in order)


def read_order(t):
    o = [0x20, 0x21, 0x22, 0x23, 0x35 if t == 7 else 0x24, 0x30]
    if t not in (1, 10):
        o += [0x31, 0x32]
    if t in (7, 11):
        o += [0x33]
    if t == 13:
        o += [0x44]
    if t in (8, 13):
        o += [0x25]
    return o + [0x69, 0x40, 0x41, 0x42, 0x44]


TYPES = [0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 17]
blocks = ir_flash()
for t in (0, 1, 7, 8, 13, 15):
    for wide in (0, 1):
        rl = 64 if wide else 32
        flags = wide | (TYPES.index(t) << 1)
        write("hid_flash_info", "type%d_%d" % (t, rl), bytes([flags]) + flash_script(blocks, read_order(t), rl))
write("hid_flash_info", "old_protocol", bytes([0x01]) + ans([2, 0xFF]))
write("hid_flash_info", "uninitialised", bytes([0x21]) + flash_script({}, read_order(0), 64))
write("hid_flash_info", "short_answers", bytes([0x01]) + ans([2, 0xF3, 0x20, 0, 0, 0x56], pad=False)
      + ans([0, 0x56, 0x58, 0x4F], pad=False, echo=True))

# ---------------------------------------------------------------- IR serial packets


def p16(kind, b):
    v = bytes([0xFF, kind]) + bytes(b)
    return v + bytes([sum(v) & 0xFF, 0])


P8 = [bytes([0xFF, m << 4, 0x40, 100, 50, 0x50, 60, 40]) for m in (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14)]
P8 += [bytes([0xFF, 0x06, 0x01, 0, 0, 0x02, 0, 0]), bytes([0xFF, 0, 0x80, 0, 0, 0x80, 0, 0]),
       bytes([0xFE, 0, 0x40, 0, 0, 0x50, 0, 0]), bytes([0xFF, 0xF0, 0x80, 0, 0, 0x80, 0, 0]),
       bytes([0xFF, 0xF0, 0x80, 0, 0, 0x80, 0, 4]), bytes([0xFF, 0xF0, 0x80, 0, 0, 0x80, 0x10, 4])]
P16 = [p16(0x7F, [1, 1, 0, 3, 2, 0, 1, 3, 0, 1, 4, 0]), p16(0x7A, [1, 1, 0, 3, 2, 0, 1, 3, 0, 1, 4, 0]),
       p16(0x80, [0] * 12), p16(0x7F, [0, 1, 0, 0, 2, 0, 1, 3, 0, 1, 4, 0]), p16(0x55, [0] * 12)]
P16 += [p16(0x9F, [0] * 10 + [k, t]) for k, t in ((1, 0), (3, 0), (0x0F, 0), (8, 0), (0x10, 0), (0, 8), (0, 0x0C),
                                                    (0, 3), (1, 1))]
bad = bytearray(P16[0])
bad[14] ^= 1
P16.append(bytes(bad))
write("ir_packet", "eight", bytes([0]) + b"".join(P8))
write("ir_packet", "sixteen", bytes([1]) + b"".join(P16))

S1 = p16(0x7F, [1, 0, 10, 1, 0, 20, 1, 0, 30, 1, 0, 40])
S2 = p16(0x7F, [1, 0, 11, 1, 0, 21, 1, 0, 31, 1, 0, 41])
ABS = p16(0x7A, [1, 0, 100, 1, 0, 100, 1, 0, 50, 1, 0, 50])


def dongle(p):
    return bytes([0x7E, len(p) + 3, 0, 0]) + p + bytes([0xCE])


IR_STREAMS = {
    "sixteen_slip": (1, S1 + b"\x42" + S2),
    "sixteen_abs_keys": (1, ABS + P16[5] + P16[2] + S1),
    "eight": (0, b"".join(P8[:6]) + b"\x00" + b"".join(P8[6:])),
    "eight_chunked": (0x14, b"".join(P8)),
    "dongle16": (3, dongle(S1) + dongle(S2)),
    "dongle8": (2, dongle(P8[0]) + dongle(P8[4])),
    "garbage": (0x08, bytes(range(40))),
}
for name, (flags, s) in IR_STREAMS.items():
    write("ir_stream", name, bytes([flags, 200, 100, 0, 0]) + s)
write("ir_stream", "abs_wide_calibration", bytes([1, 1, 1, 0xFF, 0xFF]) + ABS + S1)
write("ir_stream", "abs_far_corner", bytes([1, 2, 2, 0x00, 0xF0])
      + p16(0x7A, [1, 0xFF, 0x7F, 1, 0xFF, 0x7F, 1, 0xFF, 0x7F, 1, 0xFF, 0x7F]))
write("ir_stream", "abs_detect_one", bytes([1, 1, 1, 0xFF, 0xFF])
      + p16(0x7A, [1, 0xFF, 0xFF, 1, 0xFF, 0xFF, 1, 0xFF, 0xFF, 1, 0xFF, 0xFF]))
write("ir_stream", "abs_narrow_calibration", bytes([1, 100, 50, 0x00, 0x10]) + ABS)

# ---------------------------------------------------------------- Dorv and HL serial records


def scramble(rec, c):
    return bytes(b ^ c for b in rec)


C = 0x5A
DORV = {
    "lost_byte": scramble([0x83, 0x10, 0x01, 0x20], C) + scramble(b"IDLE ", C) + scramble([0x83, 0x11, 1, 0x21, 2], C)
    + scramble([0x80, 0x11, 1, 0x21, 2], C),
    "strokes": b"".join(scramble([s, 0x11, 1, 0x21, 2], C) for s in (0x83, 0x83, 0x85, 0x87, 0x81, 0x90)),
    "high_bits": scramble([0x83, 0x91, 1, 0x21, 2], C) + scramble([0x70, 1, 1, 1, 1], C),
}
for name, s in DORV.items():
    write("dorv_stream", name, bytes([0, C]) + s)
    write("dorv_stream", name + "_hangup_chunked", bytes([0x85, C]) + s)

HB = bytes([0x57, 0x61, 0x26, 0x6C, 0x24])
HL = {
    "records": bytes([0x00, 0x11, 0xF1, 0x83, 0x10, 0x01, 0x20, 0x02]) + HB + bytes([0xF1, 0x81, 0x10, 0x01, 0x20, 0x02]),
    "two_pens": bytes([0xF1, 0x83, 1, 2, 3, 4, 0xF2, 0x83, 5, 6, 7, 8, 0xF2, 0x85, 5, 6, 7, 8, 0xF1, 0x81, 1, 2, 3, 4]),
    "false_leads": bytes([0xF1, 0x83, 0x57, 0x61, 0x26, 0x6C, 0x24, 0xF1, 0x83, 1, 0xF1, 0x83, 1, 2, 3, 4])
    + HB + bytes([0xF2, 0x83, 1, 2, 0x80, 4]),
}
for name, s in HL.items():
    write("hl_stream", name, bytes([0]) + s)
    write("hl_stream", name + "_chunked", bytes([7]) + s)

# ---------------------------------------------------------------- EM serial frames and the COMDevice buffer


def em_pkt(typ, payload, lead=0x7E):
    return bytes([lead, len(payload) + 4, 0, 0xFA, typ]) + bytes(payload) + b"\xCE"


def pen(x, y, f):
    return struct.pack("<HHH", x, y, f)


EM_FRAMES = [em_pkt(0x11, pen(1234, 4321, f)) for f in (12500, 11000, 15000, 10000, 20000)]
EM_FRAMES += [em_pkt(0x31, pen(1234, 4321, 14000)), em_pkt(0x52, b""), em_pkt(0x77, pen(1, 1, 11000)),
              em_pkt(0x13, [0, 0, 0, 0, 6, 0]), em_pkt(0x15, [3, 0]),
              em_pkt(0x33, pen(1000, 1000, 11500) + pen(1100, 1050, 6000)),
              em_pkt(0x92, pen(1000, 1000, 12500) + pen(1010, 1000, 7200)),
              em_pkt(0x41, [100, 0, 200, 0, 7, 0]), em_pkt(0x11, pen(1, 1, 11000), 0x80)]
ACK = bytes([0x7E, 0x04, 0x00, 0x00, 0x52, 0xCE])
for i, f in enumerate(EM_FRAMES):
    write("em_pen", "pkt%02d_serial" % i, bytes([0x02]) + f)
    write("em_pen", "pkt%02d_hid" % i, bytes([0x03]) + f)
write("em_pen", "stroke", bytes([0x02]) + b"".join(em_pkt(0x11, pen(100 + i, 200 + i, 11000)) for i in range(5))
      + em_pkt(0x11, pen(105, 205, 12500)))
em_stream = b"\x00\x11" + b"".join(EM_FRAMES[:7]) + b"\x7E\x30" + ACK + b"".join(EM_FRAMES[7:])
write("em_stream", "frames", bytes([0x00, 1]) + em_stream)
write("em_stream", "frames_chunked_hangup", bytes([0x83, 1]) + em_stream)
write("em_stream", "dongle_emir", bytes([0x40 | 0x80 | 5, 7]) + b"".join(EM_FRAMES))
write("em_stream", "catch_up", bytes([0x00, 6]) + b"".join(EM_FRAMES * 6))

# com_buffer: chunk seed, program length, program, stream
frames = b"\x01\x02" + ACK + EM_FRAMES[0] + b"\x7E\x15\x00" + EM_FRAMES[1] + ACK + EM_FRAMES[6] + b"\x7E"
write("com_buffer", "get_one_pack", bytes([0, 1, 0x00]) + frames)
write("com_buffer", "get_one_pack1_chunked", bytes([9, 1, 0x01]) + frames)
write("com_buffer", "get_data_ack", bytes([0, 2, 0x02 | (5 << 3), 0x03 | (3 << 3)]) + ACK + ACK + bytes(range(30)))
write("com_buffer", "ir_peek_skip", bytes([5, 1, 0x05 | (15 << 3)]) + S1 + b"\x42" + S2 + b"\x00" * 3)
write("com_buffer", "ir_get", bytes([3, 2, 0x04 | (7 << 3), 0x04 | (15 << 3)]) + b"".join(P8[:4]) + S1)
write("com_buffer", "read_com_15", bytes([0, 3, 0x06 | (14 << 3), 0x07 | (4 << 3), 0x06]) + ACK + bytes(range(40)))
write("com_buffer", "mixed", bytes([11, 8, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07]) + frames * 3)
