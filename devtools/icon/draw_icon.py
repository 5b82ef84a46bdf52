#!/usr/bin/env python3
"""Draws the application icon, a 1024 x 1024 RGBA PNG, with the standard library only.

    draw_icon.py [OUT.png]   (default: app/resources/morvek-icon-1024.png)

Every shape is a signed distance field, so each edge gets exact analytic coverage
(clamp(0.5 - distance)) instead of supersampling, which would be slow in pure Python.
The output is deterministic: running it again gives the same bytes.
"""

import math
import os
import struct
import sys
import zlib

SIZE = 1024
# The usual desktop icon grid: an 824 px body on a 1024 px canvas, corner radius 22.5 %.
MARGIN = 100
BODY = SIZE - 2 * MARGIN
RADIUS = 0.225 * BODY

TOP_COLOUR = (0x2B, 0x33, 0x45)  # dark slate
BOTTOM_COLOUR = (0x0A, 0x0C, 0x12)  # near black
VIOLET = (0x8B, 0x5C, 0xF6)
CYAN = (0x22, 0xD3, 0xEE)
WHITE = (0xFF, 0xFF, 0xFF)

# The letter: two stems and two diagonals meeting at the centre line.
M_LEFT, M_RIGHT = 272.0, 752.0
M_TOP, M_BOTTOM = 274.0, 654.0
STEM = 104.0  # stem width; the diagonals get the same perpendicular thickness
NOTCH = 512.0  # lowest point of the V between the diagonals (its upper side)
CENTRE_X = SIZE / 2

# The accent: a short violet-to-cyan bar under the letter, like a text cursor.
BAR_TOP, BAR_BOTTOM = 700.0, 752.0
BAR_LEFT, BAR_RIGHT = M_LEFT, M_RIGHT

SHADOW_OFFSET = 14.0
SHADOW_BLUR = 30.0
SHADOW_ALPHA = 0.40


def clamp01(value):
    return 0.0 if value < 0.0 else 1.0 if value > 1.0 else value


def coverage(distance):
    return clamp01(0.5 - distance)


def mix(a, b, t):
    return tuple(x + (y - x) * t for x, y in zip(a, b))


