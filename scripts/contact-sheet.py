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
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image_files  # noqa: E402

GAP = 8
GREY = (128, 128, 128, 255)


def read_picture(path):
    """(width, height, rows) of a PNG the program wrote (8-bit RGBA)."""
    with open(path, "rb") as f:
        width, height, _, _, rows = image_files.read_png(f.read())
    if rows is None:
        raise SystemExit(f"contact-sheet: {path} is no 8-bit RGBA picture")
    return width, height, rows


def stack(pictures):
    """One picture of the given ones, top to bottom, left-aligned on grey."""
    width = max(w for w, _, _ in pictures)
    rows = []
    for n, (w, _, picture_rows) in enumerate(pictures):
        if n:
            rows += [[GREY] * width for _ in range(GAP)]
        rows += [list(row) + [GREY] * (width - w) for row in picture_rows]
    return rows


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
    return read_picture(picture) if os.path.isfile(picture) else None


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
    with open(target, "wb") as f:
        f.write(image_files.png_bytes(stack(pictures)))
    with open(os.path.splitext(target)[0] + ".txt", "w", encoding="utf-8") as f:
        f.write("\n".join(order) + "\n")
    print(f"contact-sheet: {len(pictures)} bars in {target}")


if __name__ == "__main__":
    main()
