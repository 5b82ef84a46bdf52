#!/usr/bin/env python3
"""Counts the pixels of a PNG screenshot that have one of the given colours.

    count_pixels.py FILE.png [--region X,Y,WIDTH,HEIGHT] RRGGBB [RRGGBB...]
    count_pixels.py FILE.png [--region ...] --hue red|green|blue[:MARGIN]
    count_pixels.py FILE.png [--region ...] --ink
    count_pixels.py FILE.png --per-row ...   each row's count: "Y COUNT" lines

With --region, only the pixels of that rectangle count. --hue counts the pixels where that
channel leads the other two by more than MARGIN (30 unless given); --ink the pixels that differ
by more than 40 in a channel from the region's most common colour.

Reads the 8-bit RGB and RGBA files that morvek-xwindow writes, with the standard library only.
"""
import struct
from collections import Counter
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


def hue_test(name, margin=30):
    """Pixels where one channel clearly leads: the strokes of a coloured icon, not grey ones."""
    lead = {"red": 0, "green": 1, "blue": 2}[name]
    others = [i for i in range(3) if i != lead]
    return lambda pixel: all(pixel[lead] > pixel[i] + margin for i in others)


def main():
    usage = (
        "usage: count_pixels.py FILE.png [--per-row] [--region X,Y,WIDTH,HEIGHT]"
        " (RRGGBB [RRGGBB...] | --hue red|green|blue[:MARGIN] | --ink)"
    )
    args = sys.argv[1:]
    per_row = "--per-row" in args
    if per_row:
        args.remove("--per-row")
    region = None
    if len(args) >= 3 and args[1] == "--region":
        region = [int(n) for n in args[2].split(",")]
        del args[1:3]
    if len(args) < 2 or (region is not None and len(region) != 4):
        sys.exit(usage)
    pixels = []
    for y, (line, channels) in enumerate(rows(args[0])):
        first, last = 0, len(line) // channels
        if region is not None:
            x, top, width, height = region
            if not top <= y < top + height:
                continue
            first, last = x, min(x + width, last)
        pixels.extend(
            (y, bytes(line[i : i + 3])) for i in range(first * channels, last * channels, channels)
        )
    hue, _, margin = args[2].partition(":") if len(args) == 3 else ("", "", "")
    if args[1] == "--hue" and hue in ("red", "green", "blue") and (margin or "30").isdigit():
        matches = hue_test(hue, int(margin or "30"))
    elif args[1] == "--ink" and len(args) == 2:
        # Ink: what stands out from the region's most common colour (its background), as text does.
        background = Counter(p for _, p in pixels).most_common(1)[0][0] if pixels else b""
        matches = lambda pixel: max(abs(pixel[i] - background[i]) for i in range(3)) > 40
    elif not args[1].startswith("--"):
        wanted = {bytes.fromhex(colour) for colour in args[1:]}
        matches = lambda pixel: pixel in wanted
    else:
        sys.exit(usage)
    if not per_row:
        print(sum(1 for _, pixel in pixels if matches(pixel)))
        return
    counts = Counter(y for y, pixel in pixels if matches(pixel))
    for y in sorted({y for y, _ in pixels}):
        print(y, counts[y])


if __name__ == "__main__":
    main()
