#!/usr/bin/env python3
"""check-resources.py [--self-check] [FOLDER]: checks the System theme's
images, the tray placeholder, the program's icon and the pixel shader in
FOLDER (default: assets/Resources).

  desktop95-lg.png  8-bit RGBA PNG 32x32      help.png     8-bit RGBA PNG 16x16
  desktop95-sm.png  8-bit RGBA PNG 16x16      nullIcon.png 8-bit RGBA PNG 64x64
  start9x.png       8-bit RGBA PNG 16x16
  tallowin.ico      an icon of a 32x32 and a 16x16 image of 16 colours
  shader_invert.ps  420 bytes of ps_2_0 bytecode: 0xFFFF0200 first, 0x0000FFFF
                    last, and in between comments and instructions whose
                    lengths add up

Each file must also be exactly what its script writes (make-images.py,
make-icon.py, make-shader.py), so a hand edit or a changed script that was
not run shows. Prints one line per problem and exits with 1 when there is
one. --self-check breaks a copy of every file in a temporary folder and
fails unless each break is reported.
"""

import importlib.util
import os
import struct
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from image_files import FileProblem, read_ico, read_png  # noqa: E402

PNGS = {
    "desktop95-lg.png": 32,
    "desktop95-sm.png": 16,
    "help.png": 16,
    "start9x.png": 16,
    "nullIcon.png": 64,
}
ICON = "tallowin.ico"
SHADER = "shader_invert.ps"
SHADER_SIZE = 420


