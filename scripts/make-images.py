#!/usr/bin/env python3
"""Draws the themes' images and the tray placeholder, pixel by pixel, and
writes them as PNG files (8-bit RGBA, one of them 8-bit palette).

  make-images.py [OUTPUT_FOLDER]     (default: assets/Resources)

Every picture is computed here from plain shapes (rectangles, lines, discs,
rounded rectangles, a waving four-pane flag, gradients) and small hand-made
pixel maps; nothing is read from any other image. Shapes with soft edges are
sampled 4x4 times per pixel. The same script always writes the same bytes,
which check-resources.py verifies by drawing them again.

  start9x.png             16x16  "System": a four-pane banner on a pole
  desktop95-sm/-lg.png    16/32  "System": the show-desktop picture
  help.png                16x16  a blue disc with a white question mark
  nullIcon.png            64x64  a plain window, shown for a tray icon that has none
  desktopMe2k-sm/-lg.png  16/32  the show-desktop picture in 2000's colours
  desktopxp-sm/-lg.png    16/32  the show-desktop picture in XP's colours
  startvistaclassic.png   16x16  a waving four-pane flag
  startxpclassic.png      16x16  the waving flag with trailing squares (palette)
  startxpblue.png         25x20  the same flag, larger, with a soft shadow
  startxp*button.png,     99x99  XP start buttons: three frames of 99x33
    startnoir.png                (at rest, under the pointer, pressed)
  startxp*buttonscaled.png, 198x180 the same buttons drawn for scaled bars:
    startnoirscaled.png          frames of 198x60 (99x30 at twice the scale)
  startlhaerobutton.png   78x84  a dark pill with a white flag: three frames of 78x28
  startvistabutton*.png   60x138 the orb: three frames of 60x46, for a bar at
                                 the top, at the bottom, and a large one
  startvistabutton*scaled 100x234 the same orbs drawn for scaled bars: frames of 100x78
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_files import palette_png_bytes, png_bytes  # noqa: E402

CLEAR = (0, 0, 0, 0)
BLACK = (0, 0, 0, 255)
WHITE = (255, 255, 255, 255)
GREY = (192, 192, 192, 255)
DARK_GREY = (128, 128, 128, 255)
TEAL = (0, 128, 128, 255)
NAVY = (0, 0, 128, 255)


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[CLEAR] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = colour

    def rect(self, x0, y0, x1, y1, colour):
        """Fills the pixels x0..x1, y0..y1 (both ends included)."""
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, colour)

    def frame(self, x0, y0, x1, y1, colour):
        self.rect(x0, y0, x1, y0, colour)
        self.rect(x0, y1, x1, y1, colour)
        self.rect(x0, y0, x0, y1, colour)
        self.rect(x1, y0, x1, y1, colour)

    def bevel(self, x0, y0, x1, y1, light, dark):
        """A 1-px raised edge: light on top and left, dark on bottom and right."""
        self.rect(x0, y0, x1, y0, light)
        self.rect(x0, y0, x0, y1, light)
        self.rect(x0, y1, x1, y1, dark)
        self.rect(x1, y0, x1, y1, dark)

    def stamp(self, x0, y0, rows, colours):
        """Copies a pixel map: one text row per line, one character per pixel,
        '.' leaves the pixel as it is."""
        for dy, row in enumerate(rows):
            for dx, ch in enumerate(row):
                if ch != ".":
                    self.put(x0 + dx, y0 + dy, colours[ch])

    def disc(self, cx, cy, radius, fill, edge, edge_width):
        """A disc with a ring, each pixel covered by 4x4 samples; the edge
        pixels take the covered share as alpha."""
        n = 4
        for y in range(self.size):
            for x in range(self.size):
                inner = outer = 0
                for sy in range(n):
                    for sx in range(n):
                        d = math.hypot(x + (sx + 0.5) / n - cx, y + (sy + 0.5) / n - cy)
                        if d <= radius:
                            outer += 1
                            if d <= radius - edge_width:
                                inner += 1
                if outer == 0:
                    continue
                colour = fill if inner * 2 >= outer else edge
                self.put(x, y, colour[:3] + (round(255 * outer / (n * n)),))

    def pixels(self):
        return self.px


def start_flag():
    """A banner of four panes (red, green, blue, yellow) on a grey pole, its
    right half hanging one pixel lower as if it fluttered; black outline, one
    black column and row between the panes."""
    c = Canvas(16)
    panes = {(0, 0): (230, 40, 30, 255), (1, 0): (40, 170, 50, 255),
             (0, 1): (30, 90, 220, 255), (1, 1): (245, 200, 20, 255)}
    # The pole: a light and a dark column with a knob on top.
    c.rect(1, 2, 1, 15, (224, 224, 224, 255))
    c.rect(2, 2, 2, 15, DARK_GREY)
    c.rect(1, 1, 2, 1, BLACK)
    left, right = 3, 15
    for x in range(left, right + 1):
        top = 2 if x <= 9 else 3
        bottom = top + 10
        for y in range(top, bottom + 1):
            row = y - top
            if x in (left, right) or y in (top, bottom) or x == 9 or row == 5:
                c.put(x, y, BLACK)
            else:
                c.put(x, y, panes[(0 if x < 9 else 1, 0 if row < 5 else 1)])
    return c.pixels()


def help_icon():
    """A blue disc with a darker ring and a white question mark."""
    c = Canvas(16)
    c.disc(8, 8, 7.6, (20, 90, 210, 255), (0, 40, 128, 255), 1.2)
    c.stamp(4, 3, [
        "..wwww..",
        ".ww..ww.",
        ".....ww.",
        "....ww..",
        "...ww...",
        "...ww...",
        "........",
        "...ww...",
        "...ww...",
    ], {"w": WHITE})
    return c.pixels()


def null_icon():
    """A plain window: dark frame, grey title bar with a white box, light body
    with two grey lines; drawn on a 64 px grid so that it shrinks cleanly to 16."""
    c = Canvas(64)
    c.rect(4, 8, 59, 55, (64, 64, 64, 255))
    c.rect(8, 12, 55, 51, (244, 244, 244, 255))
    c.rect(8, 12, 55, 19, DARK_GREY)
    c.rect(48, 14, 52, 17, WHITE)
    c.rect(14, 28, 47, 31, GREY)
    c.rect(14, 38, 39, 41, GREY)
    return c.pixels()


# ---- soft shapes ----

def over(dst, src):
    """`src` (straight RGBA, alpha as 0..1 float in src[3]) laid over `dst`."""
    r, g, b, a = src
    if a <= 0:
        return dst
    dr, dg, db, da = dst
    da /= 255.0
    out = a + da * (1 - a)
    if out <= 0:
        return CLEAR
    mix = lambda s, d: (s * a + d * da * (1 - a)) / out
    return (round(mix(r, dr)), round(mix(g, dg)), round(mix(b, db)), round(255 * out))


class Raster:
    """A picture of any size painted with shapes given as inside tests,
    sampled N x N times per pixel; the colour of a shape may vary with the
    point (gradients). A pixel whose corner samples and centre agree counts
    as wholly inside or outside, so shapes are not finer than a pixel."""

    N = 4

    def __init__(self, width, height):
        self.width, self.height = width, height
        self.px = [[CLEAR] * width for _ in range(height)]

    def paint(self, inside, colour, box=None, alpha=1.0):
        """Lays the shape over the picture. `inside(x, y)` tells whether a
        point is in the shape; `colour(x, y)` gives (r, g, b, a 0..1) at the
        pixel's centre; `box` = (x0, y0, x1, y1) limits the pixels tried."""
        n = self.N
        x0, y0, x1, y1 = box or (0, 0, self.width, self.height)
        x0, y0 = max(0, int(math.floor(x0))), max(0, int(math.floor(y0)))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        offsets = [(i + 0.5) / n for i in range(n)]
        lo, hi = offsets[0], offsets[-1]
        for y in range(y0, y1):
            for x in range(x0, x1):
                # The outermost samples and the centre decide a pixel that
                # lies wholly inside or outside; only edge pixels take all.
                probes = [inside(x + lo, y + lo), inside(x + hi, y + lo), inside(x + lo, y + hi),
                          inside(x + hi, y + hi), inside(x + 0.5, y + 0.5)]
                if all(probes):
                    hits = n * n
                elif not any(probes):
                    hits = 0
                else:
                    hits = sum(1 for sy in offsets for sx in offsets if inside(x + sx, y + sy))
                if hits == 0:
                    continue
                r, g, b, a = colour(x + 0.5, y + 0.5)
                self.px[y][x] = over(self.px[y][x], (r, g, b, a * alpha * hits / (n * n)))

    def pixels(self):
        return self.px


