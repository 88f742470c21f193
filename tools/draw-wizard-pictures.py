#!/usr/bin/env python3
"""Draws the install wizard's pictures as PNG files.

    tools/draw-wizard-pictures.py [OUTPUT_FOLDER]   (resources/pictures by default)

The engine carries them as the PNG resources MODERN05 and WIZARD2IMAGE, the
tall pictures at the left edge of the welcome and finish screens (classic and
modern look), and MODERNSMALL25 and MODERNSMALL16, the small pictures at the
right of the inner screens' header band. The classic pair shows an open box
with light coming out of it on blue, the modern pair a disc and an arrow into
a box on teal; the small ones are transparent so they sit on the white header.
Shapes are signed distances, sampled 4x4 per pixel, so the edges are smooth.
"""
import math
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from drawing import capsule, circle, png  # noqa: E402

SUB = 4


def polygon(x, y, points):
    dist, inside = float("inf"), False
    for i, (ax, ay) in enumerate(points):
        bx, by = points[i - 1]
        ex, ey, wx, wy = bx - ax, by - ay, x - ax, y - ay
        t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
        dist = min(dist, math.hypot(wx - ex * t, wy - ey * t))
        if (ay > y) != (by > y) and x < ax + ex * (y - ay) / ey:
            inside = not inside
    return -dist if inside else dist


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def smooth(edge0, edge1, v):
    t = max(0.0, min(1.0, (v - edge0) / (edge1 - edge0)))
    return t * t * (3 - 2 * t)


class Layer:
    """A shape with its colour; the box lets the renderer skip samples far from it."""

    def __init__(self, box, paint):
        self.box, self.paint = box, paint

    def at(self, x, y):
        x0, y0, x1, y1 = self.box
        return self.paint(x, y) if x0 <= x <= x1 and y0 <= y <= y1 else None


def solid(box, shape, colour, alpha=1.0):
    def paint(x, y):
        if shape(x, y) < 0:
            return (colour(x, y) if callable(colour) else colour), alpha
        return None
    return Layer(box, paint)


def render(width, height, background, layers):
    rows = []
    for py in range(height):
        row = []
        for px in range(width):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SUB):
                for sx in range(SUB):
                    x = px + (sx + 0.5) / SUB
                    y = py + (sy + 0.5) / SUB
                    # Premultiplied, so the transparent small pictures blend like the opaque ones.
                    rgb, a = background(x, y)
                    c = [v * a for v in rgb]
                    for layer in layers:
                        hit = layer.at(x, y)
                        if hit:
                            colour, k = hit
                            c = [c[i] * (1 - k) + colour[i] * k for i in range(3)]
                            a = a * (1 - k) + k
                    for i in range(3):
                        acc[i] += c[i]
                    acc[3] += a
            if acc[3] <= 0:
                row += [0, 0, 0, 0]
            else:
                row += [min(255, round(acc[i] / acc[3])) for i in range(3)] + [round(255 * acc[3] / (SUB * SUB))]
        rows.append(row)
    return png(width, height, rows)


def shift(point, by):
    return point[0] + by[0], point[1] + by[1]


def flap(a, b, by):
    """The quadrilateral a flap hinged on a..b covers when its free edge lies at a..b moved by `by`."""
    return [a, b, shift(b, by), shift(a, by)]


def shadow(cx, cy, rx, ry, colour, strength, span):
    return Layer(span, lambda x, y: (colour, strength * smooth(1.0, 0.45, math.hypot((x - cx) / rx, (y - cy) / ry))))


def transparent(x, y):
    return (0, 0, 0), 0.0


def vertical(top, bottom, height):
    return lambda x, y: (mix(top, bottom, y / height), 1.0)


