#!/usr/bin/env python3
"""contact-sheet.py BUILD_DIR OUT.png [THEME ...]

Runs BUILD_DIR/bin/Tallowix.exe under Wine once per theme (every theme of
assets/Themes when none is named), each run in a throw-away data folder with
"TALLOWIN_TEST_THEME" and a snapshot, and stacks the first bar's picture of
each run into one PNG, top to bottom in the order of OUT.txt (written beside
it), with a gap of 8 grey pixels between them: a sheet for a person to look
at. Run it with the Wine environment of scripts/with-wine.sh:

    scripts/with-wine.sh build python3 scripts/contact-sheet.py build sheet.png
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import zlib

GAP = 8
GREY = (128, 128, 128, 255)


def read_png(path):
    """(width, height, rows of RGBA bytes) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError(f"{path}: no PNG")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        elif kind == b"IEND":
            break
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        raise ValueError(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    step = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            corner = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                near = left if pa <= pb and pa <= pc else up if pb <= pc else corner
                line[i] = (line[i] + near) & 0xFF
        previous = line
        if step == 3:
            line = bytearray(b"".join(bytes(line[i:i + 3]) + b"\xff" for i in range(0, stride, 3)))
        rows.append(bytes(line))
    return width, height, rows


def write_png(path, width, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + row for row in rows)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, len(rows), 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def stack(pictures):
    """One picture of the given ones, top to bottom, left-aligned on grey."""
    width = max(w for w, _, _ in pictures)
    fill = bytes(GREY)
    rows = []
    for n, (w, _, picture_rows) in enumerate(pictures):
        if n:
            rows += [fill * width] * GAP
        rows += [row + fill * (width - w) for row in picture_rows]
    return width, rows


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True, text=True).stdout.strip()


def snapshot_of(build, theme, work):
    data, out = os.path.join(work, "data"), os.path.join(work, "out")
    os.makedirs(data)
    os.makedirs(out)
    with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
        json.dump({"Language": "English", "Edge": 3}, f)
    env = {k: v for k, v in os.environ.items() if not k.startswith("TALLOWIN_TEST_")}
    env["TALLOWIN_TEST_THEME"] = theme
    subprocess.run(["wine", os.path.join(build, "bin", "Tallowix.exe"), "--data-dir", windows_path(data),
                    "--snapshot", windows_path(os.path.join(out, "r")), "--exit-after", "3"],
                   env=env, capture_output=True, timeout=120)
    picture = os.path.join(out, "r-0.png")
    return read_png(picture) if os.path.isfile(picture) else None


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    build, target = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    themes = sys.argv[3:]
    if not themes:
        folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "Themes")
        themes = sorted(n[:-5] for n in os.listdir(folder) if n.endswith(".xaml"))
    pictures, order = [], []
    with tempfile.TemporaryDirectory(prefix="tallowix-sheet-") as work:
        for n, theme in enumerate(themes):
            picture = snapshot_of(build, theme, os.path.join(work, str(n)))
            order.append(theme + ("" if picture else " (no picture)"))
            if picture:
                pictures.append(picture)
    if not pictures:
        raise SystemExit("contact-sheet: no run wrote a picture")
    width, rows = stack(pictures)
    write_png(target, width, rows)
    with open(os.path.splitext(target)[0] + ".txt", "w", encoding="utf-8") as f:
        f.write("\n".join(order) + "\n")
    print(f"contact-sheet: {len(pictures)} bars in {target}")


if __name__ == "__main__":
    main()
