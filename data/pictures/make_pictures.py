#!/usr/bin/env python3
"""Draws the desk's small pictures (quote tile backgrounds, history arrows) as PNG files.

Run from this folder; the PNG files are committed, so the build does not need Python.
"""
import struct
import zlib


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a) with components 0..255."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(bytes(max(0, min(255, int(round(c)))) for c in pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(len(a)))


def tile(path, top, bottom, glow, rising):
    """A tile background: vertical gradient, a soft glow band and faint chevrons."""
    w, h = 194, 110

    def pixel(x, y):
        c = mix(top, bottom, y / (h - 1))
        # a lighter band behind the prices
        band = max(0.0, 1.0 - abs(y - 45) / 30.0) ** 2
        c = mix(c, glow, band * 0.35)
        # faint chevrons pointing the way the price went
        period = 22
        yy = (y if rising else h - 1 - y)
        phase = (yy + abs(x - w / 2) * 0.5) % period
        if phase < 1.5:
            c = mix(c, glow, 0.10)
        return c + (255,)

    write_png(path, w, h, pixel)


def arrow(path, colour, up):
    """A 12 x 12 filled triangle, anti-aliased by 4 x 4 supersampling."""
    size, ss = 12, 4

    def inside(px, py):
        # triangle corners in picture coordinates
        if up:
            a, b, c = (6.0, 1.5), (11.0, 10.5), (1.0, 10.5)
        else:
            a, b, c = (1.0, 1.5), (11.0, 1.5), (6.0, 10.5)

        def side(p, q, r):
            return (q[0] - p[0]) * (r[1] - p[1]) - (q[1] - p[1]) * (r[0] - p[0])

        s1, s2, s3 = side(a, b, (px, py)), side(b, c, (px, py)), side(c, a, (px, py))
        return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)

    def pixel(x, y):
        hits = sum(inside(x + (i + 0.5) / ss, y + (j + 0.5) / ss) for i in range(ss) for j in range(ss))
        return colour + (255.0 * hits / (ss * ss),)

    write_png(path, size, size, pixel)


if __name__ == "__main__":
    # Rising prices are red on this desk, falling prices green.
    tile("tick_up.png", (92, 18, 22), (28, 6, 8), (190, 60, 60), True)
    tile("tick_down.png", (14, 74, 36), (4, 24, 12), (60, 170, 90), False)
    arrow("ARROW_UP3.png", (220, 20, 20), True)
    arrow("ARROW_DOWN3.png", (0, 128, 0), False)