def package(ox, oy, s, pal, reach=3.6):
    """An open box seen from above, its opening centred on (ox, oy), one unit s pixels; rays reach units high."""
    def p(u, v):
        return ox + u * s, oy + v * s
    depth = 1.05
    left, front, right, back = p(-1, 0), p(0, 0.5), p(1, 0), p(0, -0.5)
    down = (0, depth * s)
    span = (ox - 1.9 * s, oy - 1.4 * s, ox + 1.9 * s, oy + 1.8 * s)
    layers = []
    if reach:
        src = p(0, 0.05)
        length = reach * s

        def light(x, y):
            dx, dy = x - src[0], src[1] - y
            if dy <= 0:
                return None
            dist = math.hypot(dx, dy)
            angle = math.degrees(math.atan2(dx, dy))
            k = 0.0
            for centre, half in ((-34, 5), (-17, 6), (0, 7), (17, 6), (34, 5)):
                k = max(k, smooth(half, half * 0.45, abs(angle - centre)))
            k *= pal["ray_alpha"] * smooth(length, length * 0.2, dist) * smooth(0.2 * s, 1.0 * s, dist)
            return (pal["ray"], k) if k > 0.004 else None
        layers.append(Layer((ox - length, oy - length, ox + length, oy + s), light))
    if pal.get("shadow"):
        layers.append(shadow(ox, oy + (depth + 0.55) * s, 1.55 * s, 0.5 * s, pal["shadow"], 0.35, span))
    if pal.get("halo"):
        hx, hy = p(0, -0.35)
        layers.append(Layer((hx - 1.8 * s, hy - 1.4 * s, hx + 1.8 * s, hy + 1.4 * s),
                            lambda x, y: (pal["halo"], 0.3 * smooth(1.7 * s, 0, math.hypot(x - hx, (y - hy) * 1.3)))))
    back_left, back_right = flap(left, back, (-0.34 * s, -0.62 * s)), flap(back, right, (0.34 * s, -0.62 * s))
    front_left, front_right = flap(left, front, (-0.5 * s, 0.36 * s)), flap(front, right, (0.5 * s, 0.36 * s))
    for shape, tone in ((back_left, "flap_back_l"), (back_right, "flap_back_r")):
        layers.append(solid(span, lambda x, y, q=shape: polygon(x, y, q), pal[tone]))
    top = [left, front, right, back]
    # The opening glows brightest at its back, where the light leaves the box.
    layers.append(solid(span, lambda x, y: polygon(x, y, top),
                        lambda x, y: mix(pal["glow"], pal["inside"], (y - back[1]) / (front[1] - back[1]))))
    layers.append(solid(span, lambda x, y: polygon(x, y, flap(left, front, down)),
                        lambda x, y: mix(pal["face_l"], pal["face_l_low"], (y - oy) / ((depth + 0.5) * s))))
    layers.append(solid(span, lambda x, y: polygon(x, y, flap(front, right, down)),
                        lambda x, y: mix(pal["face_r"], pal["face_r_low"], (y - oy) / ((depth + 0.5) * s))))
    edge = max(0.5, 0.035 * s)
    layers.append(solid(span, lambda x, y: capsule(x, y, front[0], front[1], front[0], front[1] + depth * s, edge),
                        pal["edge"], 0.8))
    # A thin crease at each front hinge keeps a flap apart from the wall below it.
    crease = max(0.45, 0.02 * s)
    for a, b in ((left, front), (front, right)):
        layers.append(solid(span, lambda x, y, a=a, b=b: capsule(x, y, *a, *b, crease), pal["crease"], 0.7))
    for shape, tone in ((front_left, "flap_front_l"), (front_right, "flap_front_r")):
        layers.append(solid(span, lambda x, y, q=shape: polygon(x, y, q), pal[tone]))
    return layers


def bokeh(spots, colour):
    layers = []
    for cx, cy, r, k in spots:
        def paint(x, y, cx=cx, cy=cy, r=r, k=k):
            d = circle(x, y, cx, cy, r)
            ring = smooth(1.6, 0.0, abs(d)) * 0.6
            return colour, k * max(smooth(1.5, -1.5, d), ring)
        layers.append(Layer((cx - r - 2, cy - r - 2, cx + r + 2, cy + r + 2), paint))
    return layers