def load_script(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(HERE, name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def expected_bytes():
    """What the scripts write, by file name."""
    images = load_script("make-images.py")
    out = {name: images.png_bytes(draw()) for name, draw in images.IMAGES.items()}
    shader = load_script("make-shader.py")
    out[SHADER] = shader.shader_bytes()
    icon = load_script("make-icon.py")
    out[ICON] = icon.icon_bytes()
    return out


def check_png(data, size):
    width, height, depth, colour, rows = read_png(data)
    if (depth, colour) != (8, 6):
        raise FileProblem(f"bit depth {depth}, colour type {colour}: not 8-bit RGBA")
    if (width, height) != (size, size):
        raise FileProblem(f"{width}x{height}, not {size}x{size}")
    if all(a == 0 for row in rows for (_, _, _, a) in row):
        raise FileProblem("every pixel is transparent")


def check_icon(data):
    images = sorted(read_ico(data), reverse=True)
    sizes = [(w, h, bits, colours) for (w, h, bits, colours) in images]
    if sizes != [(32, 32, 4, 16), (16, 16, 4, 16)]:
        raise FileProblem(f"images {sizes}, not a 32x32 and a 16x16 of 16 colours")


def shader_problem(data):
    """Why the bytes are not a ps_2_0 token stream, or None."""
    if len(data) != SHADER_SIZE:
        return f"{len(data)} bytes, not {SHADER_SIZE}"
    tokens = struct.unpack(f"<{len(data) // 4}I", data)
    if tokens[0] != 0xFFFF0200:
        return f"first token {tokens[0]:#010x}, not ps_2_0 (0xffff0200)"
    if tokens[-1] != 0x0000FFFF:
        return f"last token {tokens[-1]:#010x}, not the end token (0x0000ffff)"
    i, instructions = 1, 0
    while i < len(tokens) - 1:
        token = tokens[i]
        if token & 0xFFFF == 0xFFFE:
            i += 1 + ((token >> 16) & 0x7FFF)
            continue
        if token & 0x80000000 or token & 0xFFFF == 0xFFFF:
            return f"token {i} ({token:#010x}) is not an instruction"
        params = tokens[i + 1:i + 1 + ((token >> 24) & 0xF)]
        if any(not p & 0x80000000 for p in params):
            return f"instruction {i} has a parameter token without bit 31"
        i += 1 + ((token >> 24) & 0xF)
        instructions += 1
    if i != len(tokens) - 1:
        return "the last instruction or comment runs over the end token"
    if instructions == 0:
        return "no instruction"
    return None


def check(folder, expected=None):
    """The problems of the files in `folder`; with `expected`, a file that
    differs from its expected bytes is one too."""
    problems = []

    def report(name, text):
        problems.append(f"{os.path.join(folder, name)}: {text}")

    for name in [*PNGS, ICON, SHADER]:
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            report(name, f"cannot be read ({error.strerror})")
            continue
        try:
            if name in PNGS:
                check_png(data, PNGS[name])
            elif name == ICON:
                check_icon(data)
            elif (why := shader_problem(data)) is not None:
                raise FileProblem(why)
        except FileProblem as problem:
            report(name, str(problem))
            continue
        if expected is not None and data != expected[name]:
            report(name, "differs from what its script writes (run the script again)")
    return problems


def png_of_rows(width, height, colour, row_bytes):
    """A PNG whose IHDR says width x height in the colour type, with the
    given raw rows (filter byte included) as its image data."""
    from image_files import PNG_SIGNATURE, _chunk
    import zlib
    header = struct.pack(">IIBBBBB", width, height, 8, colour, 0, 0, 0)
    return (PNG_SIGNATURE + _chunk(b"IHDR", header)
            + _chunk(b"IDAT", zlib.compress(b"".join(row_bytes))) + _chunk(b"IEND", b""))


def self_check():
    """Every kind of break must be reported, and sound files must pass."""
    expected = expected_bytes()
    opaque = lambda n: b"\0" + b"\0\0\0\xff" * n
    breaks = {
        # A changed width whose chunk CRC no longer fits.
        "desktop95-lg.png": lambda d: d[:16] + struct.pack(">I", 31) + d[20:],
        # Sound chunks, but a row short of the height.
        "desktop95-sm.png": lambda d: png_of_rows(16, 16, 6, [opaque(16)] * 15),
        # A sound PNG of the wrong size.
        "help.png": lambda d: png_of_rows(15, 16, 6, [opaque(15)] * 16),
        # A sound PNG without alpha (colour type 2).
        "start9x.png": lambda d: png_of_rows(16, 16, 2, [b"\0" + b"\0\0\0" * 16] * 16),
        # A sound RGBA PNG with nothing visible.
        "nullIcon.png": lambda d: png_of_rows(64, 64, 6, [b"\0" * 257] * 64),
        # The first image's directory entry says 48 pixels wide.
        ICON: lambda d: d[:6] + bytes([48]) + d[7:],
        # The end token is gone.
        SHADER: lambda d: d[:-4] + struct.pack("<I", 0x0000FFFE),
    }
    failures = []
    with tempfile.TemporaryDirectory() as sound, tempfile.TemporaryDirectory() as broken:
        for name, data in expected.items():
            with open(os.path.join(sound, name), "wb") as f:
                f.write(data)
            with open(os.path.join(broken, name), "wb") as f:
                f.write(breaks[name](data))
        if check(sound, expected):
            failures.append("files as the scripts write them are reported")
        # The kinds and sizes alone, without the comparison with the scripts.
        reported = {line.split(": ", 1)[0] for line in check(broken)}
        for name in expected:
            if os.path.join(broken, name) not in reported:
                failures.append(f"a broken {name} is not reported")
        # A shader of the right size and ends whose comment runs over the end.
        stream = bytearray(expected[SHADER])
        stream[4:8] = struct.pack("<I", 0x7FFFFFFE)
        if shader_problem(bytes(stream)) is None:
            failures.append("a comment running over the end token is not reported")
        # The same image edited by hand: still a sound PNG, but not the script's.
        images = load_script("make-images.py")
        edited = images.IMAGES["help.png"]()
        edited[0][0] = (1, 2, 3, 255)
        with open(os.path.join(sound, "help.png"), "wb") as f:
            f.write(images.png_bytes(edited))
        if check(sound) or not any("help.png: differs" in line for line in check(sound, expected)):
            failures.append("a hand-edited help.png is not told apart")
    for failure in failures:
        print(f"check-resources.py self-check: {failure}")
    return 1 if failures else 0


def main(argv):
    if argv and argv[0] == "--self-check":
        return self_check()
    folder = argv[0] if argv else os.path.join(HERE, "..", "assets", "Resources")
    problems = check(folder, expected_bytes())
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
