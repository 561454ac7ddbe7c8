#!/usr/bin/env python3
"""check-selftest.py BUILD_DIR | --self-check

Runs the program's self-tests under Wine against BUILD_DIR/bin/Tallowix.exe,
each run in a throw-away data folder, and checks what they wrote: the file
names, each picture's size (a bar's picture is its tree's root size at 96
DPI), each report's lines, the settings file against the one before, and
that nothing was left in the temporary folder, nor in the host's trash,
where Wine puts the shortcut the features run unpins (and its Recycle Bin
cannot delete it again). A failure names the scenario and the line; after
a first failure every scenario runs once more, and only a failure that
comes again fails the check. Run it
with the Wine environment of scripts/with-wine.sh (the test command does).

--self-check runs the checks on made-up folders: a good one passes and
each broken one fails with its scenario named.
"""

import ctypes
import ctypes.util
import json
import math
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import urllib.parse


class Failure(Exception):
    pass


def fail(scenario, what):
    raise Failure(f"{scenario}: {what}")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if len(head) < 24 or head[1:4] != b"PNG":
        return None
    return struct.unpack(">II", head[16:24])


ROOT_BOUNDS = re.compile(r"^\S+ bounds=\(([-0-9.e]+),([-0-9.e]+) ([0-9.e]+)x([0-9.e]+)\)")


def root_pixel_size(dump_path, scale=1.0):
    with open(dump_path, encoding="utf-8") as f:
        first = f.readline()
    m = ROOT_BOUNDS.match(first)
    if not m:
        return None
    return (math.ceil(float(m.group(3)) * scale - 1e-9), math.ceil(float(m.group(4)) * scale - 1e-9))


def read_lines(scenario, path):
    if not os.path.isfile(path):
        fail(scenario, f"no report {os.path.basename(path)}")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    return text.split("\n") if text else []


def check_lines(scenario, lines, patterns):
    """Each line must match its pattern, in order, and there must be as many."""
    for i, pattern in enumerate(patterns):
        if i >= len(lines):
            fail(scenario, f"line {i + 1} missing (expected /{pattern}/)")
        if not re.fullmatch(pattern, lines[i]):
            fail(scenario, f"line {i + 1} {lines[i]!r} does not match /{pattern}/")
    if len(lines) > len(patterns):
        fail(scenario, f"line {len(patterns) + 1} {lines[len(patterns)]!r} is one too many")


def check_snapshot(folder, name="r"):
    """A snapshot run alone: exactly <name>-<i>.png and .txt per bar."""
    scenario = "snapshot"
    names = sorted(os.listdir(folder))
    bars = sorted({m.group(1) for n in names for m in [re.fullmatch(re.escape(name) + r"-(\d+)\.(png|txt)", n)] if m})
    if not bars:
        fail(scenario, "no bar was captured")
    expected = sorted(f"{name}-{i}.{ext}" for i in bars for ext in ("png", "txt"))
    if names != expected:
        fail(scenario, f"files {names}, expected {expected}")
    for i in bars:
        png = png_size(os.path.join(folder, f"{name}-{i}.png"))
        root = root_pixel_size(os.path.join(folder, f"{name}-{i}.txt"))
        if png is None:
            fail(scenario, f"{name}-{i}.png is no PNG")
        if root is None:
            fail(scenario, f"{name}-{i}.txt line 1 names no root with its bounds")
        if png != root:
            fail(scenario, f"{name}-{i}.png is {png[0]}x{png[1]}, its bar {root[0]}x{root[1]}")


CASE = r": button width [0-9.e+-]+, \d+ buttons: .*"


def check_grouping(folder, name="r"):
    scenario = "grouping"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-grp-report.txt"))
    patterns = ["always" + CASE]
    if len(lines) > 1 and lines[1] == "no group button":
        patterns.append("no group button")
    patterns += [r"list: \d+ popup\(s\)", r"menu: \d+ popup\(s\)", "icons-always" + CASE, "icons-never" + CASE,
                 "whenfull" + CASE]
    check_lines(scenario, lines, patterns)
    never = lines[patterns.index("icons-never" + CASE)]
    if "[group] " in never:
        fail(scenario, f"line {patterns.index('icons-never' + CASE) + 1} shows a group with grouping off")
    bar = png_size(os.path.join(folder, f"{name}-0.png"))
    for label in ("always", "icons-always", "icons-never", "whenfull"):
        png_path = os.path.join(folder, f"{name}-grp-{label}.png")
        if not os.path.isfile(png_path):
            fail(scenario, f"no picture {name}-grp-{label}.png")
        if bar and png_size(png_path) != bar:
            fail(scenario, f"{name}-grp-{label}.png is {png_size(png_path)}, the bar {bar}")


PROBE = r"Win\+1 (free|taken \(0x[0-9a-f]+\))"


def check_bugs(folder, name="r"):
    scenario = "bugs"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-bugs.txt"))
    check_lines(scenario, lines, ["before: " + PROBE, "Tallowin hotkeys on: " + PROBE,
                                  "Tallowin hotkeys off: " + PROBE])


# --- the properties walk and the interaction check ---


def check_properties(folder, name="r"):
    """The properties window tab by tab and the notification-area window,
    each picture the size its dump gives the window; no diagnostics."""
    scenario = "properties"
    for label in [f"props-{k}" for k in range(4)] + ["notify"]:
        png_path = os.path.join(folder, f"{name}-{label}.png")
        dump_path = os.path.join(folder, f"{name}-{label}.txt")
        if not os.path.isfile(png_path) or not os.path.isfile(dump_path):
            fail(scenario, f"no picture and dump {name}-{label}")
        png = png_size(png_path)
        root = root_pixel_size(dump_path)
        if root is None:
            fail(scenario, f"{name}-{label}.txt line 1 names no root with its bounds")
        if png != root:
            fail(scenario, f"{name}-{label}.png is {png}, its window {root[0]}x{root[1]}")
    diag = os.path.join(folder, f"{name}-props-diag.txt")
    if not os.path.isfile(diag):
        fail(scenario, f"no {name}-props-diag.txt")
    lines = read_lines(scenario, diag)
    if lines:
        fail(scenario, f"{name}-props-diag.txt line 1 {lines[0]!r}: a diagnostic")


# The lines of a good run from the settings of `run_checks` (the lock off,
# the icons inverted when the theme needs it, the clock format "HH:mm" not
# in use, the scale 1).
INTERACT_LINES = [
    "start: focused=none lock=false",
    "after click: lock=true focused=CheckBox#cbLockTaskbar",
    "after second click: lock=false",
    "after space: lock=true",
    "after second space: lock=false",
    r"tab 1: focused=CheckBox#cbAutoHide",
    r"tab 2: focused=CheckBox#cbAutoHideTransparent",
    r"alt\+g: focused=CheckBox#cbAutoHideTransparent cues=true",
    "invert before: WhenNeededByTheme index=0",
    r"tab shown: combo width=[1-9]\d*\.\d",
    "drop-down open=true",
    "toggle checked=true pressed=false popup open=true",
    "items=3",
    r"item host=true bounds=Rect \{ x: [0-9.]+, y: [0-9.]+, width: [1-9][0-9.]*, height: [1-9][0-9.]* \}"
    r" root=\S+ hit=Some\(\S+\)",
    "after pick: open=false index=2 setting=Never",
    "after up: setting=Always",
    "override format=true",
    r'clock format="HH:mmX" focused=TextBox',
    r'after backspace: clock format="HH:mm"',
    r"scale after right=1\.1",
    "scale after left=1",
    r"scale after drag=1\.\d+",
    r"tab after right arrow on header=Some\(1\) focused=TabItem",
]


def check_interact(folder, name="r"):
    scenario = "interact"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-interact.txt"))
    check_lines(scenario, lines, INTERACT_LINES)


# --- the combo-box and menu-click scenarios ---

