#!/usr/bin/env python3
"""check-resources.py [--self-check] [RESOURCES [THEMES]]: checks the
images, the program's icon and the pixel shader in RESOURCES (default:
assets/Resources), and the images that the themes in THEMES (default: the
Themes folder beside RESOURCES) name.

Every PNG is 8-bit RGBA unless said otherwise, and not wholly transparent:

  desktop95-lg.png, desktopMe2k-lg.png, desktopxp-lg.png   32x32
  desktop95-sm.png, desktopMe2k-sm.png, desktopxp-sm.png   16x16
  help.png, start9x.png, startvistaclassic.png             16x16
  startxpclassic.png                                       16x16, 8-bit palette
  nullIcon.png                                             64x64
  startxpblue.png                                          25x20
  startxpbluebutton.png, startxpembeddedbutton.png, startxpgreenbutton.png,
  startxproyalebutton.png, startxpsilverbutton.png, startxpzunebutton.png,
  startnoir.png                                            99x99
  the same names with "scaled" before ".png"               198x180
  startlhaerobutton.png                                    78x84
  startvistabuttontop/bot/lg.png                           60x138
  startvistabuttontop/bot/lgscaled.png                     100x234
  tallowin.ico      an icon of a 32x32 and a 16x16 image of 16 colours
  shader_invert.ps  420 bytes of ps_2_0 bytecode: 0xFFFF0200 first, 0x0000FFFF
                    last, and in between comments and instructions whose
                    lengths add up

Nothing else lies in RESOURCES but README.md. Each file must also be exactly
what its script writes (make-images.py, make-icon.py, make-shader.py), so a
hand edit or a changed script that was not run shows.

In the themes: each image key of the table below names its file (the
theme's own entry, else the one its merged dictionaries give, the last
merged first, else System's, as the program finds it), and every image a
theme names ("../Resources/...") is one of the files above.

Prints one line per problem and exits with 1 when there is one.
--self-check breaks a copy of every file in a temporary folder and fails
unless each break is reported.
"""

import importlib.util
import os
import re
import shutil
import struct
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from image_files import FileProblem, read_ico, read_png  # noqa: E402

# name -> (width, height, PNG colour type: 6 RGBA, 3 palette)
PNGS = {
    "desktop95-lg.png": (32, 32, 6),
    "desktop95-sm.png": (16, 16, 6),
    "desktopMe2k-lg.png": (32, 32, 6),
    "desktopMe2k-sm.png": (16, 16, 6),
    "desktopxp-lg.png": (32, 32, 6),
    "desktopxp-sm.png": (16, 16, 6),
    "help.png": (16, 16, 6),
    "nullIcon.png": (64, 64, 6),
    "start9x.png": (16, 16, 6),
    "startvistaclassic.png": (16, 16, 6),
    "startxpclassic.png": (16, 16, 3),
    "startxpblue.png": (25, 20, 6),
    "startxpbluebutton.png": (99, 99, 6),
    "startxpembeddedbutton.png": (99, 99, 6),
    "startxpgreenbutton.png": (99, 99, 6),
    "startxproyalebutton.png": (99, 99, 6),
    "startxpsilverbutton.png": (99, 99, 6),
    "startxpzunebutton.png": (99, 99, 6),
    "startnoir.png": (99, 99, 6),
    **{f"{name}scaled.png": (198, 180, 6)
       for name in ("startxpbluebutton", "startxpembeddedbutton", "startxpgreenbutton", "startxproyalebutton",
                    "startxpsilverbutton", "startxpzunebutton", "startnoir")},
    "startlhaerobutton.png": (78, 84, 6),
    "startvistabuttontop.png": (60, 138, 6),
    "startvistabuttonbot.png": (60, 138, 6),
    "startvistabuttonlg.png": (60, 138, 6),
    "startvistabuttontopscaled.png": (100, 234, 6),
    "startvistabuttonbotscaled.png": (100, 234, 6),
    "startvistabuttonlgscaled.png": (100, 234, 6),
}
ICON = "tallowin.ico"
SHADER = "shader_invert.ps"
SHADER_SIZE = 420
DOCUMENTATION = "README.md"

