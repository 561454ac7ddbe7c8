#!/usr/bin/env python3
"""Draws the application icon: a 16-colour .ico with a 32x32 and a 16x16 image.

The picture is a small screen: a teal desktop with a window, and a grey
taskbar along the bottom edge holding a green start block and a button.
Run it to rewrite assets/Resources/tallowin.ico.
"""
import os
import struct
import sys

# The 16 standard VGA colours.
PALETTE = [
    (0, 0, 0), (0, 0, 128), (0, 128, 0), (0, 128, 128),
    (128, 0, 0), (128, 0, 128), (128, 128, 0), (192, 192, 192),
    (128, 128, 128), (0, 0, 255), (0, 255, 0), (0, 255, 255),
    (255, 0, 0), (255, 0, 255), (255, 255, 0), (255, 255, 255),
]  # (R, G, B)
BLACK, NAVY, GREEN, TEAL, GREY_L, GREY_D, LIME, WHITE = 0, 1, 2, 3, 7, 8, 10, 15


def draw(size):
    s = size / 32.0
    px = [[None] * size for _ in range(size)]  # None = transparent

    def rect(x0, y0, x1, y1, c):
        for y in range(int(y0 * s), max(int(y1 * s), int(y0 * s) + 1)):
            for x in range(int(x0 * s), max(int(x1 * s), int(x0 * s) + 1)):
                if 0 <= x < size and 0 <= y < size:
                    px[y][x] = c

    # Monitor body and desktop.
    rect(1, 2, 31, 30, BLACK)
    rect(2, 3, 30, 29, TEAL)
    # A window on the desktop.
    rect(6, 6, 24, 19, BLACK)
    rect(7, 7, 23, 18, WHITE)
    rect(7, 7, 23, 10, NAVY)         # title bar
    rect(20, 8, 22, 9, WHITE)
    # The taskbar along the bottom.
    rect(2, 22, 30, 29, GREY_L)      # the bar
    rect(2, 22, 30, 23, WHITE)       # its top highlight
    rect(3, 24, 10, 28, GREY_D)
    rect(3, 24, 9, 27, GREEN)        # start block
    rect(4, 25, 6, 26, LIME)
    rect(12, 24, 20, 28, GREY_D)
    rect(12, 24, 19, 27, WHITE)      # a task button
    rect(25, 24, 29, 28, GREY_D)     # tray
    return px


def image(size):
    px = draw(size)
    # BITMAPINFOHEADER: height doubled for XOR + AND masks.
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 4, 0, 0, 0, 0, 16, 0)
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in PALETTE)
    xor_row = (size * 4 + 31) // 32 * 4
    and_row = (size + 31) // 32 * 4
    xor = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):  # bottom-up
        row = bytearray(xor_row)
        mrow = bytearray(and_row)
        for x in range(size):
            c = px[y][x]
            v = 0 if c is None else c
            if x % 2 == 0:
                row[x // 2] |= v << 4
            else:
                row[x // 2] |= v
            if c is None:
                mrow[x // 8] |= 0x80 >> (x % 8)
        xor += row
        mask += mrow
    return header + palette + bytes(xor) + bytes(mask)


def icon_bytes():
    images = [image(32), image(16)]
    data = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in zip((32, 16), images):
        data += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(img), offset)
        offset += len(img)
    return data + b''.join(images)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(__file__), '..', 'assets', 'Resources', 'tallowin.ico')
    with open(out, 'wb') as f:
        f.write(icon_bytes())


if __name__ == '__main__':
    main()
