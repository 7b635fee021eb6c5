#!/usr/bin/env python3
"""Draws touchhub's small pictures (tray icons, close buttons) as PNG files
in data/images. Run it again after changing a picture; the PNGs are committed."""
import os, struct, zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "data", "images")

def png(path, w, h, pixel):
    rows = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)

def circle_icon(rgb, cross=False):
    def px(x, y):
        dx, dy = x - 15.5, y - 15.5
        if dx * dx + dy * dy > 15 * 15:
            return (0, 0, 0, 0)
        if cross and (abs(dx - dy) < 2 or abs(dx + dy) < 2):
            return (255, 255, 255, 255)
        return rgb + (255,)
    return px

def close_button(rgb):
    def px(x, y):
        d1, d2 = abs(x - y), abs(x + y - 22)
        return (255, 255, 255, 255) if (d1 < 2 or d2 < 2) and 4 <= x <= 18 else rgb + (255,)
    return px

os.makedirs(OUT, exist_ok=True)
for name, rgb, cross in [("iconok", (40, 160, 70), False), ("disable", (150, 150, 150), True),
                         ("disconnect", (200, 60, 50), True), ("otherbrd", (60, 110, 200), False),
                         ("VNK_OK", (30, 140, 160), False), ("VNK_Disable", (120, 120, 120), True),
                         ("Corvela", (200, 140, 30), False), ("Corvela_RMCnt", (170, 100, 20), False),
                         ("iconerror", (200, 60, 50), True), ("VNK_Error", (160, 40, 60), True),
                         ("CorvelaDisconnect", (200, 140, 30), True), ("Corvela_RMDisCnt", (170, 100, 20), True)]:
    png(os.path.join(OUT, name + ".png"), 32, 32, circle_icon(rgb, cross))
for name, rgb in [("close", (55, 135, 215)), ("close_hover", (220, 70, 60)), ("close_pressed", (160, 40, 30))]:
    png(os.path.join(OUT, name + ".png"), 23, 23, close_button(rgb))
# The About box's edition logos.
for code, rgb in [(6, (70, 90, 180)), (9, (30, 150, 120)), (10, (180, 60, 140)), (11, (90, 160, 40)),
                  (12, (200, 100, 40)), (13, (60, 60, 160)), (15, (120, 80, 40)), (22, (200, 140, 30)),
                  (23, (170, 100, 20))]:
    png(os.path.join(OUT, "logo%d.png" % code), 32, 32, circle_icon(rgb))
# The calibration page's strip pictures: a board outline with its strips, the
# end to touch marked red; basicCal marks nothing (the strips in green).
def board_picture(mark, strips_green=False):
    W, H = 160, 100
    def px(x, y):
        inside = 8 <= x < W - 8 and 6 <= y < H - 10
        border = inside and (x in (8, W - 9) or y in (6, H - 11))
        left = 12 <= x < 20 and 14 <= y < H - 22
        right = W - 20 <= x < W - 12 and 14 <= y < H - 22
        bottom = 30 <= x < W - 30 and H - 20 <= y < H - 14
        if mark:
            mx, my = mark
            if (x - mx) ** 2 + (y - my) ** 2 <= 36:
                return (230, 40, 40, 255)
        if left or right or bottom:
            return (60, 200, 90, 255) if strips_green else (150, 150, 150, 255)
        if border:
            return (230, 230, 230, 255)
        return (0, 0, 0, 0)
    return px

for name, mark in [("basicCal", None), ("calLUp", (16, 16)), ("calLDown", (16, 76)), ("calRUp", (143, 16)),
                   ("calRDown", (143, 76)), ("calBottomL", (32, 83)), ("calBottomR", (127, 83)),
                   ("centerHotkey", (16, 46))]:
    png(os.path.join(OUT, name + ".png"), 160, 100, board_picture(mark, mark is None))
