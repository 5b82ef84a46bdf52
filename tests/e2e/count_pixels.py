#!/usr/bin/env python3
"""Counts the pixels of a PNG screenshot that have one of the given colours.

    count_pixels.py FILE.png [--region X,Y,WIDTH,HEIGHT] RRGGBB [RRGGBB...]

With --region, only the pixels of that rectangle count.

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
    args = sys.argv[1:]
    region = None
    if len(args) >= 3 and args[1] == "--region":
        region = [int(n) for n in args[2].split(",")]
        del args[1:3]
    if len(args) < 2 or (region is not None and len(region) != 4):
        sys.exit("usage: count_pixels.py FILE.png [--region X,Y,WIDTH,HEIGHT] RRGGBB [RRGGBB...]")
    wanted = {bytes.fromhex(colour) for colour in args[1:]}
    count = 0
    for y, (line, channels) in enumerate(rows(args[0])):
        first, last = 0, len(line) // channels
        if region is not None:
            x, top, width, height = region
            if not top <= y < top + height:
                continue
            first, last = x, min(x + width, last)
        for i in range(first * channels, last * channels, channels):
            if line[i : i + 3] in wanted:
                count += 1
    print(count)


if __name__ == "__main__":
    main()
