#!/usr/bin/env python3
"""Post-processing for the rendered emblem: minimal PNG re-encoding and the .ico/.icns containers.

Every PNG written here holds exactly IHDR, one IDAT and IEND, so the committed files do not
depend on the renderer's ancillary chunks and stay byte-stable between runs.

  png_tools.py icon  IN.png OUT.png            opaque RGBA icon (fails on any transparent pixel)
  png_tools.py logo  IN.png OUT.png [SIZE]     white RGBA logo, shape carried by alpha only,
                                               optionally encoded to exactly SIZE bytes
  png_tools.py ico   OUT.ico  A.png [B.png...] Windows icon holding the PNGs as they are
  png_tools.py icns  OUT.icns A.png [B.png...] Apple icon family holding the PNGs as they are
"""

import struct
import sys
import zlib

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def chunks(data):
    if not data.startswith(SIGNATURE):
        raise ValueError("not a PNG file")
    pos = len(SIGNATURE)
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        yield kind, data[pos + 8:pos + 8 + length]
        pos += 12 + length


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def unfilter(raw, width, height, bpp):
    stride = width * bpp
    out = bytearray(stride * height)
    prev = bytearray(stride)
    pos = 0
    for y in range(height):
        kind = raw[pos]
        line = bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 0xFF
            elif kind != 0:
                raise ValueError("bad filter type %d" % kind)
        out[y * stride:(y + 1) * stride] = line
        prev = line
    return out


def read_rgba(path):
    """Decodes an 8-bit, non-interlaced RGB or RGBA PNG file into RGBA bytes."""
    with open(path, "rb") as f:
        return decode_rgba(f.read(), path)


def decode_rgba(data, name="PNG data"):
    """Decodes an 8-bit, non-interlaced RGB or RGBA PNG into (width, height, RGBA bytes)."""
    idat = b""
    width = height = colour = None
    for kind, body in chunks(data):
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace != 0:
                raise ValueError("%s: unsupported PNG layout" % name)
        elif kind == b"IDAT":
            idat += body
    bpp = 4 if colour == 6 else 3
    pixels = unfilter(zlib.decompress(idat), width, height, bpp)
    if bpp == 3:
        rgba = bytearray()
        for i in range(0, len(pixels), 3):
            rgba += pixels[i:i + 3] + b"\xff"
        pixels = rgba
    return width, height, pixels


def filter_line(kind, line, prev):
    out = bytearray([kind])
    for i in range(len(line)):
        a = line[i - 4] if i >= 4 else 0
        b = prev[i]
        c = prev[i - 4] if i >= 4 else 0
        pred = (0, a, b, (a + b) >> 1, paeth(a, b, c))[kind]
        out.append((line[i] - pred) & 0xFF)
    return out


def filtered_candidates(pixels, width, height):
    """Yields the scanlines filtered five ways with one filter throughout, then with a filter
    chosen per row by the usual minimum-sum-of-absolute-values rule."""
    stride = width * 4
    rows = [pixels[y * stride:(y + 1) * stride] for y in range(height)]
    prevs = [bytes(stride)] + rows[:-1]
    per_kind = [[filter_line(k, r, p) for r, p in zip(rows, prevs)] for k in range(5)]
    for k in range(5):
        yield b"".join(per_kind[k])
    score = lambda f: sum(v if v < 128 else 256 - v for v in f[1:])
    yield b"".join(min((per_kind[k][y] for k in range(5)), key=score) for y in range(height))


def deflate(data, strategy):
    c = zlib.compressobj(9, zlib.DEFLATED, 15, 9, strategy)
    return c.compress(data) + c.flush()


def streams_of_size(filtered, height, size):
    """Yields zlib streams of exactly `size` bytes: one full flush, moved row by row, costs a few
    bytes more than the plain stream; lower levels cost more again."""
    stride = len(filtered[0]) // height
    for f in filtered:
        for level in (9, 8, 7, 6):
            for row in range(1, height):
                c = zlib.compressobj(level, zlib.DEFLATED, 15, 9)
                z = c.compress(f[:row * stride]) + c.flush(zlib.Z_FULL_FLUSH)
                z += c.compress(f[row * stride:]) + c.flush()
                if len(z) == size:
                    yield z


def encode_rgba(width, height, pixels, file_size=None):
    """Encodes RGBA pixels as the smallest PNG found, or as one of exactly `file_size` bytes."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    filtered = list(filtered_candidates(pixels, width, height))
    idat = min((deflate(f, s) for f in filtered for s in (zlib.Z_DEFAULT_STRATEGY, zlib.Z_FILTERED)),
               key=len)
    overhead = len(SIGNATURE) + 3 * 12 + len(ihdr)
    if file_size is not None and len(idat) + overhead != file_size:
        idat = next(streams_of_size(filtered, height, file_size - overhead), None)
        if idat is None:
            raise SystemExit("no encoding of %d bytes found" % file_size)
    return SIGNATURE + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def icon(src, dst):
    width, height, pixels = read_rgba(src)
    if any(pixels[i] != 255 for i in range(3, len(pixels), 4)):
        raise SystemExit("%s: icon has transparent pixels" % src)
    write(dst, encode_rgba(width, height, pixels))


def logo(src, dst, file_size=None):
    width, height, pixels = read_rgba(src)
    white = bytearray(len(pixels))
    for i in range(0, len(pixels), 4):
        white[i:i + 3] = b"\xff\xff\xff"
        white[i + 3] = pixels[i + 3]
    write(dst, encode_rgba(width, height, white, file_size))


def png_size(data):
    for kind, body in chunks(data):
        if kind == b"IHDR":
            return struct.unpack(">II", body[:8])
    raise ValueError("PNG without IHDR")


def ico(dst, sources):
    images = [open(s, "rb").read() for s in sources]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for data in images:
        w, h = png_size(data)
        entries += struct.pack("<BBBBHHII", w % 256, h % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    write(dst, header + entries + b"".join(images))


# PNG-carrying element types of the icon family, by pixel size.
ICNS_TYPES = {16: b"icp4", 32: b"icp5", 64: b"icp6", 128: b"ic07", 256: b"ic08", 512: b"ic09", 1024: b"ic10"}


def icns(dst, sources):
    body = b""
    for s in sources:
        data = open(s, "rb").read()
        w, h = png_size(data)
        if w != h or w not in ICNS_TYPES:
            raise SystemExit("%s: no icon-family slot for %dx%d" % (s, w, h))
        body += ICNS_TYPES[w] + struct.pack(">I", 8 + len(data)) + data
    write(dst, b"icns" + struct.pack(">I", 8 + len(body)) + body)


def main(argv):
    if len(argv) < 4:
        raise SystemExit(__doc__)
    mode, a, b, rest = argv[1], argv[2], argv[3], argv[4:]
    if mode == "icon":
        icon(a, b)
    elif mode == "logo":
        logo(a, b, int(rest[0]) if rest else None)
    elif mode == "ico":
        ico(a, [b] + rest)
    elif mode == "icns":
        icns(a, [b] + rest)
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
