#!/usr/bin/env python3
"""Draws the message box's icons as PNG files with transparency.

    tools/draw-notice-icons.py [OUTPUT_FOLDER]   (resources/pictures by default)

The engine carries them as the PNG resources XPINFO, WIN7INFO, XPQUESTION and
WIN7QUESTION: the "XP" pair flat, for systems before Windows Vista, the "WIN7"
pair with a soft gradient and a glossy rim. Shapes are signed distances,
sampled 4x4 per pixel, so the edges are smooth at any size the window asks.
"""
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from drawing import capsule, circle, png  # noqa: E402

SIZE = 96
SUB = 4


def arc(x, y, cx, cy, radius, width, start, end):
    """A stroke along the circle from angle start to end (degrees, clockwise from 12 o'clock)."""
    angle = math.degrees(math.atan2(x - cx, cy - y)) % 360
    if start <= angle <= end or start <= angle + 360 <= end:
        return abs(math.hypot(x - cx, y - cy) - radius) - width
    points = []
    for a in (start, end):
        ra = math.radians(a)
        points.append((cx + radius * math.sin(ra), cy - radius * math.cos(ra)))
    return min(math.hypot(x - px, y - py) for px, py in points) - width


def info_glyph(x, y):
    return min(circle(x, y, 0.5, 0.29, 0.075), capsule(x, y, 0.5, 0.45, 0.5, 0.75, 0.062))


def question_glyph(x, y):
    hook = arc(x, y, 0.5, 0.37, 0.15, 0.058, 270, 500)  # from 9 o'clock round to about 5
    stem = capsule(x, y, 0.55, 0.5, 0.5, 0.58, 0.058)
    dot = circle(x, y, 0.5, 0.76, 0.07)
    return min(hook, stem, dot)


def draw(glyph, top, bottom, rim, glossy):
    rows = []
    for py in range(SIZE):
        row = []
        for px in range(SIZE):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = (px + (sx + 0.5) / SUB) / SIZE
                    y = (py + (sy + 0.5) / SUB) / SIZE
                    d = circle(x, y, 0.5, 0.5, 0.46)
                    if d > 0:
                        continue
                    t = y
                    colour = [top[i] + (bottom[i] - top[i]) * t for i in range(3)]
                    if d > -0.035:
                        colour = list(rim)
                    elif glossy and circle(x, y, 0.5, 0.22, 0.36) < 0 and y < 0.5:
                        colour = [c + (255 - c) * 0.28 * (0.5 - y) * 2 for c in colour]
                    if glyph(x, y) < 0:
                        colour = [255, 255, 255]
                    for i in range(3):
                        acc[i] += colour[i]
                    acc[3] += 1
            if acc[3] == 0:
                row += [0, 0, 0, 0]
            else:
                row += [round(acc[i] / acc[3]) for i in range(3)] + [round(255 * acc[3] / (SUB * SUB))]
        rows.append(row)
    return png(SIZE, SIZE, rows)


ICONS = {
    "xpinfo.png": (info_glyph, (40, 110, 220), (40, 110, 220), (20, 70, 160), False),
    "win7info.png": (info_glyph, (90, 160, 240), (20, 80, 190), (15, 60, 150), True),
    "xpquestion.png": (question_glyph, (40, 110, 220), (40, 110, 220), (20, 70, 160), False),
    "win7question.png": (question_glyph, (90, 160, 240), (20, 80, 190), (15, 60, 150), True),
}


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "pictures"
    out.mkdir(parents=True, exist_ok=True)
    for name, (glyph, top, bottom, rim, glossy) in ICONS.items():
        (out / name).write_bytes(draw(glyph, top, bottom, rim, glossy))
        print(out / name)


if __name__ == "__main__":
    main()