class ScaledRaster(Raster):
    """A raster of width x height pixels on which a design made for a
    design_width x design_height picture is painted at the larger size:
    every shape and colour is asked at the design's coordinates, so edges
    stay as sharp as the larger grid allows (drawn, not enlarged)."""

    def __init__(self, design_width, design_height, width, height):
        super().__init__(width, height)
        self.sx, self.sy = width / design_width, height / design_height

    def paint(self, inside, colour, box=None, alpha=1.0):
        sx, sy = self.sx, self.sy
        x0, y0, x1, y1 = box or (0, 0, self.width / sx, self.height / sy)
        super().paint(lambda x, y: inside(x / sx, y / sy), lambda x, y: colour(x / sx, y / sy),
                      (x0 * sx, y0 * sy, x1 * sx, y1 * sy), alpha)


def lerp(a, b, t):
    return a + (b - a) * t


def gradient(stops, t):
    """The colour at t along stops [(offset, (r, g, b[, a]))...]; alpha 0..1."""
    stops = [(o, c if len(c) == 4 else c + (1.0,)) for o, c in stops]
    if t <= stops[0][0]:
        return stops[0][1]
    for (o0, c0), (o1, c1) in zip(stops, stops[1:]):
        if t <= o1:
            f = 0 if o1 == o0 else (t - o0) / (o1 - o0)
            return tuple(lerp(a, b, f) for a, b in zip(c0, c1))
    return stops[-1][1]