# (theme, image key, file) that each theme must give.
THEME_IMAGES = [
    ("System", "StartIconImage", "start9x.png"),
    ("System", "ShowDesktopIconImageLarge", "desktop95-lg.png"),
    ("System", "ShowDesktopIconImageSmall", "desktop95-sm.png"),
    ("System", "HelpIconImage", "help.png"),
    ("Windows 2000", "ShowDesktopIconImageLarge", "desktopMe2k-lg.png"),
    ("Windows 2000", "ShowDesktopIconImageSmall", "desktopMe2k-sm.png"),
    *[(theme, key, f"desktopxp-{size}.png")
      for theme in ("System XP", "Watercolor", "Windows Longhorn Aero", "Windows XP Blue")
      for key, size in (("ShowDesktopIconImageLarge", "lg"), ("ShowDesktopIconImageSmall", "sm"))],
    ("System Vista", "StartIconImage", "startvistaclassic.png"),
    ("System XP", "StartIconImage", "startxpclassic.png"),
    ("Windows XP Blue", "StartIconImage", "startxpblue.png"),
    ("Windows XP Blue", "StartButtonImage", "startxpbluebutton.png"),
    *[(theme, "StartButtonImageScaled", f"{name}scaled.png")
      for theme, name in (("Windows XP Blue", "startxpbluebutton"), ("Windows XP Embedded Style", "startxpembeddedbutton"),
                          ("Windows XP Olive Green", "startxpgreenbutton"), ("Windows XP Royale", "startxproyalebutton"),
                          ("Windows XP Silver", "startxpsilverbutton"), ("Windows XP Zune Style", "startxpzunebutton"),
                          ("Windows XP Royale Noir", "startnoir"))],
    ("Windows XP Embedded Style", "StartButtonImage", "startxpembeddedbutton.png"),
    ("Windows XP Olive Green", "StartButtonImage", "startxpgreenbutton.png"),
    ("Windows XP Royale", "StartButtonImage", "startxproyalebutton.png"),
    ("Windows XP Silver", "StartButtonImage", "startxpsilverbutton.png"),
    ("Windows XP Zune Style", "StartButtonImage", "startxpzunebutton.png"),
    ("Windows XP Royale Noir", "StartButtonImage", "startnoir.png"),
    ("Windows Longhorn Aero", "StartButtonImage", "startlhaerobutton.png"),
    *[("Windows Vista Aero", f"StartButtonImage{key}{scaled}", f"startvistabutton{file}{scaled.lower()}.png")
      for key, file in (("Top", "top"), ("Bottom", "bot"), ("Large", "lg")) for scaled in ("", "Scaled")],
]
PRESENTATION = "http://schemas.microsoft.com/winfx/2006/xaml/presentation"
XAML = "http://schemas.microsoft.com/winfx/2006/xaml"
IMAGE_URI = re.compile(r"\.\./Resources/([^\"{}\s]+)")


def load_script(name):
    spec = importlib.util.spec_from_file_location(name.replace("-", "_"), os.path.join(HERE, name))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def expected_bytes():
    """What the scripts write, by file name."""
    images = load_script("make-images.py")
    out = {name: images.file_bytes(name) for name in images.IMAGES}
    shader = load_script("make-shader.py")
    out[SHADER] = shader.shader_bytes()
    icon = load_script("make-icon.py")
    out[ICON] = icon.icon_bytes()
    return out


