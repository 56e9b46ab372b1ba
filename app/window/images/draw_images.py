#!/usr/bin/env python3
"""Draws the window's pictures: image1.bmp (205 x 161, 16 colours) and the icon varno.png.

Only the standard library: both files are written byte by byte. Run it from anywhere; it
writes next to itself. The output is deterministic, so a re-run leaves git clean.
"""

import os
import struct
import zlib

# The 16 colours of the classic VGA palette, in the order Windows gives them.
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GREY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# 5 x 7 capitals for the one word drawn.
GLYPHS = {
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
}


class Canvas:
    def __init__(self, width, height, background):
        self.width = width
        self.height = height
        self.pixels = [[background] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills x0..x1, y0..y1, both ends included."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def ellipse(self, cx, cy, rx, ry, fill, outline):
        for y in range(cy - ry, cy + ry + 1):
            for x in range(cx - rx, cx + rx + 1):
                d = ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2
                if d <= 1.0:
                    inner = ((x - cx) / (rx - 1.2)) ** 2 + ((y - cy) / (ry - 1.2)) ** 2
                    self.put(x, y, fill if inner <= 1.0 else outline)

    def text(self, x, y, word, colour, scale=1):
        for glyph in word:
            for row, bits in enumerate(GLYPHS[glyph]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale,
                                  x + col * scale + scale - 1, y + row * scale + scale - 1,
                                  colour)
            x += 6 * scale


def draw_cylinder(c, cx, top, bottom, rx, ry):
    """A database drum: body, three bands, a lid."""
    c.ellipse(cx, bottom, rx, ry, TEAL, BLACK)
    c.rect(cx - rx, top, cx + rx, bottom, TEAL)
    c.rect(cx - rx, top, cx - rx, bottom, BLACK)
    c.rect(cx + rx, top, cx + rx, bottom, BLACK)
    # A highlight down the left side gives the drum some depth.
    c.rect(cx - rx + 4, top + ry, cx - rx + 6, bottom, AQUA)
    for band in (top + (bottom - top) // 3, top + 2 * (bottom - top) // 3):
        for x in range(cx - rx + 1, cx + rx):
            dy = ry * (1 - ((x - cx) / rx) ** 2) ** 0.5
            c.put(x, band + int(dy), BLACK)
    c.ellipse(cx, top, rx, ry, AQUA, BLACK)


def draw_arrow(c, x0, x1, y):
    c.rect(x0, y - 2, x1 - 8, y + 2, NAVY)
    for i in range(9):
        c.rect(x1 - 8 + i, y - 8 + i, x1 - 8 + i, y + 8 - i, NAVY)


def draw_sheet(c, x0, y0, x1, y1):
    """A report page whose lines step in and out with the three levels."""
    fold = 12
    c.rect(x0 + 4, y0 + 4, x1 + 4, y1 + 4, GREY)  # shadow
    c.rect(x0, y0, x1, y1, WHITE)
    c.frame(x0, y0, x1, y1, BLACK)
    # The folded corner.
    for i in range(fold + 1):
        c.rect(x1 - fold + i, y0, x1, y0 + i - 1, WHITE if i < fold else BLACK)
        c.put(x1 - fold + i, y0 + i, BLACK)
    c.rect(x1 - fold + 1, y0 + 1, x1 - fold + 1, y0 + fold, BLACK)
    c.rect(x1 - fold + 1, y0 + fold, x1, y0 + fold, BLACK)
    for i in range(1, fold):
        c.rect(x1 - fold + 2, y0 + i + 1, x1 - fold + i, y0 + i + 1, SILVER)
    c.frame(x1 - fold + 1, y0 + fold, x1, y0 + fold, BLACK)
    # Level 1 in navy, level 2 in teal, level 3 in grey; footers shorter than headers.
    rows = [
        (0, NAVY, 44), (1, TEAL, 36), (2, GREY, 38), (2, GREY, 30), (1, TEAL, 22),
        (1, TEAL, 36), (2, GREY, 34), (1, TEAL, 22), (0, NAVY, 28),
        (0, NAVY, 44), (1, TEAL, 36), (2, GREY, 38), (2, GREY, 26), (2, GREY, 32),
        (1, TEAL, 22), (0, NAVY, 28),
    ]
    y = y0 + 16
    for level, colour, length in rows:
        left = x0 + 8 + level * 8
        c.rect(left, y, min(left + length, x1 - 6), y + 2, colour)
        y += 7


def draw_picture():
    c = Canvas(205, 161, WHITE)
    draw_cylinder(c, 44, 46, 112, 28, 10)
    draw_arrow(c, 80, 112, 80)
    draw_sheet(c, 118, 8, 194, 136)
    c.text(23, 134, "VARNO", NAVY, scale=2)
    # A thin rule under the word, red and yellow, as on the old title screens.
    c.rect(22, 152, 80, 152, RED)
    c.rect(22, 154, 80, 154, YELLOW)
    return c


def draw_icon():
    c = Canvas(48, 48, None)
    c.rect(9, 5, 42, 45, GREY)
    c.rect(6, 2, 39, 42, WHITE)
    c.frame(6, 2, 39, 42, BLACK)
    y = 8
    for level, colour, length in [(0, NAVY, 24), (1, TEAL, 18), (2, GREY, 16), (2, GREY, 12),
                                  (1, TEAL, 10), (0, NAVY, 14), (0, NAVY, 24), (1, TEAL, 18)]:
        left = 10 + level * 4
        c.rect(left, y, min(left + length, 35), y + 1, colour)
        y += 4
    return c


def write_bmp(canvas, path):
    """A 4-bit BI_RGB bitmap, rows bottom-up, each padded to four bytes."""
    row_bytes = ((canvas.width + 1) // 2 + 3) // 4 * 4
    pixel_bytes = row_bytes * canvas.height
    offset = 14 + 40 + 16 * 4
    data = bytearray()
    data += struct.pack("<2sIHHI", b"BM", offset + pixel_bytes, 0, 0, offset)
    data += struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 4, 0, pixel_bytes,
                        2835, 2835, 16, 16)
    for r, g, b in PALETTE:
        data += bytes((b, g, r, 0))
    for y in range(canvas.height - 1, -1, -1):
        row = canvas.pixels[y] + [0]
        packed = bytearray(row[x] << 4 | row[x + 1] for x in range(0, canvas.width, 2))
        data += packed + bytes(row_bytes - len(packed))
    with open(path, "wb") as f:
        f.write(data)


def write_png(canvas, path):
    """An 8-bit RGBA PNG; None pixels are transparent."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = bytearray()
    for row in canvas.pixels:
        raw.append(0)  # no filter
        for colour in row:
            raw += bytes((0, 0, 0, 0)) if colour is None else bytes(PALETTE[colour] + (255,))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", canvas.width, canvas.height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    write_bmp(draw_picture(), os.path.join(here, "image1.bmp"))
    write_png(draw_icon(), os.path.join(here, "varno.png"))