def shade(colour, amount):
    """Lighter towards white (amount > 0) or darker towards black (< 0)."""
    r, g, b = colour[:3]
    if amount >= 0:
        return tuple(round(lerp(c, 255, amount)) for c in (r, g, b))
    return tuple(round(c * (1 + amount)) for c in (r, g, b))


def rounded_rect(x0, y0, x1, y1, left_radius, right_radius):
    """Inside test of a rectangle whose left and right corners are rounded
    by their radii (0: square)."""
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        for cx, r, beyond in ((x0 + left_radius, left_radius, x < x0 + left_radius),
                              (x1 - right_radius, right_radius, x > x1 - right_radius)):
            if r and beyond:
                cy = min(max(y, y0 + r), y1 - r)
                return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
        return True
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def solid(colour, alpha=1.0):
    return lambda x, y: colour[:3] + (alpha,)


FLAG_COLOURS = ((226, 68, 36), (86, 178, 50), (34, 116, 222), (248, 190, 30))


def flag(raster, x0, y0, width, height, colours=FLAG_COLOURS, gap=0.09, wave=0.16, alpha=1.0, trail=False):
    """A flag of four panes (top left, top right, bottom left, bottom right)
    waving in the wind: its edges follow a sine, its far side rides a little
    higher. With `trail`, three small squares trail off its near side."""
    def offset(u):
        return height * (wave * math.sin(math.pi * u) - 0.06 * u)

    def pane(x, y):
        u = (x - x0) / width
        if not 0 <= u <= 1:
            return None
        v = (y - y0 - offset(u)) / height
        if not 0 <= v <= 1:
            return None
        left, top = u < 0.5 - gap / 2, v < 0.5 - gap / 2
        if not left and u < 0.5 + gap / 2 or not top and v < 0.5 + gap / 2:
            return None
        return (0 if top else 2) + (0 if left else 1)

    box = (x0, y0 - height * 0.1, x0 + width, y0 + height * 1.2)
    for i, c in enumerate(colours):
        raster.paint(lambda x, y, i=i: pane(x, y) == i,
                     lambda x, y, c=c: shade(c, 0.18 * (1 - (y - y0) / height) - 0.06) + (1.0,), box, alpha)
    if trail:
        side = height * 0.22
        for k, (dx, dy, scale) in enumerate(((-0.30, 0.10, 1.0), (-0.55, 0.52, 0.8), (-0.75, 0.24, 0.6))):
            s = side * scale
            sx, sy = x0 + width * dx * 0.5, y0 + height * dy
            c = colours[k % 4]
            raster.paint(lambda x, y, sx=sx, sy=sy, s=s: sx <= x <= sx + s and sy <= y <= sy + s,
                         solid(c), (sx, sy, sx + s + 1, sy + s + 1), alpha)