def rounded_box_distance(px, py, left, top, right, bottom, radius):
    cx, cy = (left + right) / 2, (top + bottom) / 2
    qx = abs(px - cx) - ((right - left) / 2 - radius)
    qy = abs(py - cy) - ((bottom - top) / 2 - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


class ConvexPolygon:
    """A convex polygon; its distance is the largest signed distance to an edge line,
    exact inside and along the edges, which is all antialiasing needs."""

    def __init__(self, points):
        area = sum(points[i][0] * points[(i + 1) % len(points)][1]
                   - points[(i + 1) % len(points)][0] * points[i][1]
                   for i in range(len(points)))
        if area < 0:
            points = list(reversed(points))
        self.edges = []
        for i, (ax, ay) in enumerate(points):
            bx, by = points[(i + 1) % len(points)]
            length = math.hypot(bx - ax, by - ay)
            # Outward normal of a counter-clockwise polygon in y-down coordinates.
            nx, ny = (by - ay) / length, -(bx - ax) / length
            self.edges.append((nx, ny, -(nx * ax + ny * ay)))
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        self.bounds = (min(xs), min(ys), max(xs), max(ys))

    def distance(self, px, py):
        return max(nx * px + ny * py + c for nx, ny, c in self.edges)


def letter_polygons():
    """The M as a union of convex pieces: the stems, and one piece per diagonal whose
    two long sides are parallel and STEM apart, cut flat at the baseline so the V
    keeps a solid foot that stays legible at small sizes."""
    # The upper side of the left diagonal runs from (M_LEFT + top_width, M_TOP) to
    # (CENTRE_X, NOTCH); the lower side is parallel to it through (M_LEFT, M_TOP).
    # Solve top_width so that the perpendicular thickness equals STEM.
    low, high = STEM * 0.5, (CENTRE_X - M_LEFT) * 0.95
    for _ in range(60):
        top_width = (low + high) / 2
        dx, dy = CENTRE_X - (M_LEFT + top_width), NOTCH - M_TOP
        thickness = top_width * dy / math.hypot(dx, dy)
        if thickness < STEM:
            low = top_width
        else:
            high = top_width
    dx, dy = CENTRE_X - (M_LEFT + top_width), NOTCH - M_TOP
    foot_x = M_LEFT + (M_BOTTOM - M_TOP) * dx / dy  # where the lower side meets the baseline

    def mirrored(points):
        return [(SIZE - x, y) for x, y in points]

    left_stem = [(M_LEFT, M_TOP), (M_LEFT + STEM, M_TOP), (M_LEFT + STEM, M_BOTTOM),
                 (M_LEFT, M_BOTTOM)]
    left_diagonal = [(M_LEFT, M_TOP), (M_LEFT + top_width, M_TOP), (CENTRE_X, NOTCH),
                     (CENTRE_X, M_BOTTOM), (foot_x, M_BOTTOM)]
    return [ConvexPolygon(p) for p in (left_stem, mirrored(left_stem), left_diagonal,
                                        mirrored(left_diagonal))]


def draw():
    letter = letter_polygons()
    reach = SHADOW_BLUR + SHADOW_OFFSET + 2
    letter_bounds = (min(p.bounds[0] for p in letter) - reach,
                     min(p.bounds[1] for p in letter) - reach,
                     max(p.bounds[2] for p in letter) + reach,
                     max(p.bounds[3] for p in letter) + reach)

    def letter_distance(px, py):
        if not (letter_bounds[0] <= px <= letter_bounds[2]
                and letter_bounds[1] <= py <= letter_bounds[3]):
            return 1e9
        best = 1e9
        for polygon in letter:
            x0, y0, x1, y1 = polygon.bounds
            if x0 - reach <= px <= x1 + reach and y0 - reach <= py <= y1 + reach:
                best = min(best, polygon.distance(px, py))
        return best

    rows = []
    for y in range(SIZE):
        py = y + 0.5
        row = bytearray(SIZE * 4)
        if MARGIN - 1 <= y <= SIZE - MARGIN:
            t = clamp01((py - MARGIN) / BODY)
            background = mix(TOP_COLOUR, BOTTOM_COLOUR, t * t * (3 - 2 * t))
            for x in range(MARGIN - 1, SIZE - MARGIN + 1):
                px = x + 0.5
                body_distance = rounded_box_distance(px, py, MARGIN, MARGIN, SIZE - MARGIN,
                                                     SIZE - MARGIN, RADIUS)
                alpha = coverage(body_distance)
                if alpha <= 0.0:
                    continue
                colour = background
                # A faint light rim along the top half of the edge gives the body some depth.
                rim = clamp01(1.0 - abs(body_distance + 2.0) / 2.0) * (1.0 - t) * 0.18
                if rim > 0.0:
                    colour = mix(colour, WHITE, rim)
                shadow_distance = letter_distance(px, py - SHADOW_OFFSET)
                if shadow_distance < SHADOW_BLUR:
                    fade = clamp01(1.0 - shadow_distance / SHADOW_BLUR)
                    colour = mix(colour, (0, 0, 0), SHADOW_ALPHA * fade * fade)
                ink = coverage(letter_distance(px, py))
                if ink > 0.0:
                    colour = mix(colour, WHITE, ink)
                if BAR_TOP - 2 <= py <= BAR_BOTTOM + 2:
                    bar = coverage(rounded_box_distance(px, py, BAR_LEFT, BAR_TOP, BAR_RIGHT,
                                                        BAR_BOTTOM, (BAR_BOTTOM - BAR_TOP) / 2))
                    if bar > 0.0:
                        # The diagonal gradient runs from bottom left (violet) to top right.
                        u = clamp01(((px - BAR_LEFT) + (BAR_BOTTOM - py))
                                    / ((BAR_RIGHT - BAR_LEFT) + (BAR_BOTTOM - BAR_TOP)))
                        colour = mix(colour, mix(VIOLET, CYAN, u), bar)
                offset = x * 4
                row[offset:offset + 4] = bytes(
                    (round(colour[0]), round(colour[1]), round(colour[2]), round(alpha * 255)))
        rows.append(bytes(row))
    return rows


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def filtered_rows(rows, bytes_per_pixel=4):
    """Applies the PNG row filter that leaves the smallest residuals (the usual
    minimum-sum-of-absolute-differences choice), which keeps the file small."""
    previous = bytes(len(rows[0]))
    for row in rows:
        if not any(row) and not any(previous):
            yield b"\x00" + row
            previous = row
            continue
        left = bytes(bytes_per_pixel) + row[:-bytes_per_pixel]
        upper_left = bytes(bytes_per_pixel) + previous[:-bytes_per_pixel]
        candidates = [
            row,
            bytes((r - a) & 0xFF for r, a in zip(row, left)),
            bytes((r - b) & 0xFF for r, b in zip(row, previous)),
            bytes((r - ((a + b) >> 1)) & 0xFF for r, a, b in zip(row, left, previous)),
            bytes((r - paeth(a, b, c)) & 0xFF
                  for r, a, b, c in zip(row, left, previous, upper_left)),
        ]
        scores = [sum(v if v < 128 else 256 - v for v in candidate) for candidate in candidates]
        best = scores.index(min(scores))
        yield bytes((best,)) + candidates[best]
        previous = row


def png_bytes(rows):
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)  # 8-bit RGBA
    image = zlib.compress(b"".join(filtered_rows(rows)), 9)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", image) + chunk(b"IEND", b"")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    default = os.path.join(here, "..", "..", "app", "resources", "morvek-icon-1024.png")
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.normpath(default)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    data = png_bytes(draw())
    with open(out, "wb") as handle:
        handle.write(data)
    print(f"{out}: {SIZE}x{SIZE}, {len(data)} bytes")


if __name__ == "__main__":
    main()