def disc_arrow_box(ox, oy, s, pal, lift=2.45, radius=0.95):
    """A disc above an arrow that dips into an open box; (ox, oy) is the box opening's centre,
    the disc's centre lift units above it."""
    layers = []
    span = (ox - 2.2 * s, oy - (lift + 1.8 * radius) * s, ox + 2.2 * s, oy + 2.2 * s)
    if pal.get("shadow"):
        layers.append(shadow(ox, oy + 1.62 * s, 1.6 * s, 0.26 * s, pal["shadow"], 0.3, span))
    dcx, dcy, dr = ox, oy - lift * s, radius * s
    if pal.get("halo"):
        layers.append(Layer(span, lambda x, y: (pal["halo"],
                                                0.22 * smooth(dr * 1.7, dr * 0.9, math.hypot(x - dcx, y - dcy)))))
    layers.append(solid(span, lambda x, y: max(circle(x, y, dcx, dcy, dr), -circle(x, y, dcx, dcy, 0.17 * dr)),
                        lambda x, y: mix(pal["disc"], pal["disc_low"], (y - dcy + dr) / (2 * dr))))

    # A faint sheen and a hub ring tell a disc from a plain circle.
    def sheen(x, y):
        if circle(x, y, dcx, dcy, dr) > 0 or circle(x, y, dcx, dcy, 0.17 * dr) < 0:
            return None
        angle = math.degrees(math.atan2(x - dcx, dcy - y)) % 180
        k = smooth(22, 0, abs(angle - 135)) * 0.55
        return (pal["sheen"], k) if k > 0 else None
    layers.append(Layer(span, sheen))
    layers.append(solid(span, lambda x, y: abs(circle(x, y, dcx, dcy, 0.36 * dr)) - max(0.5, 0.05 * dr), pal["hub"]))
    layers.append(solid(span, lambda x, y: abs(circle(x, y, dcx, dcy, dr - max(0.6, 0.04 * dr))) - max(0.35, 0.02 * dr),
                        pal["hub"], 0.6))
    hw, top, bottom = 1.15 * s, -0.3 * s, 0.3 * s
    back_hw = hw * 0.9
    fx0, fx1, fy0, fy1, r = ox - hw, ox + hw, oy + bottom, oy + 1.55 * s, 0.12 * s
    back_flap = [(ox - back_hw, oy + top), (ox + back_hw, oy + top), (ox + back_hw + 0.08 * s, oy + top - 0.5 * s),
                 (ox - back_hw - 0.08 * s, oy + top - 0.5 * s)]
    layers.append(solid(span, lambda x, y: polygon(x, y, back_flap),
                        lambda x, y: mix(pal["flap_back"], pal["flap_low"], (oy + top - y) / (0.5 * s))))
    # The side flaps fall open outwards from the rim, as on a box just unpacked.
    for sign in (-1, 1):
        hinge_back, hinge_front = (ox + sign * back_hw, oy + top), (ox + sign * hw, fy0)
        side = flap(hinge_back, hinge_front, (sign * 0.62 * s, -0.36 * s))
        layers.append(solid(span, lambda x, y, q=side: polygon(x, y, q),
                            lambda x, y: mix(pal["flap"], pal["flap_low"], abs(x - ox) / (hw + 0.62 * s))))
    opening = [(ox - back_hw, oy + top), (ox + back_hw, oy + top), (ox + hw, oy + bottom), (ox - hw, oy + bottom)]
    layers.append(solid(span, lambda x, y: polygon(x, y, opening),
                        lambda x, y: mix(pal["inside"], pal["inside_low"], (y - oy - top) / (bottom - top))))
    shaft_w, head_w, tip = 0.2 * s, 0.55 * s, oy + 0.6 * s
    head_top, shaft_top = oy - 0.45 * s, dcy + dr + 0.16 * s
    arrow = [(ox - shaft_w, shaft_top), (ox + shaft_w, shaft_top), (ox + shaft_w, head_top), (ox + head_w, head_top),
             (ox, tip), (ox - head_w, head_top), (ox - shaft_w, head_top)]
    layers.append(solid(span, lambda x, y: polygon(x, y, arrow),
                        lambda x, y: mix(pal["arrow"], pal["arrow_low"], (y - shaft_top) / (tip - shaft_top))))

    def front(x, y):
        # Square top corners, rounded lower ones.
        qx = max(fx0 + r - x, x - (fx1 - r), 0.0)
        qy = max(y - (fy1 - r), 0.0)
        outside_round = math.hypot(qx, qy) - r if qx > 0 and qy > 0 else -1
        return max(max(fx0 - x, x - fx1, fy0 - y, y - fy1), outside_round)
    layers.append(solid(span, front, lambda x, y: mix(pal["front"], pal["front_low"], (y - fy0) / (fy1 - fy0))))
    lip = max(0.8, 0.07 * s)
    layers.append(solid(span, lambda x, y: max(abs(y - fy0 - lip) - lip, fx0 - x, x - fx1), pal["lip"]))
    return layers