# ---- show-desktop pictures ----

def desktop(size, desk=TEAL, bar=GREY, light=WHITE, dark=BLACK, shadow=DARK_GREY, title=NAVY[:3],
            title_end=NAVY[:3], flag=(0, 128, 0, 255)):
    """A desktop in a black frame with a bar along its foot and a small
    window on it; the large one also has two desktop icons, and its bar a
    start block with a flag, a button and a sunken tray. In System's colours
    by default (a teal desktop, a grey bar, a navy title); other themes give
    theirs: `light` and `dark` are the bar's bevels, `shadow` its darker
    details, and the window's title runs from `title` to `title_end`."""
    c = Canvas(size)

    def title_row(x0, x1, y0, y1):
        for x in range(x0, x1 + 1):
            t = (x - x0) / max(1, x1 - x0)
            c.rect(x, y0, x, y1, tuple(round(lerp(a, b, t)) for a, b in zip(title, title_end)) + (255,))

    if size == 16:
        c.frame(0, 1, 15, 14, BLACK)
        c.rect(1, 2, 14, 13, desk)
        # A window with its title.
        c.rect(5, 4, 12, 9, BLACK)
        c.rect(6, 5, 11, 8, WHITE)
        title_row(6, 11, 5, 5)
        # The bar along the foot, raised, with a start block.
        c.rect(1, 11, 14, 13, bar)
        c.rect(1, 11, 14, 11, light)
        c.rect(2, 12, 4, 12, shadow)
        # An icon at the top left.
        c.rect(2, 3, 3, 4, WHITE)
    else:
        c.frame(1, 3, 30, 28, BLACK)
        c.rect(2, 4, 29, 27, desk)
        # Two icons down the left side, each a white tile over a dark label.
        for top in (6, 13):
            c.rect(4, top, 7, top + 3, WHITE)
            c.frame(4, top, 7, top + 3, DARK_GREY)
            c.rect(3, top + 5, 8, top + 5, shade(desk, -0.25) + (255,))
        # A window with its title bar and its close box.
        c.rect(11, 7, 26, 19, BLACK)
        c.rect(12, 8, 25, 18, WHITE)
        title_row(12, 25, 8, 10)
        c.rect(23, 9, 24, 9, GREY)
        c.rect(14, 13, 22, 13, GREY)
        c.rect(14, 15, 20, 15, GREY)
        # The bar along the foot: raised, with a start block, a button and
        # a sunken tray.
        c.rect(2, 22, 29, 27, bar)
        c.rect(2, 22, 29, 22, light)
        c.bevel(3, 24, 8, 27, light, dark)
        c.rect(4, 25, 5, 26, flag)
        c.bevel(10, 24, 19, 27, light, dark)
        c.rect(12, 25, 17, 25, shadow)
        c.bevel(23, 24, 29, 27, shadow, light)
    return c.pixels()


def desktop_2000(size):
    """2000's blue desktop and beige bar with its dark-grey shadows, a
    window whose title runs from navy to light blue."""
    return desktop(size, desk=(58, 110, 165, 255), bar=(212, 208, 200, 255), shadow=(64, 64, 64, 255),
                   dark=(64, 64, 64, 255), title=(10, 36, 106), title_end=(166, 202, 240))


def desktop_xp(size):
    """A green hill under a blue sky, XP's blue bar with its green start
    block, a window with a blue title."""
    sky, hill = (70, 140, 230, 255), (70, 160, 60, 255)
    c = desktop(size, desk=sky, bar=(36, 94, 220, 255), light=(60, 130, 240, 255), dark=(20, 50, 140, 255),
                shadow=(60, 160, 60, 255), title=(0, 84, 227), title_end=(60, 140, 250), flag=(60, 160, 60, 255))
    # The hill: the lower part of the desktop above the bar.
    top, bottom, left, right = (7, 10, 1, 14) if size == 16 else (13, 21, 2, 29)
    for x in range(left, right + 1):
        crest = top + round((bottom - top) * (1 - math.sin(math.pi * (x - left) / (right - left))) * 0.8)
        for y in range(crest, bottom + 1):
            if c[y][x] == sky:
                c[y][x] = hill
    return c


