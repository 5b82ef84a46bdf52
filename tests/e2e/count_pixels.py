#!/usr/bin/env python3
"""Counts the pixels of a PNG screenshot that have one of the given colours.

    count_pixels.py FILE.png RRGGBB [RRGGBB...]

Reads the 8-bit RGB and RGBA files that morvek-xwindow writes, with the standard library only.
"""
import struct
import sys
import zlib


def rows(path):
    """The PNG's rows of pixels, as bytes, and the bytes per pixel."""
    with open(path, "rb") as file:
        data = file.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"count_pixels: {path} is not a PNG file")
    position, compressed = 8, []
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position : position + 8])
        body = data[position + 8 : position + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            compressed.append(body)
        position += 12 + length
    channels = {2: 3, 6: 4}.get(colour_type)
    if depth != 8 or channels is None or interlace != 0:
        sys.exit(f"count_pixels: {path}: only 8-bit RGB or RGBA without interlacing")
    raw = zlib.decompress(b"".join(compressed))
    stride = width * channels
    previous = bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1 : start + 1 + stride])
        if kind == 1:  # Sub
            for i in range(channels, stride):
                line[i] = (line[i] + line[i - channels]) & 0xFF
        elif kind == 2:  # Up
            for i in range(stride):
                line[i] = (line[i] + previous[i]) & 0xFF
        elif kind == 3:  # Average
            for i in range(stride):
                left = line[i - channels] if i >= channels else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:  # Paeth
            for i in range(stride):
                a = line[i - channels] if i >= channels else 0
                b = previous[i]
                c = previous[i - channels] if i >= channels else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        yield bytes(line), channels
        previous = line


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: count_pixels.py FILE.png RRGGBB [RRGGBB...]")
    wanted = {bytes.fromhex(colour) for colour in sys.argv[2:]}
    count = 0
    for line, channels in rows(sys.argv[1]):
        for i in range(0, len(line), channels):
            if line[i : i + 3] in wanted:
                count += 1
    print(count)


if __name__ == "__main__":
    main()