def check_combo(folder, name="r"):
    """The language list clicked open and its second entry ("English")
    taken: the run starts on another language."""
    scenario = "combo"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-combo.txt"))
    check_lines(scenario, lines, [r'Language before: "(?!English")[^"]*"', r"open popups: [1-9]\d*",
                                  r'Language after: "English"', r"drop-down still open: false"])


def check_menuclick(folder, name="r", real=False):
    """The bar's menu opened and its Lock item clicked: the setting flipped
    and no menu stayed open."""
    scenario = "menuclick real" if real else "menuclick"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-menuclick.txt"))
    patterns = [r"LockTaskbar before: (true|false)"]
    if real:
        patterns.append(r"real input: right-click at -?\d+,-?\d+")
    patterns += [r"open popups: [1-9]\d*", r"menu window \(-?\d+, -?\d+, -?\d+, -?\d+\), item at \d+,\d+",
                 r"still running", r"LockTaskbar after: (true|false)", r"menus still open: false"]
    check_lines(scenario, lines, patterns)
    before, after = lines[0].rsplit(" ", 1)[1], lines[-2].rsplit(" ", 1)[1]
    if before == after:
        fail(scenario, f"line {len(lines) - 1} {lines[-2]!r}: the click did not reach the Lock item")


# --- usability -----------------------------------------------------------

USE_FOCUS = r'(Some\("(Tasks|Tray) \d+/\d+ focused (true|false)"\)|None)'
USE_POPUP_LINES = 3  # the popup counts of the menu, calendar and folder menu: counted, not written
USE_PICTURES = ("grp-keys-focus", "grp-keys-tray", "grp-folder-bar")
USE_MENU_SIDE = 16  # the folder menu holds at least a row, a separator and "Open Folder"


def check_usability(folder, name="r"):
    scenario = "usability"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-use-report.txt"))
    # Every line is written with its line feed.
    if lines and lines[-1] != "":
        fail(scenario, f"line {len(lines)} {lines[-1]!r} has no line feed")
    lines = lines[:-1]
    recent = sum(1 for line in lines if line.startswith("recent: "))
    patterns = [r"keys: Win\+T -> " + USE_FOCUS, r"keys: Right -> " + USE_FOCUS, r"keys: End -> " + USE_FOCUS,
                r"keys: Menu key -> mode " + USE_FOCUS + r", menu open (true|false)",
                r"keys: Win\+B -> " + USE_FOCUS, r"keys: Down -> " + USE_FOCUS, r"keys: Esc -> None",
                # The second zone is the tooltip's second line.
                r'clock: tooltip text ".+\\n.+"', r"clock: calendar open true", r"clock: calendar closed true",
                r'folder: button "Visible", label Some\("tallowin-folder-test-\d+[^"]*"\), width [1-9]\d*']
    patterns += [r'recent: ".*": (Visible|Collapsed) \d+ items'] * max(recent, 1)
    patterns += [r"desktops: Ctrl\+Win\+Left on the first desktop switched false \(current 1\)",
                 r"desktops: Character Map moved to desktop Some\(2\), hidden (true|false)",
                 # Shown again with ShowWindowAsync: the window may not show yet.
                 r"desktops: after Show All Windows: Character Map on Some\(1\), visible (true|false), "
                 r"counts \[[1-9]\d*(, 0)*\]",
                 r'find: "time zones" shows tab Some\("\d+"\)',
                 r"done \(\d+ lines before\)"]
    check_lines(scenario, lines, patterns)
    done = int(re.search(r"\d+", lines[-1]).group(0))
    if done != len(lines) - 1 + USE_POPUP_LINES:
        fail(scenario, f"line {len(lines)} counts {done} lines before, the report holds {len(lines) - 1} "
                       f"and {USE_POPUP_LINES} popup counts")
    bar = png_size(os.path.join(folder, f"{name}-0.png"))
    for label in USE_PICTURES:
        path = os.path.join(folder, f"{name}-{label}.png")
        if not os.path.isfile(path):
            fail(scenario, f"no picture {name}-{label}.png")
        if bar and png_size(path) != bar:
            fail(scenario, f"{name}-{label}.png is {png_size(path)}, the bar {bar}")
    def picture(file):
        path = os.path.join(folder, file)
        return png_size(path) if os.path.isfile(path) else None

    if picture(f"{name}-grp-calendar-0.png") is None:
        fail(scenario, f"no picture {name}-grp-calendar-0.png")
    # The folder menu's picture is its window as the dump gives it, and a
    # window that shows its entries: a menu that laid nothing out is 1x1.
    menu_dump = os.path.join(folder, f"{name}-grp-folder-menu-0.txt")
    menu = root_pixel_size(menu_dump) if os.path.isfile(menu_dump) else None
    check_popup_files(scenario, folder, name, "folder-menu", 1, [menu] if menu else None)
    if menu is None:
        fail(scenario, f"{name}-grp-folder-menu-0.txt line 1 names no root with its bounds")
    if min(menu) < USE_MENU_SIDE:
        fail(scenario, f"{name}-grp-folder-menu-0.png is {menu[0]}x{menu[1]}, too small to show the menu's entries")
    props = os.path.join(folder, f"{name}-use-props.txt")
    if picture(f"{name}-use-props.png") is None or not os.path.isfile(props):
        fail(scenario, f"no picture or tree {name}-use-props")
    with open(props, encoding="utf-8") as f:
        if not f.readline().startswith("Tallowin.PropertiesWindow"):
            fail(scenario, f"{name}-use-props.txt line 1 is no properties window")


def check_settings_kept(scenario, before, after):
    for key, value in before.items():
        if after.get(key) != value:
            fail(scenario, f"setting {key} is {after.get(key)!r} after the run, {value!r} before")


# --- features and input-language scenarios ------------------------------

FEATURE_LINES = [
    "pin: menu before: _Pin to Quick Launch",
    r"pin: created .+\\tallowin-ql-test-\d+\\[^\\]+\.lnk \(exists true\)",
    "pin: found pinned: true",
    "pin: menu after: Un_pin from Quick Launch",
    "pin: unpin ok: true, file gone: true",
    "pin: files left in folder: 0",
    r"tray: (no icon|menu opened: (true|false))",
    r"traymenu: (\d+) popup\(s\)",
    r"search: [1-9]\d* windows listed at first",
    r'search: typed character, lists \["Character Map"(, "Character Map")*\]',
    r'search: foreground after Enter: "Character Map"; search window still open: false',
]


def check_popup_files(scenario, folder, name, step, count, sizes=None):
    """<name>-grp-<step>-<i>.png and .txt for each popup i; a PNG the size given for it."""
    for i in range(count):
        png_path = os.path.join(folder, f"{name}-grp-{step}-{i}.png")
        if not os.path.isfile(os.path.join(folder, f"{name}-grp-{step}-{i}.txt")):
            fail(scenario, f"no tree {name}-grp-{step}-{i}.txt")
        size = png_size(png_path) if os.path.isfile(png_path) else None
        if size is None:
            fail(scenario, f"no picture {name}-grp-{step}-{i}.png")
        if sizes and size != sizes[i]:
            fail(scenario, f"{name}-grp-{step}-{i}.png is {size[0]}x{size[1]}, its popup {sizes[i][0]}x{sizes[i][1]}")


def check_features(folder, name="r"):
    scenario = "features"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-feat-report.txt"))
    check_lines(scenario, lines, FEATURE_LINES)
    popups = int(re.fullmatch(FEATURE_LINES[7], lines[7]).group(1))
    if lines[6] == "tray: menu opened: true" and popups == 0:
        fail(scenario, "line 8 counts no popup while line 7 opened the tray menu")
    check_popup_files(scenario, folder, name, "traymenu", popups)
    search = os.path.join(folder, f"{name}-feat-search.png")
    if not os.path.isfile(search) or png_size(search) is None:
        fail(scenario, f"no picture {name}-feat-search.png")


POPUP_LINE = r"popup (\d+) x (\d+) \((\S+)\)"