# ---- start flags ----

def vista_classic_flag():
    """The four-pane flag waving, without a pole."""
    r = Raster(16, 16)
    flag(r, 1.0, 2.5, 14.0, 10.5)
    return r.pixels()


XP_CLASSIC_PALETTE = [BLACK, (224, 64, 32, 255), (80, 176, 48, 255), (32, 112, 224, 255), (248, 192, 32, 255),
                      WHITE]


def xp_classic_flag():
    """The waving flag with squares trailing off its left, in six opaque
    colours and clear: every pixel takes the nearest palette colour."""
    r = Raster(16, 16)
    flag(r, 4.0, 2.5, 11.5, 10.0, trail=True)
    out = []
    for row in r.pixels():
        line = []
        for (pr, pg, pb, pa) in row:
            if pa < 128:
                line.append(CLEAR)
                continue
            line.append(min(XP_CLASSIC_PALETTE, key=lambda c: (c[0] - pr) ** 2 + (c[1] - pg) ** 2 + (c[2] - pb) ** 2))
        out.append(line)
    return out


def xp_blue_flag():
    """The waving flag with trailing squares over a soft shadow (the flag's
    shape moved down and right three times, each fainter), for XP's green
    start button."""
    r = Raster(25, 20)
    for k, a in ((2.2, 0.18), (1.4, 0.22), (0.8, 0.25)):
        shadow = Raster(25, 20)
        flag(shadow, 8.0 + k, 3.0 + k, 15.5, 13.0, trail=True)
        for y, row in enumerate(shadow.pixels()):
            for x, (_, _, _, sa) in enumerate(row):
                if sa:
                    r.px[y][x] = over(r.px[y][x], (0, 0, 0, a * sa / 255))
    flag(r, 8.0, 3.0, 15.5, 13.0, trail=True)
    return r.pixels()


# ---- start buttons ----

def stacked(frames):
    out = []
    for frame in frames:
        out.extend(frame)
    return out


def button_raster(scaled):
    """The raster of one XP start button frame: 99x33, or for scaled bars
    198x60, the size the theme shows a frame in (99x30) at twice the scale."""
    return ScaledRaster(99, 33, 198, 60) if scaled else Raster(99, 33)


def xp_button_frame(body, state, scaled=False):
    """One 99x33 frame of an XP start button: square on the left, its right
    end rounded, lit from above, with a soft shadow to its right. `body` is
    the colour of its middle; `state` 0 at rest, 1 under the pointer, 2
    pressed; `scaled` draws it on the larger raster of scaled bars."""
    r = button_raster(scaled)
    base = shade(body, 0.14) if state == 1 else shade(body, -0.16) if state == 2 else body
    shape = rounded_rect(0, 0, 92, 33, 0, 12)
    # The shadow: the shape moved right, fading.
    for k, a in ((5, 0.10), (4, 0.12), (3, 0.16), (2, 0.20), (1, 0.24)):
        r.paint(rounded_rect(0, 1, 92 + k, 33, 0, 12 + k / 2), solid(BLACK), (80, 0, 99, 33), a)
    stops = [(0.0, shade(base, 0.45)), (0.08, shade(base, 0.28)), (0.22, shade(base, 0.08)), (0.55, base),
             (0.85, shade(base, -0.12)), (1.0, shade(base, -0.32))]
    if state == 2:  # pressed: the light comes from below
        stops = [(0.0, shade(base, -0.30)), (0.12, shade(base, -0.10)), (0.6, base), (1.0, shade(base, 0.12))]
    r.paint(shape, lambda x, y: gradient(stops, y / 33), (0, 0, 93, 33))
    # A glint along the top and a darker rim around the rounded end.
    r.paint(lambda x, y: shape(x, y) and not shape(x, y - 1.2) and x < 88, solid(WHITE), (0, 0, 93, 3),
            0.0 if state == 2 else 0.35)
    def rim(x, y):
        return shape(x, y) and x > 80 and math.hypot(x - 80, y - min(max(y, 12), 21)) > 10.8
    r.paint(rim, solid(shade(base, -0.45)), (78, 0, 93, 33), 0.6)
    return r.pixels()


