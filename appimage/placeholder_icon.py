#!/usr/bin/env python3
"""Writes a 256x256 stand-in application icon (dark open ring and check mark on white) as PNG.

Used only when the source tree has no icons/icon.png yet.
usage: placeholder_icon.py OUTPUT.png
"""

import math
import struct
import sys
import zlib

SIZE = 256


def coverage(x, y):
    """How dark the pixel centred at (x, y) is, 0..1, with a one-pixel soft edge."""
    c = SIZE / 2
    dx, dy = x - c, y - c
    r = math.hypot(dx, dy)
    # Ring of radius 92 and width 22, open between 20 and 70 degrees (upper right).
    angle = math.degrees(math.atan2(-dy, dx)) % 360
    ring = 11 - abs(r - 92)
    if 20 < angle < 70:
        ring = -1
    # Check mark: two thick segments.
    def segment(ax, ay, bx, by, half_width):
        px, py = x - ax, y - ay
        vx, vy = bx - ax, by - ay
        t = max(0.0, min(1.0, (px * vx + py * vy) / (vx * vx + vy * vy)))
        return half_width - math.hypot(px - t * vx, py - t * vy)
    check = max(segment(84, 130, 116, 162, 10), segment(116, 162, 176, 98, 10))
    return max(0.0, min(1.0, max(ring, check) + 0.5))


def main():
    rows = bytearray()
    for y in range(SIZE):
        rows.append(0)  # no filter
        for x in range(SIZE):
            v = round(255 - coverage(x + 0.5, y + 0.5) * (255 - 24))
            rows += bytes((v, v, v, 255))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