def check_language(folder, name="r"):
    scenario = "language"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-lang-report.txt"))
    count = len(lines) - 2
    if count < 1:
        fail(scenario, f"{len(lines)} lines: no popup was open with the layout menu")
    check_lines(scenario, lines, [r'button text: "[^"\\]*"'] + [POPUP_LINE] * count + [rf"lang: {count} popup\(s\)"])
    popups = [re.fullmatch(POPUP_LINE, line) for line in lines[1:-1]]
    if not any(m.group(3) == "ContextMenu" for m in popups):
        fail(scenario, "no line names the layout menu (ContextMenu)")
    check_popup_files(scenario, folder, name, "lang", count, [(int(m.group(1)), int(m.group(2))) for m in popups])


# --- running the program ------------------------------------------------


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True, text=True).stdout.strip()


def wine_temp_folder():
    out = subprocess.run(["wine", "cmd", "/c", "echo", "%TEMP%"], capture_output=True, text=True).stdout.strip()
    unix = subprocess.run(["winepath", "-u", out], capture_output=True, text=True).stdout.strip()
    return unix if unix and os.path.isdir(unix) else None


class CharacterMaps:
    """Stand-in Character Map windows (tests/bin/charmap.exe) open for a run;
    closed again when the block ends."""

    def __init__(self, build, work, count):
        self.exe = os.path.join(build, "tests", "bin", "charmap.exe")
        self.work = work
        self.count = count
        self.processes = []

    def __enter__(self):
        os.makedirs(self.work, exist_ok=True)
        env = dict(os.environ, WINEDEBUG="-all")
        for i in range(self.count):
            report = os.path.join(self.work, f"charmap-{i}.txt")
            self.processes.append(subprocess.Popen(
                ["wine", self.exe, "--title", "Character Map", "--class", "TallowixCharMap", "--report",
                 windows_path(report)], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            # The helper writes its report once its window exists.
            for _ in range(600):
                if os.path.isfile(report) and os.path.getsize(report) > 0:
                    break
                time.sleep(0.1)
            else:
                fail("charmap", f"stand-in {i} showed no window within 60 s")
        return self

    def __exit__(self, *exc):
        for p in self.processes:
            p.kill()
        for p in self.processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        return False


def warp_pointer(x=None, y=None):
    """Moves the X display's pointer, by default to the middle of the top
    edge: a pointer left over the bar by earlier programs on the display
    would open a button's tooltip, and a snapshot rightly saves an open
    tooltip as a popup. Does nothing without a display or libX11."""
    name = os.environ.get("DISPLAY")
    if not name:
        return False
    try:
        x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    except OSError:
        return False
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultScreen.argtypes = [ctypes.c_void_p]
    x11.XRootWindow.restype = ctypes.c_ulong
    x11.XRootWindow.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(name.encode())
    if not display:
        return False
    screen = x11.XDefaultScreen(display)
    if x is None:
        x, y = x11.XDisplayWidth(display, screen) // 2, 10
    x11.XWarpPointer(display, 0, x11.XRootWindow(display, screen), 0, 0, 0, 0, x, y)
    x11.XSync(display, 0)
    x11.XCloseDisplay(display)
    return True


def run_program(build, work, settings, seconds, variables):
    data = os.path.join(work, "data")
    out = os.path.join(work, "out")
    os.makedirs(data)
    os.makedirs(out)
    with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
        json.dump(settings, f)
    env = dict(os.environ)
    for key in [k for k in env if k.startswith("TALLOWIN_TEST_")]:
        del env[key]
    env.update(variables)
    # Wine passes the Unix environment on to the program.
    env["WINEDEBUG"] = "-all"
    command = ["wine", os.path.join(build, "bin", "Tallowix.exe"), "--data-dir", windows_path(data),
               "--snapshot", windows_path(os.path.join(out, "r")), "--exit-after", str(seconds)]
    warp_pointer()
    done = subprocess.run(command, env=env, capture_output=True, timeout=seconds + 120)
    return done.returncode, data, out


# --- the host's trash -----------------------------------------------------
# Under Wine a file sent to the Recycle Bin lands in the Unix user's trash:
# the file as files/<name> and info/<name>.trashinfo, whose "Path=" line
# holds the Unix path it came from (%-escaped). The features run unpins its
# own shortcut from a folder it made in the temporary folder,
# "tallowin-ql-test-<pid>", and its Recycle Bin deletes no single item, so
# the check takes the run's own entries back out: the new ones whose path
# lies inside that folder, and nothing else.

RUN_FOLDER = re.compile(r"tallowin-ql-test-\d+")
SHORTCUT_DELETED = re.compile(r"SelfTest: Deleted (.+) from the Recycle Bin\r?$", re.M)
SHORTCUT_LEFT = re.compile(r"SelfTest: (.+) left in the Recycle Bin: ", re.M)


def trash_folder(env):
    """The host's trash folder: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash."""
    data = env.get("XDG_DATA_HOME", "")
    if not os.path.isabs(data):
        data = os.path.join(env.get("HOME") or os.path.expanduser("~"), ".local", "share")
    return os.path.join(data, "Trash")


def trash_entries(trash):
    """The names of the trash's entries (their info files without ".trashinfo")."""
    try:
        names = os.listdir(os.path.join(trash, "info"))
    except FileNotFoundError:
        return set()
    return {n[:-len(".trashinfo")] for n in names if n.endswith(".trashinfo") and len(n) > len(".trashinfo")}


def trashed_from(trash, entry):
    """The Unix path an entry came from; None when its info file is no
    plain file (a link is not read through) or holds no absolute path."""
    info = os.path.join(trash, "info", entry + ".trashinfo")
    try:
        if not stat.S_ISREG(os.lstat(info).st_mode):
            return None
        with open(info, "rb") as f:
            text = f.read()
    except OSError:
        return None
    for line in text.split(b"\n"):
        if line.startswith(b"Path="):
            path = os.fsdecode(urllib.parse.unquote_to_bytes(line[5:].rstrip(b"\r")))
            return path if os.path.isabs(path) else None
    return None


def lies_inside(path, folder):
    path, folder = os.path.normpath(path), os.path.normpath(folder)
    return path != folder and os.path.commonpath([path, folder]) == folder


def remove_trash_entry(trash, entry):
    """Removes the entry's item and then its info file, never through a link:
    a link is removed itself, a folder without following the links in it."""
    item = os.path.join(trash, "files", entry)
    try:
        mode = os.lstat(item).st_mode
    except FileNotFoundError:
        mode = None
    if mode is not None and stat.S_ISDIR(mode):
        shutil.rmtree(item)
    elif mode is not None:
        os.unlink(item)
    os.unlink(os.path.join(trash, "info", entry + ".trashinfo"))


def take_back_from_trash(scenario, trash, before, run_folders, log):
    """Removes the entries made since `before` whose path lies inside one
    of `run_folders` (the run's own folder, as Unix paths). Then, by the
    program's log: when it deleted its shortcut from the Recycle Bin there
    must have been none; when it says the shortcut was left there, at most
    that one. Returns the paths taken back."""
    own = {}
    for entry in sorted(trash_entries(trash) - before):
        path = trashed_from(trash, entry)
        if path and any(lies_inside(path, folder) for folder in run_folders):
            own[entry] = path
    for entry in own:
        remove_trash_entry(trash, entry)
    taken = sorted(own.values())
    deleted, left = SHORTCUT_DELETED.search(log), SHORTCUT_LEFT.search(log)
    if deleted and taken:
        fail(scenario, f"the log says {deleted.group(1)} was deleted from the Recycle Bin, the trash held {taken}")
    if left:
        name = re.split(r"[\\/]", left.group(1))[-1]
        expected = {os.path.normpath(os.path.join(folder, name)) for folder in run_folders}
        if len(taken) > 1 or any(os.path.normpath(path) not in expected for path in taken):
            fail(scenario, f"the trash held {taken} from the run, expected at most its {name}")
    if not deleted and not left:
        fail(scenario, "the log says nothing of the unpinned shortcut and the Recycle Bin")
    return taken


def program_log(data):
    logs = os.path.join(data, "Logs")
    names = sorted(n for n in os.listdir(logs) if n.endswith(".log")) if os.path.isdir(logs) else []
    text = ""
    for name in names:
        with open(os.path.join(logs, name), encoding="utf-8", errors="replace") as f:
            text += f.read()
    return text


def wine_unix_path(windows):
    """The Unix path Wine gives a Windows path; None when it gives none."""
    try:
        done = subprocess.run(["winepath", "-u", windows], capture_output=True, text=True)
    except OSError:
        return None
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else None


def run_folders_of(scenario, log, temp, to_unix=wine_unix_path):
    """The run's own folder as Unix paths, from the shortcut its log names
    (a Windows path): as Wine gives the folder, and inside the temporary
    folder. Only a "tallowin-ql-test-<pid>" folder counts."""
    m = SHORTCUT_DELETED.search(log) or SHORTCUT_LEFT.search(log)
    if not m:
        fail(scenario, "the log names no unpinned shortcut")
    windows_folder = m.group(1).rsplit("\\", 1)[0]
    name = windows_folder.rsplit("\\", 1)[-1]
    if not RUN_FOLDER.fullmatch(name):
        fail(scenario, f"the shortcut {m.group(1)} is not in a folder of the run's own")
    folders = set()
    unix = to_unix(windows_folder)
    if unix and os.path.basename(unix) == name:
        folders.add(unix)
    if temp:
        folders.add(os.path.join(temp, name))
    return folders


# The scenario starts 14 s after the bar opens and walks 7.5 s of waits;
# its steps' own work brought its end to about 27.5 s under Wine.
USABILITY_SECONDS = 34


# --- virtual desktops (TALLOWIN_TEST_DESKTOPS) ----------------------------

VD_HANDLE = r"0x[0-9a-f]+"
VD_ITEM = VD_HANDLE + r" desktop (Some\(\d\)|None) visible (true|false)"


def vd_state(label, active, current, desktops=None, first=None):
    """A state line of the desktops scenario. `desktops` is how many counts
    it lists (any number when None); `first` is (desktop, visible) of the
    first Character Map window as regexes (any windows when None)."""
    counts = r"\d+(, \d+)*" if desktops is None else ", ".join([r"\d+"] * desktops)
    head = re.escape(label) + rf": active {active} current {current} counts \[{counts}\] buttons \d+ \| "
    if first is None:
        return head + rf"({VD_ITEM}(; {VD_ITEM})*)?"
    return head + rf"{VD_HANDLE} desktop {first[0]} visible {first[1]}(; {VD_ITEM})*"


def check_vd_picture(scenario, folder, name, label):
    path = os.path.join(folder, f"{name}-vd-{label}.png")
    if not os.path.isfile(path):
        fail(scenario, f"no picture {name}-vd-{label}.png")
    # A crash run ends before its snapshot: no bar picture to compare with.
    bar_path = os.path.join(folder, f"{name}-0.png")
    bar = png_size(bar_path) if os.path.isfile(bar_path) else None
    if png_size(path) is None or (bar and png_size(path) != bar):
        fail(scenario, f"{name}-vd-{label}.png is {png_size(path)}, the bar {bar}")


def check_desktops(folder, name="r"):
    """The main run with a Character Map window open: the move and the
    switch refused while the journal fails, then the window hidden on
    desktop 2 and shown there."""
    scenario = "desktops"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-vd-report.txt"))
    on_1, hidden_2, shown_2 = (r"Some\(1\)", "true"), (r"Some\(2\)", "false"), (r"Some\(2\)", "true")
    check_lines(scenario, lines, [
        vd_state("before", "(true|false)", r"\d"),
        vd_state("enabled", "true", "1", 3, on_1),
        vd_state("journal failing, after a move to desktop 2", "true", "1", 3, on_1),
        vd_state("journal failing, after a switch to desktop 2", "true", "1", 3, on_1),
        vd_state("moved first to desktop 2", "true", "1", 3, hidden_2),
        vd_state("switched to desktop 2", "true", "2", 3, shown_2),
        r"vdmenu: \d+ popup\(s\)|no task button",
        vd_state("back on desktop 1", "true", "1", 3, hidden_2),
        r'desktops\.txt: (Some\(".*"\)|None)',
        vd_state("disabled", "false", "1", 3, (r"(Some\(\d\)|None)", "true")),
    ])
    for label in ("on", "desktop2"):
        check_vd_picture(scenario, folder, name, label)


def check_desktops_hidden(folder, name="r"):
    """A hidden-window run ("hide" or "crash"): the bar's picture with the
    hidden program's buttons as icons only."""
    check_vd_picture("desktops hide", folder, name, "iconprog")


def charmap_window(maps, i):
    """The window handle a stand-in Character Map reported."""
    with open(os.path.join(maps.work, f"charmap-{i}.txt"), encoding="utf-8") as f:
        for line in f:
            if line.startswith("hwnd="):
                return line.strip()[5:]
    fail("charmap", f"stand-in {i} reported no window")


QUERY_VISIBLE = 0x8000 + 10  # tests/helpers/screen_window.h


def window_visible(build, work, hwnd):
    """Asks the stand-in's window whether it is visible."""
    report = os.path.join(work, "visible.txt")
    sender = os.path.join(build, "tests", "bin", "message_sender.exe")
    subprocess.run(["wine", sender, "--report", windows_path(report), "--send", hwnd, str(QUERY_VISIBLE), "0", "0"],
                   env=dict(os.environ, WINEDEBUG="-all"), capture_output=True, timeout=120)
    with open(report, encoding="utf-8") as f:
        return "sent0=1\n" in f.read()


def run_desktops(build, work, base, temp):
    """The main, "hide" and "crash" runs, each with one stand-in Character
    Map window: its report lines and pictures, the window visible after
    the run, the handle file of a hidden-window run, the settings kept."""
    kept = {"EnableVirtualDesktops": False, "VirtualDesktopCount": 4, "IconOnlyPrograms": [], "DesktopRules": []}
    for value, seconds in (("main", 25), ("hide", 12), ("crash", 30)):
        scenario = "desktops" if value == "main" else f"desktops {value}"
        folder = os.path.join(work, f"desktops-{value}")
        with CharacterMaps(build, folder + "-charmap", 1) as maps:
            hwnd = charmap_window(maps, 0)
            # A crash dump takes Wine minutes to write: the crash run saves none.
            quick = {"SaveCrashReports": False} if value == "crash" else {}
            code, data, out = run_program(build, folder, {**base, **kept, **quick}, seconds,
                                          {"TALLOWIN_TEST_DESKTOPS": value})
            if value == "crash" and code == 0:
                fail(scenario, "the run ended without its crash")
            if value != "crash" and code != 0:
                fail(scenario, f"exit code {code}")
            if not window_visible(build, folder, hwnd):
                fail(scenario, f"the Character Map window {hwnd} is left hidden")
        if value == "main":
            check_desktops(out)
        else:
            check_desktops_hidden(out)
            handle_file = os.path.join(temp, "tallowin-hidden-test.txt") if temp else None
            if handle_file:
                if not os.path.isfile(handle_file):
                    fail(scenario, "no tallowin-hidden-test.txt in the temporary folder")
                with open(handle_file, encoding="utf-8") as f:
                    written = f.read()
                os.remove(handle_file)
                if written != str(int(hwnd, 16)):
                    fail(scenario, f"tallowin-hidden-test.txt holds {written!r}, the window is {hwnd}")
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept(scenario, kept, json.load(f))


def good_desktops(folder):
    good_folder(folder)
    first, second = "0x10050", "0x10060"
    lines = [
        f"before: active false current 1 counts [0, 0, 0, 0] buttons 2 | {first} desktop None visible true; "
        f"{second} desktop None visible true",
        f"enabled: active true current 1 counts [2, 0, 0] buttons 2 | {first} desktop Some(1) visible true; "
        f"{second} desktop Some(1) visible true",
        f"journal failing, after a move to desktop 2: active true current 1 counts [2, 0, 0] buttons 2 | "
        f"{first} desktop Some(1) visible true; {second} desktop Some(1) visible true",
        f"journal failing, after a switch to desktop 2: active true current 1 counts [2, 0, 0] buttons 2 | "
        f"{first} desktop Some(1) visible true; {second} desktop Some(1) visible true",
        f"moved first to desktop 2: active true current 1 counts [1, 1, 0] buttons 1 | "
        f"{first} desktop Some(2) visible false; {second} desktop Some(1) visible true",
        f"switched to desktop 2: active true current 2 counts [1, 1, 0] buttons 1 | "
        f"{first} desktop Some(2) visible true; {second} desktop Some(1) visible false",
        "vdmenu: 1 popup(s)",
        f"back on desktop 1: active true current 1 counts [1, 1, 0] buttons 1 | "
        f"{first} desktop Some(2) visible false; {second} desktop Some(1) visible true",
        'desktops.txt: Some("1\\tc:\\\\charmap.exe\\tCharacter Map\\r\\n0\\tc:\\\\charmap.exe\\tCharacter Map")',
        f"disabled: active false current 1 counts [0, 0, 0] buttons 2 | {first} desktop None visible true; "
        f"{second} desktop None visible true",
    ]
    write(os.path.join(folder, "r-vd-report.txt"), "\n".join(lines))
    for label in ("on", "desktop2", "iconprog"):
        write(os.path.join(folder, f"r-vd-{label}.png"), fake_png(1280, 30))


def vd_report_with(folder, index, line):
    path = os.path.join(folder, "r-vd-report.txt")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    lines[index] = line
    write(path, "\n".join(lines))


DESKTOPS_BREAKAGES = [
    # The move went through although the journal could not be written.
    (check_desktops, "desktops", "line 3", lambda f: vd_report_with(
        f, 2, "journal failing, after a move to desktop 2: active true current 1 counts [1, 1, 0] buttons 1 | "
              "0x10050 desktop Some(2) visible false")),
    # The window stays hidden on the desktop it was switched to.
    (check_desktops, "desktops", "line 6", lambda f: vd_report_with(
        f, 5, "switched to desktop 2: active true current 2 counts [1, 1, 0] buttons 1 | "
              "0x10050 desktop Some(2) visible false")),
    (check_desktops, "desktops", "line 10", lambda f: vd_report_with(
        f, 9, "disabled: active false current 1 counts [0, 0, 0] buttons 2 | 0x10050 desktop None visible false")),
    (check_desktops, "desktops", "no picture r-vd-desktop2.png",
     lambda f: os.remove(os.path.join(f, "r-vd-desktop2.png"))),
    (check_desktops_hidden, "desktops hide", "r-vd-iconprog.png is (1280, 31)",
     lambda f: write(os.path.join(f, "r-vd-iconprog.png"), fake_png(1280, 31))),
]


def run_checks(build):
    base = {"Theme": "System", "Language": "English", "Edge": 3}
    temp = wine_temp_folder()
    temp_before = set(os.listdir(temp)) if temp else set()
    with tempfile.TemporaryDirectory(prefix="tallowix-selftest-") as work:
        code, _, out = run_program(build, os.path.join(work, "snapshot"), base, 4, {})
        if code != 0:
            fail("snapshot", f"exit code {code}")
        check_snapshot(out)

        kept = {"TaskButtonGrouping": 1, "ShowTaskIconsOnly": False, "WinNumHotkeysAction": 2}
        code, data, out = run_program(build, os.path.join(work, "scenarios"), {**base, **kept}, 20,
                                      {"TALLOWIN_TEST_GROUPING": "", "TALLOWIN_TEST_BUGS": "1",
                                       "TALLOWIN_TEST_POPUPS": ""})
        if code != 0:
            fail("grouping", f"exit code {code}")
        check_grouping(out)
        check_bugs(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("grouping and bugs", kept, json.load(f))

        # The properties walk: it stores no tab choice.
        kept = {"PropertiesLastTab": 2}
        code, data, out = run_program(build, os.path.join(work, "properties"), {**base, **kept}, 4,
                                      {"TALLOWIN_TEST_PROPERTIES": ""})
        if code != 0:
            fail("properties", f"exit code {code}")
        check_properties(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("properties", kept, json.load(f))

        # The interaction check: about 7 s of steps after 2.5 s, slower
        # while the window renders each step; the settings it moves come back.
        kept = {"LockTaskbar": False, "InvertIconsMode": 0, "OverrideClockFormat": False, "ClockFormat": "HH:mm",
                "TaskbarScale": 1.0, "PropertiesLastTab": 0}
        code, data, out = run_program(build, os.path.join(work, "interact"), {**base, **kept}, 20,
                                      {"TALLOWIN_TEST_INTERACT": ""})
        if code != 0:
            fail("interact", f"exit code {code}")
        check_interact(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("interact", kept, json.load(f))

        # The combo-box and menu-click scenarios, each in a run of its own (both
        # drive popups of the one UI thread): posted clicks, then real input.
        # The combo-box run waits for the properties window, which takes
        # Wine seconds to open (more on a busy machine), before its three
        # steps begin. The window opens on another tab than the list's.
        kept = {"Language": "Deutsch", "LockTaskbar": True, "PropertiesLastTab": 1}
        code, data, out = run_program(build, os.path.join(work, "combo"), {**base, **kept}, 15,
                                      {"TALLOWIN_TEST_COMBO": ""})
        if code != 0:
            fail("combo", f"exit code {code}")
        check_combo(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("combo", kept, json.load(f))
        for value, real in (("posted", False), ("real", True)):
            kept = {"LockTaskbar": True}
            code, data, out = run_program(build, os.path.join(work, f"menuclick-{value}"), {**base, **kept}, 8,
                                          {"TALLOWIN_TEST_MENUCLICK": value})
            scenario = "menuclick real" if real else "menuclick"
            if code != 0:
                fail(scenario, f"exit code {code}")
            check_menuclick(out, real=real)
            with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
                check_settings_kept(scenario, kept, json.load(f))

        # Features, then language, each in a run of its own (their menus
        # would close each other's), with a stand-in Character Map open. The
        # shortcut the features run unpins is taken back out of the host's
        # trash, first of all, so that a failed check leaves it there neither.
        trash = trash_folder(os.environ)
        for scenario, variable, seconds, kept, check in [
                ("features", "TALLOWIN_TEST_FEATURES", 20, {"QuickLaunchPath": "C:\\Tallowix Check\\Quick Launch"},
                 check_features),
                ("language", "TALLOWIN_TEST_LANGUAGE", 7, {"ShowInputLanguage": False}, check_language)]:
            trash_before = trash_entries(trash)
            with CharacterMaps(build, os.path.join(work, scenario + "-charmaps"), 1):
                code, data, out = run_program(build, os.path.join(work, scenario), {**base, **kept}, seconds,
                                              {variable: ""})
            if scenario == "features":
                log = program_log(data)
                take_back_from_trash(scenario, trash, trash_before, run_folders_of(scenario, log, temp), log)
            if code != 0:
                fail(scenario, f"exit code {code}")
            check(out)
            with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
                check_settings_kept(scenario, kept, json.load(f))

        # --- usability: a stand-in Character Map to move between desktops;
        # the user's own zone, folder toolbar and desktops come back.
        kept = {"ClockTimeZone1": "", "FolderToolbarPath": "C:\\windows", "EnableVirtualDesktops": True}
        with CharacterMaps(build, os.path.join(work, "charmaps"), 1):
            code, data, out = run_program(build, os.path.join(work, "usability"), {**base, **kept},
                                          USABILITY_SECONDS, {"TALLOWIN_TEST_USABILITY": ""})
        if code != 0:
            fail("usability", f"exit code {code}")
        check_usability(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("usability", kept, json.load(f))

        run_desktops(build, work, base, temp)
    if temp:
        left = sorted(set(os.listdir(temp)) - temp_before)
        left = [n for n in left if "tallowix-test-" not in n]  # the test programs' own folders
        if left:
            fail("scenarios", f"left in the temporary folder: {left}")


# --- self-check ---------------------------------------------------------


def write(path, data):
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def fake_png(width, height):
    return b"\x89PNG\r\n\x1a\n" + struct.pack(">I", 13) + b"IHDR" + struct.pack(">II", width, height) + b"\x08\x06\0\0\0"


def good_folder(folder):
    write(os.path.join(folder, "r-0.png"), fake_png(1280, 30))
    write(os.path.join(folder, "r-0.txt"), "Tallowin.Taskbar bounds=(0,0 1280x30) desired=1280x30\n  Grid\n")


def good_grouping(folder):
    good_folder(folder)
    lines = ["always: button width 160, 2 buttons: [group] 2 charmap | Single", "list: 1 popup(s)",
             "menu: 1 popup(s)", "icons-always: button width 40, 2 buttons: [group] 2 charmap | Single",
             "icons-never: button width 40, 3 buttons: One | Two | Single",
             "whenfull: button width 160, 3 buttons: One | Two | Single"]
    write(os.path.join(folder, "r-grp-report.txt"), "\n".join(lines))
    for label in ("always", "icons-always", "icons-never", "whenfull"):
        write(os.path.join(folder, f"r-grp-{label}.png"), fake_png(1280, 30))
    write(os.path.join(folder, "r-bugs.txt"),
          "before: Win+1 free\nTallowin hotkeys on: Win+1 taken (0x80070581)\nTallowin hotkeys off: Win+1 free")


def good_properties(folder):
    good_folder(folder)
    for label, (w, h) in [(f"props-{k}", (429, 640)) for k in range(4)] + [("notify", (358, 381))]:
        write(os.path.join(folder, f"r-{label}.png"), fake_png(w, h))
        write(os.path.join(folder, f"r-{label}.txt"),
              f"Tallowin.PropertiesWindow bounds=(0.0,0.0 {w}.0x{h}.0) desired={w}.0x{h}.0\n  Border\n")
    write(os.path.join(folder, "r-props-diag.txt"), "")
    interact = ["start: focused=none lock=false", "after click: lock=true focused=CheckBox#cbLockTaskbar",
                "after second click: lock=false", "after space: lock=true", "after second space: lock=false",
                "tab 1: focused=CheckBox#cbAutoHide", "tab 2: focused=CheckBox#cbAutoHideTransparent",
                "alt+g: focused=CheckBox#cbAutoHideTransparent cues=true", "invert before: WhenNeededByTheme index=0",
                "tab shown: combo width=193.0", "drop-down open=true",
                "toggle checked=true pressed=false popup open=true", "items=3",
                "item host=true bounds=Rect { x: 1.0, y: 31.0, width: 191.0, height: 15.0 } "
                "root=Tallowin.PropertiesWindow hit=Some(Border#Bd)",
                "after pick: open=false index=2 setting=Never", "after up: setting=Always", "override format=true",
                'clock format="HH:mmX" focused=TextBox', 'after backspace: clock format="HH:mm"',
                "scale after right=1.1", "scale after left=1", "scale after drag=1.3",
                "tab after right arrow on header=Some(1) focused=TabItem"]
    write(os.path.join(folder, "r-interact.txt"), "\n".join(interact))


GOOD_COMBO = 'Language before: "Deutsch"\nopen popups: 1\nLanguage after: "English"\ndrop-down still open: false'
GOOD_MENUCLICK = ("LockTaskbar before: true\nreal input: right-click at 768,790\nopen popups: 1\n"
                  "menu window (700, 600, 880, 780), item at 90,120\nstill running\nLockTaskbar after: false\n"
                  "menus still open: false")


def good_clicks(folder):
    good_folder(folder)
    write(os.path.join(folder, "r-combo.txt"), GOOD_COMBO)
    write(os.path.join(folder, "r-menuclick.txt"), GOOD_MENUCLICK)
    # The posted form: no real-input line.
    write(os.path.join(folder, "posted-menuclick.txt"), GOOD_MENUCLICK.replace("real input: right-click at 768,790\n", ""))


def check_menuclick_real(folder):
    check_menuclick(folder, real=True)


def good_features(folder):
    write(os.path.join(folder, "r-feat-report.txt"), "\n".join([
        "pin: menu before: _Pin to Quick Launch",
        "pin: created C:\\users\\me\\Temp\\tallowin-ql-test-42\\Character Map.lnk (exists true)",
        "pin: found pinned: true", "pin: menu after: Un_pin from Quick Launch",
        "pin: unpin ok: true, file gone: true", "pin: files left in folder: 0", "tray: menu opened: true",
        "traymenu: 1 popup(s)", "search: 2 windows listed at first",
        'search: typed character, lists ["Character Map"]',
        'search: foreground after Enter: "Character Map"; search window still open: false']))
    write(os.path.join(folder, "r-grp-traymenu-0.png"), fake_png(180, 90))
    write(os.path.join(folder, "r-grp-traymenu-0.txt"), "ContextMenu\n")
    write(os.path.join(folder, "r-feat-search.png"), fake_png(460, 380))
    write(os.path.join(folder, "r-lang-report.txt"),
          'button text: "EN"\npopup 200 x 60 (ContextMenu)\nlang: 1 popup(s)')
    write(os.path.join(folder, "r-grp-lang-0.png"), fake_png(200, 60))
    write(os.path.join(folder, "r-grp-lang-0.txt"), "ContextMenu\n")


FEATURE_BREAKAGES = [
    (check_features, "features", "line 6 'pin: files left in folder: 1'", lambda f: write(
        os.path.join(f, "r-feat-report.txt"),
        open(os.path.join(f, "r-feat-report.txt"), encoding="utf-8").read().replace("folder: 0", "folder: 1"))),
    (check_features, "features", "line 11 missing", lambda f: write(
        os.path.join(f, "r-feat-report.txt"),
        "\n".join(open(os.path.join(f, "r-feat-report.txt"), encoding="utf-8").read().split("\n")[:10]))),
    (check_features, "features", "no picture r-grp-traymenu-0.png",
     lambda f: os.remove(os.path.join(f, "r-grp-traymenu-0.png"))),
    (check_features, "features", "no picture r-feat-search.png",
     lambda f: os.remove(os.path.join(f, "r-feat-search.png"))),
    (check_language, "language", "line 3 'lang: 2 popup(s)'", lambda f: write(
        os.path.join(f, "r-lang-report.txt"), 'button text: "EN"\npopup 200 x 60 (ContextMenu)\nlang: 2 popup(s)')),
    (check_language, "language", "no popup was open", lambda f: write(
        os.path.join(f, "r-lang-report.txt"), 'button text: "EN"\nlang: 0 popup(s)')),
    (check_language, "language", "r-grp-lang-0.png is 200x61",
     lambda f: write(os.path.join(f, "r-grp-lang-0.png"), fake_png(200, 61))),
]


def self_check_scenarios(good, checks, breakages):
    """The checks pass on a folder that `good` fills; each breaking of such a
    folder fails its check, naming its scenario and what is wrong."""
    with tempfile.TemporaryDirectory() as root:
        fine = os.path.join(root, "good")
        os.makedirs(fine)
        good(fine)
        for check in checks:
            check(fine)
        for n, (check, scenario, wanted, breaking) in enumerate(breakages):
            folder = os.path.join(root, f"bad{n}")
            os.makedirs(folder)
            good(folder)
            breaking(folder)
            expect_failure(check, folder, scenario, wanted)




def good_usability(folder):
    good_folder(folder)
    lines = ['keys: Win+T -> Some("Tasks 1/2 focused true")', 'keys: Right -> Some("Tasks 2/2 focused true")',
             'keys: End -> Some("Tasks 2/2 focused true")', "keys: Menu key -> mode None, menu open true",
             'keys: Win+B -> Some("Tray 1/1 focused true")', 'keys: Down -> Some("Tray 1/1 focused true")',
             "keys: Esc -> None", 'clock: tooltip text "Tuesday, December 15, 2026\\nOsaka, Sapporo, Tokyo: 9:41 PM"',
             "clock: calendar open true", "clock: calendar closed true",
             'folder: button "Visible", label Some("tallowin-folder-test-32 »"), width 171',
             'recent: "Character Map": Collapsed 0 items', 'recent: "Notes": Visible 3 items',
             "desktops: Ctrl+Win+Left on the first desktop switched false (current 1)",
             "desktops: Character Map moved to desktop Some(2), hidden true",
             "desktops: after Show All Windows: Character Map on Some(1), visible true, counts [2, 0, 0, 0]",
             'find: "time zones" shows tab Some("2")', "done (20 lines before)"]
    write(os.path.join(folder, "r-use-report.txt"), "\n".join(lines) + "\n")
    for label in USE_PICTURES:
        write(os.path.join(folder, f"r-{label}.png"), fake_png(1280, 30))
    write(os.path.join(folder, "r-grp-calendar-0.png"), fake_png(200, 180))
    write_folder_menu(folder, 177, 82)
    write(os.path.join(folder, "r-use-props.png"), fake_png(500, 400))
    write(os.path.join(folder, "r-use-props.txt"), "Tallowin.PropertiesWindow bounds=(0,0 500x400)\n")


def write_folder_menu(folder, width, height, dump=None):
    """The folder menu's picture and its dump, the same size unless a dump size is given."""
    dump_width, dump_height = dump or (width, height)
    write(os.path.join(folder, "r-grp-folder-menu-0.png"), fake_png(width, height))
    write(os.path.join(folder, "r-grp-folder-menu-0.txt"),
          f"ContextMenu bounds=(0.0,0.0 {dump_width}.0x{dump_height}.0) desired={dump_width}.0x{dump_height}.0\n")


def break_use_line(folder, number, text):
    path = os.path.join(folder, "r-use-report.txt")
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    lines[number - 1] = text
    write(path, "\n".join(lines))


USABILITY_BREAKAGES = [
    ("line 9", lambda f: break_use_line(f, 9, "clock: calendar open false")),
    ("line 8", lambda f: break_use_line(f, 8, 'clock: tooltip text "Tuesday, December 15, 2026"')),
    ("line 16", lambda f: break_use_line(f, 16, "desktops: no Character Map")),
    ("counts 19 lines before", lambda f: break_use_line(f, 18, "done (19 lines before)")),
    ("r-grp-folder-bar.png is", lambda f: write(os.path.join(f, "r-grp-folder-bar.png"), fake_png(1280, 29))),
    ("no picture or tree r-use-props", lambda f: os.remove(os.path.join(f, "r-use-props.png"))),
    ("has no line feed", lambda f: write(os.path.join(f, "r-use-report.txt"), "keys: Esc -> None")),
    # An empty menu: nothing laid out, a 1x1 window.
    ("r-grp-folder-menu-0.png is 1x1, too small", lambda f: write_folder_menu(f, 1, 1)),
    ("r-grp-folder-menu-0.png is 177x81, its popup 177x82", lambda f: write_folder_menu(f, 177, 81, dump=(177, 82))),
    ("no tree r-grp-folder-menu-0.txt", lambda f: os.remove(os.path.join(f, "r-grp-folder-menu-0.txt"))),
    ("no picture r-grp-folder-menu-0.png", lambda f: os.remove(os.path.join(f, "r-grp-folder-menu-0.png"))),
]


def expect_failure(check, folder, scenario, wanted):
    try:
        check(folder)
    except Failure as e:
        if not str(e).startswith(scenario + ":") or wanted not in str(e):
            raise SystemExit(f"self-check: wrong failure {e!r}, expected {scenario} with {wanted!r}")
        return
    raise SystemExit(f"self-check: {check.__name__} passed a broken folder ({wanted})")


def self_check_trash():
    """The run's own entries leave the trash and nothing else does; the log
    and the entries must agree; the trash folder follows XDG_DATA_HOME."""
    if trash_folder({"XDG_DATA_HOME": "/x/data", "HOME": "/h"}) != "/x/data/Trash" or \
            trash_folder({"XDG_DATA_HOME": "relative", "HOME": "/h"}) != "/h/.local/share/Trash" or \
            trash_folder({"HOME": "/h"}) != "/h/.local/share/Trash":
        raise SystemExit("self-check: the trash folder does not follow XDG_DATA_HOME and HOME")
    shortcut = "C:\\users\\me\\Temp\\tallowin-ql-test-42\\Character Map.lnk"
    left = f"12:00:01 warning SelfTest: {shortcut} left in the Recycle Bin: 1 item(s) still in the Recycle Bin (x)\n"
    deleted = f"12:00:01 info SelfTest: Deleted {shortcut} from the Recycle Bin\r\n"
    if run_folders_of("features", left, "/p/Temp", lambda w: None) != {"/p/Temp/tallowin-ql-test-42"}:
        raise SystemExit("self-check: the run's folder is not found from the log")
    expect_failure(lambda log: run_folders_of("features", log, "/p/Temp", lambda w: None), left.replace(
        "tallowin-ql-test-42", "Quick Launch"), "features", "not in a folder of the run's own")

    with tempfile.TemporaryDirectory() as root:
        trash = os.path.join(root, "Trash")
        temp = os.path.join(root, "prefix", "Temp")
        run = os.path.join(temp, "tallowin-ql-test-42")
        keep = os.path.join(root, "outside", "keep.txt")
        os.makedirs(os.path.dirname(keep))
        write(keep, "keep")

        def entry(name, path, link=None):
            os.makedirs(os.path.join(trash, "info"), exist_ok=True)
            os.makedirs(os.path.join(trash, "files"), exist_ok=True)
            write(os.path.join(trash, "info", name + ".trashinfo"),
                  f"[Trash Info]\nPath={path}\nDeletionDate=2026-12-15T12:00:00\n")
            item = os.path.join(trash, "files", name)
            if link:
                os.symlink(link, item)
            else:
                write(item, name)

        def there(name):
            return os.path.lexists(os.path.join(trash, "files", name)) and \
                os.path.lexists(os.path.join(trash, "info", name + ".trashinfo"))

        def clear():
            shutil.rmtree(trash, ignore_errors=True)

        mine = urllib.parse.quote(os.path.join(run, "Character Map.lnk"))
        entry("old", mine)
        before = trash_entries(trash)
        # The run's own item, in the trash as a link to a file outside: the
        # link goes, the file stays.
        entry("mine", mine, link=keep)
        stays = {"other run": urllib.parse.quote(os.path.join(temp, "tallowin-ql-test-421", "Character Map.lnk")),
                 "the folder": urllib.parse.quote(run),
                 "out by ..": os.path.join(run, "..", "tallowin-ql-test-7", "x.lnk"),
                 "relative": "tallowin-ql-test-42/Character%20Map.lnk"}
        for name, path in stays.items():
            entry(name, path)
        # An info file that is a link to one naming the run's item.
        write(os.path.join(root, "outside", "linked.trashinfo"), f"[Trash Info]\nPath={mine}\n")
        os.symlink(os.path.join(root, "outside", "linked.trashinfo"), os.path.join(trash, "info", "linked.trashinfo"))
        write(os.path.join(trash, "files", "linked"), "linked")
        taken = take_back_from_trash("features", trash, before, {run}, left)
        if taken != [os.path.join(run, "Character Map.lnk")] or there("mine") or \
                os.path.lexists(os.path.join(trash, "info", "mine.trashinfo")):
            raise SystemExit(f"self-check: the run's own entry was not taken back ({taken})")
        for name in ["old", "linked", *stays]:
            if not there(name):
                raise SystemExit(f"self-check: the trash lost the entry {name!r}, not the run's")
        if not os.path.isfile(keep):
            raise SystemExit("self-check: taking the entry back followed its link")

        # The log and the trash disagree: the run's entries go all the same.
        breakages = [
            ("was deleted from the Recycle Bin", deleted, [("mine", mine)]),
            ("expected at most its Character Map.lnk", left, [("mine", mine), ("again", mine)]),
            ("expected at most its Character Map.lnk", left,
             [("other", urllib.parse.quote(os.path.join(run, "other.lnk")))]),
            ("says nothing", "12:00:01 info Tallowix exiting\n", []),
        ]
        for wanted, log, entries in breakages:
            clear()
            entry("old", mine)
            before = trash_entries(trash)
            for name, path in entries:
                entry(name, path)
            expect_failure(lambda log: take_back_from_trash("features", trash, before, {run}, log), log, "features",
                           wanted)
            if trash_entries(trash) != {"old"}:
                raise SystemExit(f"self-check: a failed check ({wanted}) left {sorted(trash_entries(trash))}")


def self_check():
    breakages = [
        (check_snapshot, "snapshot", "r-0.png is 1280x31",
         lambda f: write(os.path.join(f, "r-0.png"), fake_png(1280, 31))),
        (check_snapshot, "snapshot", "files", lambda f: write(os.path.join(f, "r-open-0.txt"), "rect (0, 0, 1, 1)\n")),
        (check_snapshot, "snapshot", "no root", lambda f: write(os.path.join(f, "r-0.txt"), "garbage\n")),
        (check_grouping, "grouping", "line 5", lambda f: write(
            os.path.join(f, "r-grp-report.txt"),
            "always: button width 1, 1 buttons: a\nlist: 0 popup(s)\nmenu: 0 popup(s)\n"
            "icons-always: button width 1, 1 buttons: a\nicons-never: button width 1, 1 buttons: [group] 2 a\n"
            "whenfull: button width 1, 1 buttons: a")),
        (check_grouping, "grouping", "line 7", lambda f: write(
            os.path.join(f, "r-grp-report.txt"),
            "always: button width 1, 0 buttons: \nlist: 0 popup(s)\nmenu: 0 popup(s)\n"
            "icons-always: button width 1, 0 buttons: \nicons-never: button width 1, 0 buttons: \n"
            "whenfull: button width 1, 0 buttons: \nextra")),
        (check_grouping, "grouping", "no picture r-grp-whenfull.png",
         lambda f: os.remove(os.path.join(f, "r-grp-whenfull.png"))),
        (check_bugs, "bugs", "line 2", lambda f: write(os.path.join(f, "r-bugs.txt"),
                                                       "before: Win+1 free\nhotkeys on: Win+1 free\n"
                                                       "Tallowin hotkeys off: Win+1 free")),
    ]
    click_breakages = [
        (check_combo, "combo", "line 3", lambda f: write(
            os.path.join(f, "r-combo.txt"), GOOD_COMBO.replace('Language after: "English"',
                                                               'no second item\nLanguage after: "Deutsch"'))),
        (check_combo, "combo", "line 4", lambda f: write(
            os.path.join(f, "r-combo.txt"), GOOD_COMBO.replace("still open: false", "still open: true"))),
        (check_menuclick_real, "menuclick real", "line 6", lambda f: write(
            os.path.join(f, "r-menuclick.txt"), GOOD_MENUCLICK.replace("after: false", "after: true"))),
        (check_menuclick_real, "menuclick real", "line 3", lambda f: write(
            os.path.join(f, "r-menuclick.txt"),
            GOOD_MENUCLICK.replace("open popups: 1\nmenu window (700, 600, 880, 780), item at 90,120",
                                   "open popups: 0"))),
        (check_menuclick, "menuclick", "line 2", lambda f: None),
    ]

    def replace_line(path, number, text):
        with open(path, encoding="utf-8") as f:
            lines = f.read().split("\n")
        lines[number - 1] = text
        write(path, "\n".join(lines))

    interact = lambda f: os.path.join(f, "r-interact.txt")
    properties_breakages = [
        (check_properties, "properties", "r-props-2.png is (429, 639)",
         lambda f: write(os.path.join(f, "r-props-2.png"), fake_png(429, 639))),
        (check_properties, "properties", "no picture and dump r-notify",
         lambda f: os.remove(os.path.join(f, "r-notify.png"))),
        (check_properties, "properties", "r-props-diag.txt line 1",
         lambda f: write(os.path.join(f, "r-props-diag.txt"), "PropertiesWindow.xaml:12: unknown type")),
        (check_interact, "interact", "line 3", lambda f: replace_line(interact(f), 3, "after second click: lock=true")),
        (check_interact, "interact", "line 10",
         lambda f: replace_line(interact(f), 10, "tab shown: combo width=0.0")),
        (check_interact, "interact", "line 23 missing",
         lambda f: write(interact(f), "\n".join(open(interact(f), encoding="utf-8").read().split("\n")[:22]))),
        (check_interact, "interact", "no report", lambda f: os.remove(interact(f))),
    ]
    with tempfile.TemporaryDirectory() as root:
        fine = os.path.join(root, "good")
        os.makedirs(fine)
        good_folder(fine)
        check_snapshot(fine)
        fine2 = os.path.join(root, "good2")
        os.makedirs(fine2)
        good_grouping(fine2)
        check_grouping(fine2)
        check_bugs(fine2)
        for n, (check, scenario, wanted, breaking) in enumerate(breakages):
            folder = os.path.join(root, f"bad{n}")
            os.makedirs(folder)
            (good_folder if check is check_snapshot else good_grouping)(folder)
            breaking(folder)
            expect_failure(check, folder, scenario, wanted)
    self_check_scenarios(good_properties, [check_properties, check_interact], properties_breakages)
    self_check_scenarios(good_clicks, [check_combo, check_menuclick_real, lambda f: check_menuclick(f, name="posted")],
                         click_breakages)
    self_check_scenarios(good_features, [check_features, check_language], FEATURE_BREAKAGES)
    self_check_scenarios(good_usability, [check_usability],
                         [(check_usability, "usability", wanted, breaking) for wanted, breaking in USABILITY_BREAKAGES])
    self_check_scenarios(good_desktops, [check_desktops, check_desktops_hidden], DESKTOPS_BREAKAGES)
    self_check_trash()
    self_check_retry()
    try:
        check_settings_kept("s", {"A": 1}, {"A": 0})
    except Failure:
        pass
    else:
        raise SystemExit("self-check: a changed setting passed")
    print("check-selftest self-check: ok")


def run_with_one_retry(run, build, say=print):
    """Runs every check; when one fails, says so and runs them all once
    more (the real program's input and popups share the desktop with
    whatever else runs there, as the test shards do): only a failure that
    comes again is raised."""
    try:
        run(build)
    except Failure as e:
        say(f"check-selftest: {e}; every scenario runs once more")
        run(build)


def self_check_retry():
    said = []
    outcomes = iter([Failure("menuclick real: line 3"), None])

    def once_failing(build):
        outcome = next(outcomes)
        if outcome:
            raise outcome
    run_with_one_retry(once_failing, "b", said.append)
    if said != ["check-selftest: menuclick real: line 3; every scenario runs once more"]:
        raise SystemExit(f"self-check: a first failure was not said ({said})")

    runs = []

    def always_failing(build):
        runs.append(build)
        raise Failure(f"combo: run {len(runs)}")
    try:
        run_with_one_retry(always_failing, "b", said.append)
    except Failure as e:
        if str(e) != "combo: run 2" or len(runs) != 2:
            raise SystemExit(f"self-check: a repeated failure gave {e!r} after {len(runs)} runs")
    else:
        raise SystemExit("self-check: a failure that came again passed")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    if sys.argv[1] == "--self-check":
        self_check()
        return
    try:
        run_with_one_retry(run_checks, os.path.abspath(sys.argv[1]))
    except Failure as e:
        raise SystemExit(f"check-selftest: {e}")
    print("check-selftest: every scenario's files are as expected")


if __name__ == "__main__":
    main()