CLASSIC_BIG = {
    "ray": (255, 255, 255), "ray_alpha": 0.3, "shadow": (6, 24, 70), "halo": (235, 240, 255),
    "glow": (255, 246, 214), "inside": (196, 214, 238),
    "face_l": (250, 252, 255), "face_l_low": (222, 232, 246),
    "face_r": (196, 214, 240), "face_r_low": (160, 186, 224),
    "edge": (255, 255, 255), "crease": (150, 176, 216),
    "flap_back_l": (214, 228, 248), "flap_back_r": (182, 202, 234),
    "flap_front_l": (236, 243, 253), "flap_front_r": (208, 222, 244),
}

CLASSIC_SMALL = {
    "ray": (90, 150, 225), "ray_alpha": 0.55, "shadow": None,
    "glow": (255, 238, 180), "inside": (120, 160, 215),
    "face_l": (74, 134, 214), "face_l_low": (48, 104, 190),
    "face_r": (38, 88, 170), "face_r_low": (26, 66, 140),
    "edge": (150, 190, 240), "crease": (20, 56, 120),
    "flap_back_l": (96, 148, 220), "flap_back_r": (70, 118, 196),
    "flap_front_l": (110, 162, 232), "flap_front_r": (56, 108, 190),
}

MODERN_BIG = {
    "disc": (255, 255, 255), "disc_low": (214, 236, 232), "sheen": (190, 232, 226), "hub": (150, 196, 190),
    "inside": (10, 92, 96), "inside_low": (30, 120, 118),
    "arrow": (255, 255, 255), "arrow_low": (236, 250, 240),
    "front": (244, 250, 248), "front_low": (206, 230, 222), "lip": (255, 255, 255),
    "flap": (214, 236, 230), "flap_low": (180, 218, 208), "flap_back": (150, 200, 190),
    "shadow": (0, 60, 60), "halo": (220, 255, 248),
}

MODERN_SMALL = {
    "disc": (120, 200, 196), "disc_low": (60, 160, 158), "sheen": (200, 240, 236), "hub": (30, 110, 110),
    "inside": (14, 80, 84), "inside_low": (20, 100, 100),
    "arrow": (96, 200, 120), "arrow_low": (44, 160, 84),
    "front": (26, 140, 140), "front_low": (10, 104, 108), "lip": (90, 190, 186),
    "flap": (50, 160, 156), "flap_low": (80, 186, 178), "flap_back": (24, 116, 116),
}


def modern05():
    w, h = 200, 373
    layers = bokeh([(38, 52, 22, 0.07), (150, 38, 12, 0.09), (170, 120, 30, 0.05), (28, 170, 9, 0.08),
                    (120, 92, 6, 0.1), (62, 118, 14, 0.06)], (200, 225, 255))
    layers += package(100, 256, 46, CLASSIC_BIG)
    return render(w, h, vertical((10, 36, 104), (78, 140, 214), h), layers)


def wizard2image():
    w, h = 200, 373
    # Broad soft bands behind the motif; kept faint so the picture stays calm.
    def band(cx, cy, r, k):
        return Layer((0, 0, w, h), lambda x, y: ((255, 255, 255), k * smooth(4, -4, abs(circle(x, y, cx, cy, r)) - 10)))
    layers = [band(-40, 420, 230, 0.07), band(-60, 440, 290, 0.05)]
    layers += bokeh([(160, 40, 10, 0.08), (36, 70, 16, 0.06), (176, 196, 7, 0.08)], (220, 255, 245))
    layers += disc_arrow_box(100, 262, 44, MODERN_BIG)
    return render(w, h, vertical((0, 84, 96), (96, 190, 168), h), layers)


def modernsmall25():
    return render(55, 55, transparent, package(27.5, 31, 12.5, CLASSIC_SMALL, reach=2.3))


def modernsmall16():
    return render(55, 55, transparent, disc_arrow_box(27.5, 35, 10.5, MODERN_SMALL, lift=2.05, radius=0.8))


PICTURES = {
    "modern05.png": modern05,
    "wizard2image.png": wizard2image,
    "modernsmall25.png": modernsmall25,
    "modernsmall16.png": modernsmall16,
}


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parent.parent / "resources" / "pictures"
    out.mkdir(parents=True, exist_ok=True)
    for name, draw in PICTURES.items():
        (out / name).write_bytes(draw())
        print(out / name)


if __name__ == "__main__":
    main()
