#!/usr/bin/env python3
"""Draws the images of the System theme and the tray placeholder, pixel by
pixel, and writes them as 8-bit RGBA PNG files.

  make-images.py [OUTPUT_FOLDER]     (default: assets/Resources)

Every picture is computed here from plain shapes (rectangles, lines, a disc,
a banner) and small hand-made pixel maps; nothing is read from any
other image. The same script always writes the same bytes, which
check-resources.py verifies by drawing them again.

  start9x.png        16x16  the start button's flag: a four-pane banner on a pole
  desktop95-sm.png   16x16  the show-desktop picture at small size
  desktop95-lg.png   32x32  the same picture at large size
  help.png           16x16  a blue disc with a white question mark
  nullIcon.png       64x64  a plain window, shown for a tray icon that has none
"""

import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from image_files import png_bytes  # noqa: E402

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


def desktop(size):
    """A teal desktop in a black frame with a grey bar along its foot and a
    small window on it; the large one also has two desktop icons."""
    c = Canvas(size)
    if size == 16:
        c.frame(0, 1, 15, 14, BLACK)
        c.rect(1, 2, 14, 13, TEAL)
        # A window with a navy title.
        c.rect(5, 4, 12, 9, BLACK)
        c.rect(6, 5, 11, 8, WHITE)
        c.rect(6, 5, 11, 5, NAVY)
        # The bar along the foot, raised, with a start block.
        c.rect(1, 11, 14, 13, GREY)
        c.rect(1, 11, 14, 11, WHITE)
        c.rect(2, 12, 4, 12, DARK_GREY)
        # An icon at the top left.
        c.rect(2, 3, 3, 4, WHITE)
    else:
        c.frame(1, 3, 30, 28, BLACK)
        c.rect(2, 4, 29, 27, TEAL)
        # Two icons down the left side, each a white tile over a dark label.
        for top in (6, 13):
            c.rect(4, top, 7, top + 3, WHITE)
            c.frame(4, top, 7, top + 3, DARK_GREY)
            c.rect(3, top + 5, 8, top + 5, (0, 96, 96, 255))
        # A window with a navy title bar and its close box.
        c.rect(11, 7, 26, 19, BLACK)
        c.rect(12, 8, 25, 18, WHITE)
        c.rect(12, 8, 25, 10, NAVY)
        c.rect(23, 9, 24, 9, GREY)
        c.rect(14, 13, 22, 13, GREY)
        c.rect(14, 15, 20, 15, GREY)
        # The bar along the foot: raised grey with a start block, a button
        # and a sunken tray.
        c.rect(2, 22, 29, 27, GREY)
        c.rect(2, 22, 29, 22, WHITE)
        c.bevel(3, 24, 8, 27, WHITE, BLACK)
        c.rect(4, 25, 5, 26, (0, 128, 0, 255))
        c.bevel(10, 24, 19, 27, WHITE, BLACK)
        c.rect(12, 25, 17, 25, DARK_GREY)
        c.bevel(23, 24, 29, 27, DARK_GREY, WHITE)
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


IMAGES = {
    "start9x.png": start_flag,
    "desktop95-sm.png": lambda: desktop(16),
    "desktop95-lg.png": lambda: desktop(32),
    "help.png": help_icon,
    "nullIcon.png": null_icon,
}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Resources")
    os.makedirs(out, exist_ok=True)
    for name, draw in IMAGES.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(png_bytes(draw()))


if __name__ == "__main__":
    main()