def xp_button(body, scaled=False):
    return lambda: stacked([xp_button_frame(body, state, scaled) for state in range(3)])


def glass_button_frame(body, state, scaled=False):
    """One 99x33 frame of a glossier XP start button (Royale and its
    kin): the upper half lit like glass, the lower half deeper."""
    r = button_raster(scaled)
    base = shade(body, 0.14) if state == 1 else shade(body, -0.18) if state == 2 else body
    shape = rounded_rect(0, 0, 92, 33, 0, 12)
    for k, a in ((5, 0.10), (4, 0.12), (3, 0.16), (2, 0.20), (1, 0.24)):
        r.paint(rounded_rect(0, 1, 92 + k, 33, 0, 12 + k / 2), solid(BLACK), (80, 0, 99, 33), a)
    stops = [(0.0, shade(base, 0.55)), (0.48, shade(base, 0.18)), (0.5, shade(base, -0.10)), (0.8, base),
             (1.0, shade(base, 0.10))]
    r.paint(shape, lambda x, y: gradient(stops, y / 33), (0, 0, 93, 33))
    r.paint(lambda x, y: shape(x, y) and not rounded_rect(0.8, 0.8, 91.2, 32.2, 0, 11.2)(x, y),
            solid(shade(base, 0.5) if state != 2 else shade(base, -0.4)), (0, 0, 93, 33), 0.7)
    return r.pixels()


def glass_button(body, scaled=False):
    return lambda: stacked([glass_button_frame(body, state, scaled) for state in range(3)])


def longhorn_button():
    """A graphite pill with a light rim and a white flag at its left, in
    three frames of 78x28 (at rest, under the pointer, pressed)."""
    frames = []
    for state in range(3):
        r = Raster(78, 28)
        pill = rounded_rect(1, 1, 77, 27, 13, 13)
        top = (86, 98, 100) if state == 1 else (40, 46, 48) if state == 2 else (68, 78, 80)
        bottom = (14, 20, 22) if state != 2 else (6, 8, 8)
        r.paint(pill, lambda x, y: gradient([(0.0, top), (0.5, shade(top, -0.35)), (0.52, bottom), (1.0, shade(top, -0.2))],
                                            y / 28), (0, 0, 78, 28))
        r.paint(lambda x, y: pill(x, y) and not rounded_rect(2, 2, 76, 26, 12, 12)(x, y),
                solid((200, 220, 220)), (0, 0, 78, 28), 0.8 if state == 1 else 0.55)
        r.paint(ellipse(39, 7, 34, 6), solid(WHITE), (0, 0, 78, 14), 0.10 if state != 2 else 0.04)
        flag(r, 8.0, 7.5, 15.0, 13.0, colours=(WHITE,) * 4, alpha=0.95 if state != 2 else 0.8)
        frames.append(r.pixels())
    return stacked(frames)