def check_png(data, size):
    width, height, colour = size
    got_width, got_height, depth, got_colour, rows = read_png(data)
    kinds = {6: "8-bit RGBA", 3: "8-bit palette"}
    if (depth, got_colour) != (8, colour):
        raise FileProblem(f"bit depth {depth}, colour type {got_colour}: not {kinds[colour]}")
    if (got_width, got_height) != (width, height):
        raise FileProblem(f"{got_width}x{got_height}, not {width}x{height}")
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

    known = [*PNGS, ICON, SHADER]
    for name in known:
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
    try:
        present = sorted(os.listdir(folder))
    except OSError:
        present = []
    for name in present:
        if name not in known and name != DOCUMENTATION:
            report(name, "is no file of the program")
    return problems


class Theme:
    """A theme file's image entries (x:Key -> file name under
    ../Resources/, or the URI when it names another place), the themes it
    merges, and every image it names anywhere."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        root = ET.fromstring(data)
        self.images, self.merged = {}, []
        for entry in root:
            key = entry.get(f"{{{XAML}}}Key")
            if entry.tag == f"{{{PRESENTATION}}}BitmapImage" and key is not None:
                uri = entry.get("UriSource", "")
                match = IMAGE_URI.fullmatch(uri)
                self.images[key] = match.group(1) if match else uri
        for merged in root.iter(f"{{{PRESENTATION}}}ResourceDictionary"):
            if merged is not root and merged.get("Source"):
                self.merged.append(merged.get("Source"))
        self.named = IMAGE_URI.findall(data.decode("utf-8-sig"))


def own_image(theme, key, loaded, seen=()):
    """The file a theme file gives the image key: its own entry, else that
    of the dictionaries it merges, the last merged first; None when none
    does."""
    found = loaded.get(theme)
    if theme in seen or found is None:
        return None
    if key in found.images:
        return found.images[key]
    for source in reversed(found.merged):
        name = source[:-len(".xaml")] if source.endswith(".xaml") else source
        result = own_image(name, key, loaded, (*seen, theme))
        if result is not None:
            return result
    return None


def image_of(theme, key, loaded):
    """The file the program shows for the key in the theme: the theme's own,
    else that of "System", over which every theme is laid."""
    given = own_image(theme, key, loaded)
    return given if given is not None or theme == "System" else own_image("System", key, loaded)


def check_themes(themes_folder, resources):
    """The problems of the themes' images: each key of THEME_IMAGES names its
    file, and every image a theme names is a file of `resources`."""
    problems = []
    loaded = {}
    try:
        names = sorted(n for n in os.listdir(themes_folder) if n.endswith(".xaml"))
    except OSError as error:
        return [f"{themes_folder}: cannot be read ({error.strerror})"]
    for file_name in names:
        path = os.path.join(themes_folder, file_name)
        try:
            loaded[file_name[:-len(".xaml")]] = Theme(path)
        except (OSError, ET.ParseError) as error:
            problems.append(f"{path}: cannot be read ({error})")
    for theme, key, file_name in THEME_IMAGES:
        path = os.path.join(themes_folder, theme + ".xaml")
        if theme not in loaded:
            problems.append(f"{path}: missing")
            continue
        given = image_of(theme, key, loaded)
        if given != file_name:
            problems.append(f"{path}: {key} names {given}, not {file_name}")
    for theme, found in sorted(loaded.items()):
        for file_name in found.named:
            if file_name not in resources:
                problems.append(f"{os.path.join(themes_folder, theme + '.xaml')}: "
                                f"names ../Resources/{file_name}, which is no file of the program")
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

    def resized(name):
        width, height, colour = PNGS[name]
        return lambda d: png_of_rows(width - 1, height, 6, [opaque(width - 1)] * height)

    breaks = {name: resized(name) for name in PNGS}
    breaks.update({
        # A changed width whose chunk CRC no longer fits.
        "desktop95-lg.png": lambda d: d[:16] + struct.pack(">I", 31) + d[20:],
        # Sound chunks, but a row short of the height.
        "desktop95-sm.png": lambda d: png_of_rows(16, 16, 6, [opaque(16)] * 15),
        # A sound PNG without alpha (colour type 2).
        "start9x.png": lambda d: png_of_rows(16, 16, 2, [b"\0" + b"\0\0\0" * 16] * 16),
        # A sound RGBA PNG with nothing visible.
        "nullIcon.png": lambda d: png_of_rows(64, 64, 6, [b"\0" * 257] * 64),
        # The palette picture written as RGBA.
        "startxpclassic.png": lambda d: png_of_rows(16, 16, 6, [opaque(16)] * 16),
        # A sound RGBA picture where a palette one belongs is above; here a
        # palette picture where an RGBA one belongs.
        "startxpblue.png": lambda d: load_script("make-images.py").palette_png_bytes([[(0, 0, 0, 255)] * 25] * 20),
        # The first image's directory entry says 48 pixels wide.
        ICON: lambda d: d[:6] + bytes([48]) + d[7:],
        # The end token is gone.
        SHADER: lambda d: d[:-4] + struct.pack("<I", 0x0000FFFE),
    })
    failures = []
    themes_source = os.path.join(HERE, "..", "assets", "Themes")
    with tempfile.TemporaryDirectory() as sound, tempfile.TemporaryDirectory() as broken, \
            tempfile.TemporaryDirectory() as themes:
        for name, data in expected.items():
            with open(os.path.join(sound, name), "wb") as f:
                f.write(data)
            with open(os.path.join(broken, name), "wb") as f:
                f.write(breaks[name](data))
        if check(sound, expected):
            failures.append("files as the scripts write them are reported: " + "; ".join(check(sound, expected)))
        # The kinds and sizes alone, without the comparison with the scripts.
        reported = {line.split(": ", 1)[0] for line in check(broken)}
        for name in expected:
            if os.path.join(broken, name) not in reported:
                failures.append(f"a broken {name} is not reported")
        # A file the program does not know.
        with open(os.path.join(broken, "stray.png"), "wb") as f:
            f.write(expected["help.png"])
        if not any("stray.png: is no file" in line for line in check(broken)):
            failures.append("a stray file is not reported")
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

        # The themes: sound as they are, then each break on its own.
        for name in os.listdir(themes_source):
            if name.endswith(".xaml"):
                shutil.copyfile(os.path.join(themes_source, name), os.path.join(themes, name))
        resources = set(expected)
        if check_themes(themes, resources):
            failures.append("the themes are reported: " + "; ".join(check_themes(themes, resources)))
        theme_breaks = [
            ("another theme's button", "Windows XP Royale.xaml", "startxproyalebutton.png", "startnoir.png",
             "StartButtonImage names startnoir.png, not startxproyalebutton.png"),
            ("a key that is missing and not merged", "Windows 2000.xaml", 'x:Key="ShowDesktopIconImageLarge"',
             'x:Key="ShowDesktopIconImageLargeX"', "ShowDesktopIconImageLarge names desktop95-lg.png"),
            ("an image that is not there", "Watercolor.xaml", "desktopxp-sm.png", "desktopxp-xs.png",
             "names ../Resources/desktopxp-xs.png, which is no file"),
        ]
        for what, file_name, old, new, message in theme_breaks:
            path = os.path.join(themes, file_name)
            with open(path, encoding="utf-8-sig") as f:
                original = f.read()
            if old not in original:
                failures.append(f"{what}: the edit did not apply")
                continue
            with open(path, "w", encoding="utf-8") as f:
                f.write(original.replace(old, new))
            if not any(message in line for line in check_themes(themes, resources)):
                failures.append(f"{what} is not reported")
            with open(path, "w", encoding="utf-8") as f:
                f.write(original)
    for failure in failures:
        print(f"check-resources.py self-check: {failure}")
    return 1 if failures else 0


def main(argv):
    if argv and argv[0] == "--self-check":
        return self_check()
    folder = argv[0] if argv else os.path.join(HERE, "..", "assets", "Resources")
    themes = argv[1] if len(argv) > 1 else os.path.join(folder, "..", "Themes")
    problems = check(folder, expected_bytes()) + check_themes(themes, set([*PNGS, ICON, SHADER]))
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