def orb_frame(width, height, unit, centre_y, radius, state):
    """One frame of the orb: a dark glass sphere with a light rim, a glow
    from below inside it, a gloss on its upper half and the four-pane flag;
    under the pointer a blue-white glow around it, pressed darker. Lengths
    are in units of the 60-px frame times `unit`."""
    r = Raster(width, height)
    cx, cy, R = width / 2, centre_y * unit, radius * unit
    box = (cx - R - 8 * unit, cy - R - 8 * unit, cx + R + 8 * unit, cy + R + 8 * unit)
    if state == 1:
        halo = 7 * unit
        r.paint(lambda x, y: math.hypot(x - cx, y - cy) <= R + halo,
                lambda x, y: (150, 200, 255, max(0.0, 1 - (math.hypot(x - cx, y - cy) - R) / halo) ** 2 * 0.8),
                box)
    deep = (4, 10, 22) if state != 2 else (2, 4, 10)
    mid = (22, 48, 86) if state == 0 else (34, 74, 128) if state == 1 else (12, 26, 48)
    sphere = lambda x, y: math.hypot(x - cx, y - cy) <= R
    r.paint(sphere, lambda x, y: gradient([(0.0, mid), (0.75, deep), (1.0, shade(deep, 0.1))],
                                          math.hypot(x - cx, (y - cy) * 0.9) / R), box)
    # Light from below, inside the glass.
    glow = (70, 150, 230) if state != 2 else (40, 90, 150)
    r.paint(lambda x, y: sphere(x, y) and ellipse(cx, cy + 0.55 * R, 0.8 * R, 0.55 * R)(x, y),
            lambda x, y: glow + (0.55 * max(0.0, 1 - math.hypot((x - cx) / (0.8 * R), (y - cy - 0.55 * R) / (0.55 * R))),),
            box)
    flag(r, cx - 0.48 * R, cy - 0.40 * R, 0.96 * R, 0.80 * R, alpha=0.95 if state != 2 else 0.7)
    # The gloss on the upper half.
    r.paint(lambda x, y: ellipse(cx, cy - 0.42 * R, 0.78 * R, 0.52 * R)(x, y),
            lambda x, y: (255, 255, 255, lerp(0.55, 0.04, (y - (cy - 0.94 * R)) / (1.04 * R))), box,
            0.6 if state == 2 else 1.0)
    # The rim.
    edge = 1.1 * unit
    r.paint(lambda x, y: R - edge <= math.hypot(x - cx, y - cy) <= R, solid((170, 200, 235)), box,
            0.75 if state != 2 else 0.45)
    return r.pixels()


def orb(kind, scaled):
    """Three frames (at rest, under the pointer, pressed) of the orb for a
    bar at the top (the orb high in its frame, its glow spilling below), at
    the bottom (low in its frame) or a large one (bigger, centred)."""
    width, height, unit = (100, 78, 100 / 60) if scaled else (60, 46, 1.0)
    centre, radius = {"top": (20, 18), "bot": (26, 18), "lg": (23, 21)}[kind]
    return lambda: stacked([orb_frame(width, height, unit, centre * (height / 46) / unit, radius, state)
                            for state in range(3)])


IMAGES = {
    "start9x.png": start_flag,
    "desktop95-sm.png": lambda: desktop(16),
    "desktop95-lg.png": lambda: desktop(32),
    "help.png": help_icon,
    "nullIcon.png": null_icon,
    "desktopMe2k-sm.png": lambda: desktop_2000(16),
    "desktopMe2k-lg.png": lambda: desktop_2000(32),
    "desktopxp-sm.png": lambda: desktop_xp(16),
    "desktopxp-lg.png": lambda: desktop_xp(32),
    "startvistaclassic.png": vista_classic_flag,
    "startxpclassic.png": xp_classic_flag,
    "startxpblue.png": xp_blue_flag,
    **{f"{name}{suffix}.png": kind(body, scaled)
       for name, kind, body in (("startxpbluebutton", xp_button, (60, 154, 60)),
                                ("startxpgreenbutton", xp_button, (84, 150, 52)),
                                ("startxpsilverbutton", xp_button, (64, 160, 72)),
                                ("startxproyalebutton", glass_button, (40, 170, 40)),
                                ("startnoir", glass_button, (28, 110, 40)),
                                ("startxpzunebutton", glass_button, (236, 110, 20)),
                                ("startxpembeddedbutton", glass_button, (36, 96, 200)))
       for suffix, scaled in (("", False), ("scaled", True))},
    "startlhaerobutton.png": longhorn_button,
    "startvistabuttontop.png": orb("top", False),
    "startvistabuttonbot.png": orb("bot", False),
    "startvistabuttonlg.png": orb("lg", False),
    "startvistabuttontopscaled.png": orb("top", True),
    "startvistabuttonbotscaled.png": orb("bot", True),
    "startvistabuttonlgscaled.png": orb("lg", True),
}

# Pictures written as palette PNG files; every other one is 8-bit RGBA.
PALETTE_IMAGES = {"startxpclassic.png"}


def file_bytes(name):
    """The bytes of the named file as this script writes it."""
    pixels = IMAGES[name]()
    return palette_png_bytes(pixels) if name in PALETTE_IMAGES else png_bytes(pixels)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Resources")
    os.makedirs(out, exist_ok=True)
    for name in IMAGES:
        with open(os.path.join(out, name), "wb") as f:
            f.write(file_bytes(name))


if __name__ == "__main__":
    main()
