#!/usr/bin/env python3
"""check-selftest.py BUILD_DIR | --self-check

Runs the program's self-tests under Wine against BUILD_DIR/bin/Tallowix.exe,
each run in a throw-away data folder, and checks what they wrote: the file
names, each picture's size (a bar's picture is its tree's root size at 96
DPI), each report's lines, the settings file against the one before, and
that nothing was left in the temporary folder, nor in the host's trash,
where Wine puts the shortcut the features run unpins (and its Recycle Bin
cannot delete it again). Each self-test run ends by itself once its work
is done; the script waits for the program's end, its "--exit-after" being
only a guard. A failure names the scenario, the line or what the run was
waiting for, and shows the program's log; there is no second round. Run it
with the Wine environment of scripts/with-wine.sh (the test command does).

--self-check runs the checks on made-up folders: a good one passes and
each broken one fails with its scenario named.

With CHECK_SELFTEST_KEEP naming a folder that does not exist yet, the runs'
folders are made there and kept.
"""

import contextlib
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

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import image_files  # noqa: E402 (beside this script)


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


def png_colours(path, most=3):
    """How many different pixel values the PNG (8-bit RGBA or palette)
    holds, counted up to `most`; None when it cannot be read."""
    try:
        with open(path, "rb") as f:
            rows = image_files.read_png(f.read())[4]
    except (OSError, image_files.FileProblem):
        return None
    if rows is None:
        return None
    seen = set()
    for row in rows:
        seen.update(row)
        if len(seen) >= most:
            return most
    return len(seen)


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


CASE = r": button width ([0-9.e+-]+), (\d+) buttons: (.*)"
# The windows the grouping run opens (GROUPING_WINDOWS), as the task list
# names them: the group of the two Character Map windows, each of them by
# its title, and the other program's window.
GROUP = "[group] 2 charmap"
SINGLE = "Single"
CHARMAP = "Character Map"


def grouping_items(line):
    m = re.fullmatch(r"\S+" + CASE, line)
    return m.group(3).split(" | ") if m and m.group(3) else []


def check_grouping(folder, name="r"):
    """The task list through the four cases with the run's three windows
    (others on the display may add their own buttons): grouped always, the
    two Character Map windows are one group button beside "Single"; never
    grouped, each window its own button; when full (it is not), no group.
    The group's left and right clicks opened popups, whose pictures and
    trees are there."""
    scenario = "grouping"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-grp-report.txt"))
    check_lines(scenario, lines, ["always" + CASE, r"list: ([1-9]\d*) popup\(s\)", r"menu: ([1-9]\d*) popup\(s\)",
                                  "icons-always" + CASE, "icons-never" + CASE, "whenfull" + CASE])
    wanted = {
        "always": ([GROUP, SINGLE], [CHARMAP]),
        "icons-always": ([GROUP, SINGLE], [CHARMAP]),
        "icons-never": ([CHARMAP, CHARMAP, SINGLE], [GROUP]),
        "whenfull": ([CHARMAP, CHARMAP, SINGLE], [GROUP]),
    }
    for number, line in enumerate(lines, 1):
        label = line.split(":", 1)[0]
        if label not in wanted:
            continue
        items = grouping_items(line)
        present, absent = wanted[label]
        for item in dict.fromkeys(present):
            if items.count(item) != present.count(item):
                fail(scenario, f"line {number} {line!r} shows {items.count(item)} {item!r}, "
                               f"expected {present.count(item)}")
        for item in absent:
            if item in items:
                fail(scenario, f"line {number} {line!r} shows {item!r}")
        if any(i.startswith("[group] ") for i in items) and label in ("icons-never", "whenfull"):
            fail(scenario, f"line {number} {line!r} shows a group")
    bar = png_size(os.path.join(folder, f"{name}-0.png"))
    for label in ("always", "icons-always", "icons-never", "whenfull"):
        png_path = os.path.join(folder, f"{name}-grp-{label}.png")
        if not os.path.isfile(png_path):
            fail(scenario, f"no picture {name}-grp-{label}.png")
        if bar and png_size(png_path) != bar:
            fail(scenario, f"{name}-grp-{label}.png is {png_size(png_path)}, the bar {bar}")
    for number, step in ((2, "list"), (3, "menu")):
        count = int(re.search(r"\d+", lines[number - 1]).group(0))
        check_popup_files(scenario, folder, name, step, count)
        check_not_blank(scenario, os.path.join(folder, f"{name}-grp-{step}-0.png"))


def check_not_blank(scenario, path, least=(16, 16)):
    """A picture of something: a readable PNG at least `least` pixels wide
    and tall that holds more than one colour."""
    size = png_size(path) if os.path.isfile(path) else None
    if size is None:
        fail(scenario, f"no picture {os.path.basename(path)}")
    if size[0] < least[0] or size[1] < least[1]:
        fail(scenario, f"{os.path.basename(path)} is {size[0]}x{size[1]}, too small to show anything")
    colours = png_colours(path)
    if colours is None:
        fail(scenario, f"{os.path.basename(path)} cannot be read")
    if colours < 2:
        fail(scenario, f"{os.path.basename(path)} is blank: one colour all over")


# No program holds Win+1 as a registered hotkey (the program's own
# Win+number keys go through its keyboard hook): free all three times.
BUGS_LINES = ["before: Win\\+1 free", "Tallowin hotkeys on: Win\\+1 free", "Tallowin hotkeys off: Win\\+1 free"]
# The bar's menu: at least its six items.
TASKBAR_MENU_LEAST = (80, 100)


def check_bugs(folder, name="r"):
    """The three Win+1 probes, and the picture of the bar's menu that the
    right click opened."""
    scenario = "bugs"
    lines = read_lines(scenario, os.path.join(folder, f"{name}-bugs.txt"))
    check_lines(scenario, lines, BUGS_LINES)
    check_not_blank(scenario, os.path.join(folder, f"{name}-taskbarmenu-0.png"), TASKBAR_MENU_LEAST)


RECT_LINE = re.compile(r"rect \((-?\d+), (-?\d+), (-?\d+), (-?\d+)\)")


def check_popups(folder, name="r"):
    """A task button's menu and its tooltip: for each, the picture and the
    tree of the popup, the picture the size of the window the tree's first
    line gives."""
    scenario = "popups"
    for label in ("menu", "tip"):
        dump = os.path.join(folder, f"{name}-{label}-0.txt")
        if not os.path.isfile(dump):
            fail(scenario, f"no tree {name}-{label}-0.txt")
        with open(dump, encoding="utf-8") as f:
            m = RECT_LINE.fullmatch(f.readline().rstrip("\n"))
        if not m:
            fail(scenario, f"{name}-{label}-0.txt line 1 is no window rectangle")
        left, top, right, bottom = (int(v) for v in m.groups())
        png = os.path.join(folder, f"{name}-{label}-0.png")
        check_not_blank(scenario, png, (8, 8))
        if png_size(png) != (right - left, bottom - top):
            fail(scenario, f"{name}-{label}-0.png is {png_size(png)}, its window {right - left}x{bottom - top}")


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

# A keyboard mode on the task buttons or the tray icons, its item focused.
def use_focus(target, at=r"\d+"):
    return rf'Some\("{target} {at}/\d+ focused true"\)'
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
    patterns = [r"keys: Win\+T -> " + use_focus("Tasks"), r"keys: Right -> " + use_focus("Tasks"),
                r"keys: End -> " + use_focus("Tasks"),
                # The menu opened takes the keys: the mode ends.
                r"keys: Menu key -> mode None, menu open true",
                r"keys: Win\+B -> " + use_focus("Tray", "1"), r"keys: Down -> " + use_focus("Tray"),
                r"keys: Esc -> None",
                # The second zone is the tooltip's second line.
                r'clock: tooltip text ".+\\n.+"', r"clock: calendar open true", r"clock: calendar closed true",
                r'folder: button "Visible", label Some\("tallowin-folder-test-\d+[^"]*"\), width [1-9]\d*']
    patterns += [r'recent: ".*": (Visible|Collapsed) \d+ items'] * max(recent, 1)
    patterns += [r"desktops: Ctrl\+Win\+Left on the first desktop switched false \(current 1\)",
                 r"desktops: Character Map moved to desktop Some\(2\), hidden true",
                 r"desktops: after Show All Windows: Character Map on Some\(1\), visible true, "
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
    # The bar's own volume, network and power icons are there under Wine too.
    "tray: menu opened: true",
    r"traymenu: ([1-9]\d*) popup\(s\)",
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
    check_popup_files(scenario, folder, name, "traymenu", popups)
    check_not_blank(scenario, os.path.join(folder, f"{name}-grp-traymenu-0.png"))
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
# A self-test run ends by itself once its self-tests have written their
# reports (the program then quits as the bar's Exit does); its
# "--exit-after" is only the guard, ten times and more what the longest run
# takes under Wine on a busy machine. The plain snapshot run ends at its
# "--exit-after", a second after its snapshot, as that option asks.
GUARD_SECONDS = 400
# What the script gives a run beyond its guard: the program's start (its
# timers count from the bars' opening) and its end.
START_AND_END_SECONDS = 240
# The program's own words when its guard ended it before its work was done.
GUARD_REACHED = re.compile(r"SelfTest: (--exit-after \d+ ended the run before its self-tests were done; [^\r\n]*)")


def windows_path(path):
    return subprocess.run(["winepath", "-w", path], check=True, capture_output=True, text=True).stdout.strip()


def wine_temp_folder():
    out = subprocess.run(["wine", "cmd", "/c", "echo", "%TEMP%"], capture_output=True, text=True).stdout.strip()
    unix = subprocess.run(["winepath", "-u", out], capture_output=True, text=True).stdout.strip()
    return unix if unix and os.path.isdir(unix) else None


def wait_for(scenario, what, done, seconds):
    """Waits until `done()` holds, at most `seconds`; a failure names what
    it waited for."""
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            fail(scenario, f"waited {seconds} s for {what}")
        time.sleep(0.1)


class HelperWindows:
    """Windows of helper programs (tests/bin) open for a run, each shown
    before the run starts so that the program finds it; closed again when
    the block ends. `windows` holds (program, title) pairs: "charmap" is the
    stand-in Character Map, "screen_window" another program."""

    def __init__(self, build, work, windows):
        self.build = build
        self.work = work
        self.windows = windows
        self.processes = []

    def __enter__(self):
        os.makedirs(self.work, exist_ok=True)
        env = dict(os.environ, WINEDEBUG="-all")
        try:
            for i, (program, title) in enumerate(self.windows):
                report = os.path.join(self.work, f"window-{i}.txt")
                self.processes.append(subprocess.Popen(
                    ["wine", os.path.join(self.build, "tests", "bin", program + ".exe"), "--title", title, "--class",
                     "TallowixCharMap" if program == "charmap" else "TallowixScreenWindow", "--report",
                     windows_path(report)],
                    env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
                # The helper writes its report once its window exists.
                wait_for(program, f"the window of {program}.exe {i} (its report {report})",
                         lambda: os.path.isfile(report) and os.path.getsize(report) > 0, 120)
        except BaseException:
            self.__exit__()
            raise
        return self

    def handle(self, i):
        """The window handle helper i reported."""
        with open(os.path.join(self.work, f"window-{i}.txt"), encoding="utf-8") as f:
            for line in f:
                if line.startswith("hwnd="):
                    return line.strip()[5:]
        fail(self.windows[i][0], f"helper {i} reported no window")

    def __exit__(self, *exc):
        for p in self.processes:
            p.terminate()
        for p in self.processes:
            try:
                p.wait(timeout=60)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        return False


def character_maps(build, work, count=1):
    return HelperWindows(build, work, [("charmap", "Character Map")] * count)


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


class ProgramRun:
    """What a run left: its exit code, data folder (settings and log),
    output folder (reports and pictures), log and length in seconds."""

    def __init__(self, scenario, code, data, out, log, seconds):
        self.scenario = scenario
        self.code = code
        self.data = data
        self.out = out
        self.log = log
        self.seconds = seconds

    def settings(self):
        with open(os.path.join(self.data, "settings.json"), encoding="utf-8") as f:
            return json.load(f)


def with_log(what, log):
    return f"{what}\n--- the program's log\n{log.rstrip()}\n--- end of the log"


class ShowingLog:
    """A block whose failure also shows the run's log."""

    def __init__(self, run):
        self.run = run

    def __enter__(self):
        return self.run

    def __exit__(self, kind, error, trace):
        if kind is Failure:
            raise Failure(with_log(str(error), self.run.log)) from None
        return False


def check_not_cut_short(scenario, waits_for, log):
    """Fails when the program's log says its guard ended the run before its
    self-tests were done, naming what the run waited for."""
    guard = GUARD_REACHED.search(log)
    if guard:
        fail(scenario, with_log(f"its guard ended the run while it was waiting for {waits_for} ({guard.group(1)})",
                                log))


def run_program(build, work, scenario, waits_for, settings, variables, exit_after=GUARD_SECONDS):
    """The one place a run of Tallowix.exe starts: in the folder `work`,
    with the settings file and the "TALLOWIN_TEST_" variables given (no
    others), the snapshot "<work>/out/r" and `exit_after` seconds as its
    "--exit-after". Waits for the process's end: a run that is still there
    START_AND_END_SECONDS after its guard is ended and fails, as does one its
    guard ended; each failure names what the run was waiting for and shows
    its log."""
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
               "--snapshot", windows_path(os.path.join(out, "r")), "--exit-after", str(exit_after)]
    warp_pointer()
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    limit = exit_after + START_AND_END_SECONDS
    try:
        code = process.wait(timeout=limit)
    except subprocess.TimeoutExpired:
        process.terminate()
        try:
            process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
        fail(scenario, with_log(f"the run did not end within {limit} s; it was waiting for {waits_for}",
                                program_log(data)))
    seconds = time.monotonic() - started
    log = program_log(data)
    check_not_cut_short(scenario, waits_for, log)
    print(f"check-selftest: {scenario}: the run took {seconds:.1f} s")
    return ProgramRun(scenario, code, data, out, log, seconds)


def check_run(run, check, kept=None, crashed=False):
    """The run's exit code (0, or not 0 for a run that crashes on purpose),
    its files by `check` and the settings it had to keep; a failure shows
    its log."""
    with ShowingLog(run):
        if crashed and run.code == 0:
            fail(run.scenario, "the run ended without its crash")
        if not crashed and run.code != 0:
            fail(run.scenario, f"exit code {run.code}")
        if check:
            check(run.out)
        if kept:
            check_settings_kept(run.scenario, kept, run.settings())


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


QUERY_VISIBLE = 0x8000 + 10  # tests/helpers/screen_window.h


def window_visible(build, work, hwnd):
    """Asks the stand-in's window whether it is visible."""
    report = os.path.join(work, "visible.txt")
    sender = os.path.join(build, "tests", "bin", "message_sender.exe")
    subprocess.run(["wine", sender, "--report", windows_path(report), "--send", hwnd, str(QUERY_VISIBLE), "0", "0"],
                   env=dict(os.environ, WINEDEBUG="-all"), capture_output=True, timeout=120)
    with open(report, encoding="utf-8") as f:
        return "sent0=1\n" in f.read()


# How long a window hidden by a run may take to show again after the run
# (the program shows it with ShowWindowAsync, the crash path too): a guard.
SHOWN_AGAIN_SECONDS = 60


def run_desktops(build, work, base, temp):
    """The main, "hide" and "crash" runs, each with one stand-in Character
    Map window: its report lines and pictures, the window visible after
    the run, the handle file of a hidden-window run, the settings kept."""
    kept = {"EnableVirtualDesktops": False, "VirtualDesktopCount": 4, "IconOnlyPrograms": [], "DesktopRules": []}
    for value in ("main", "hide", "crash"):
        scenario = "desktops" if value == "main" else f"desktops {value}"
        folder = os.path.join(work, f"desktops-{value}")
        with character_maps(build, folder + "-charmap") as maps:
            hwnd = maps.handle(0)
            # A crash dump takes Wine minutes to write: the crash run saves none.
            quick = {"SaveCrashReports": False} if value == "crash" else {}
            waits_for = "the crash" if value == "crash" else f"its {value} run's report and pictures"
            run = run_program(build, folder, scenario, waits_for, {**base, **kept, **quick},
                              {"TALLOWIN_TEST_DESKTOPS": value})
            check_run(run, check_desktops if value == "main" else check_desktops_hidden, kept,
                      crashed=value == "crash")
            with ShowingLog(run):
                wait_for(scenario, f"the Character Map window {hwnd} to be shown again after the run",
                         lambda: window_visible(build, folder, hwnd), SHOWN_AGAIN_SECONDS)
        if value != "main" and temp:
            handle_file = os.path.join(temp, "tallowin-hidden-test.txt")
            with ShowingLog(run):
                if not os.path.isfile(handle_file):
                    fail(scenario, "no tallowin-hidden-test.txt in the temporary folder")
                with open(handle_file, encoding="utf-8") as f:
                    written = f.read()
                os.remove(handle_file)
                if written != str(int(hwnd, 16)):
                    fail(scenario, f"tallowin-hidden-test.txt holds {written!r}, the window is {hwnd}")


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


# The windows of the grouping run: two of one program (Character Map) to
# group and one of another, "Single".
GROUPING_WINDOWS = [("charmap", "Character Map"), ("charmap", "Character Map"), ("screen_window", "Single")]


def run_checks(build):
    base = {"Theme": "System", "Language": "English", "Edge": 3}
    temp = wine_temp_folder()
    temp_before = set(os.listdir(temp)) if temp else set()
    kept_work = os.environ.get("CHECK_SELFTEST_KEEP")
    with (contextlib.nullcontext(kept_work) if kept_work else tempfile.TemporaryDirectory(prefix="tallowix-selftest-")
          ) as work:
        if kept_work:
            os.makedirs(work)
        # The plain snapshot: the program ends at its "--exit-after".
        run = run_program(build, os.path.join(work, "snapshot"), "snapshot", "its snapshot a second before its end",
                          base, {}, exit_after=4)
        check_run(run, check_snapshot)

        kept = {"TaskButtonGrouping": 1, "ShowTaskIconsOnly": False, "WinNumHotkeysAction": 2}
        with HelperWindows(build, os.path.join(work, "grouping-windows"), GROUPING_WINDOWS):
            run = run_program(build, os.path.join(work, "scenarios"), "grouping",
                              "the grouping report, the hotkey probes, the bar's menu and a task button's popups",
                              {**base, **kept},
                              {"TALLOWIN_TEST_GROUPING": "", "TALLOWIN_TEST_BUGS": "1", "TALLOWIN_TEST_POPUPS": ""})
        check_run(run, lambda out: (check_grouping(out), check_bugs(out), check_popups(out)), kept)

        # The properties walk: it stores no tab choice.
        kept = {"PropertiesLastTab": 2}
        run = run_program(build, os.path.join(work, "properties"), "properties",
                          "the properties window's walk through its tabs", {**base, **kept},
                          {"TALLOWIN_TEST_PROPERTIES": ""})
        check_run(run, check_properties, kept)

        # The interaction check; the settings it moves come back.
        kept = {"LockTaskbar": False, "InvertIconsMode": 0, "OverrideClockFormat": False, "ClockFormat": "HH:mm",
                "TaskbarScale": 1.0, "PropertiesLastTab": 0}
        run = run_program(build, os.path.join(work, "interact"), "interact", "the interaction report", {**base, **kept},
                          {"TALLOWIN_TEST_INTERACT": ""})
        check_run(run, check_interact, kept)

        # The combo-box and menu-click scenarios, each in a run of its own (both
        # drive popups of the one UI thread): posted clicks, then real input.
        # The properties window opens on another tab than the list's.
        kept = {"Language": "Deutsch", "LockTaskbar": True, "PropertiesLastTab": 1}
        run = run_program(build, os.path.join(work, "combo"), "combo", "the combo-box report", {**base, **kept},
                          {"TALLOWIN_TEST_COMBO": ""})
        check_run(run, check_combo, kept)
        for value, real in (("posted", False), ("real", True)):
            kept = {"LockTaskbar": True}
            scenario = "menuclick real" if real else "menuclick"
            run = run_program(build, os.path.join(work, f"menuclick-{value}"), scenario, "the menu-click report",
                              {**base, **kept}, {"TALLOWIN_TEST_MENUCLICK": value})
            check_run(run, lambda out: check_menuclick(out, real=real), kept)

        # Features, then language, each in a run of its own (their menus
        # would close each other's), with a stand-in Character Map open. The
        # shortcut the features run unpins is taken back out of the host's
        # trash, first of all, so that a failed check leaves it there neither.
        trash = trash_folder(os.environ)
        for scenario, variable, kept, check in [
                ("features", "TALLOWIN_TEST_FEATURES", {"QuickLaunchPath": "C:\\Tallowix Check\\Quick Launch"},
                 check_features),
                ("language", "TALLOWIN_TEST_LANGUAGE", {"ShowInputLanguage": False}, check_language)]:
            trash_before = trash_entries(trash)
            with character_maps(build, os.path.join(work, scenario + "-charmaps")):
                run = run_program(build, os.path.join(work, scenario), scenario, f"the {scenario} report",
                                  {**base, **kept}, {variable: ""})
            if scenario == "features":
                with ShowingLog(run):
                    take_back_from_trash(scenario, trash, trash_before, run_folders_of(scenario, run.log, temp),
                                         run.log)
            check_run(run, check, kept)

        # --- usability: a stand-in Character Map to move between desktops;
        # the user's own zone, folder toolbar and desktops come back.
        kept = {"ClockTimeZone1": "", "FolderToolbarPath": "C:\\windows", "EnableVirtualDesktops": True}
        with character_maps(build, os.path.join(work, "charmaps")):
            run = run_program(build, os.path.join(work, "usability"), "usability", "the usability report",
                              {**base, **kept}, {"TALLOWIN_TEST_USABILITY": ""})
        check_run(run, check_usability, kept)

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


def real_png(width, height, colours=((240, 240, 240, 255), (0, 0, 0, 255))):
    """An RGBA PNG whose rows take the colours in turn (one colour: blank)."""
    return image_files.png_bytes([[colours[y % len(colours)]] * width for y in range(height)])


def good_folder(folder):
    write(os.path.join(folder, "r-0.png"), fake_png(1280, 30))
    write(os.path.join(folder, "r-0.txt"), "Tallowin.Taskbar bounds=(0,0 1280x30) desired=1280x30\n  Grid\n")


GOOD_GROUPING = ["always: button width 163, 3 buttons: Single | [group] 2 charmap | Notes",
                 "list: 1 popup(s)", "menu: 1 popup(s)",
                 "icons-always: button width 28, 3 buttons: Single | [group] 2 charmap | Notes",
                 "icons-never: button width 28, 4 buttons: Single | Character Map | Character Map | Notes",
                 "whenfull: button width 163, 4 buttons: Single | Character Map | Character Map | Notes"]


def good_grouping(folder):
    """The grouping run's files: the grouping report (with a window of
    another test program, "Notes", beside the run's own), the hotkey probes,
    the bar's menu and a task button's popups."""
    good_folder(folder)
    write(os.path.join(folder, "r-grp-report.txt"), "\n".join(GOOD_GROUPING))
    for label in ("always", "icons-always", "icons-never", "whenfull"):
        write(os.path.join(folder, f"r-grp-{label}.png"), fake_png(1280, 30))
    for step in ("list", "menu"):
        write(os.path.join(folder, f"r-grp-{step}-0.png"), real_png(180, 60))
        write(os.path.join(folder, f"r-grp-{step}-0.txt"), "ContextMenu bounds=(0.0,0.0 180.0x60.0)\n")
    write(os.path.join(folder, "r-bugs.txt"),
          "before: Win+1 free\nTallowin hotkeys on: Win+1 free\nTallowin hotkeys off: Win+1 free")
    write(os.path.join(folder, "r-taskbarmenu-0.png"), real_png(191, 197))
    for label, (w, h) in (("menu", (191, 197)), ("tip", (90, 19))):
        write(os.path.join(folder, f"r-{label}-0.png"), real_png(w, h))
        write(os.path.join(folder, f"r-{label}-0.txt"),
              f"rect (640, 10, {640 + w}, {10 + h})\nContextMenu bounds=(0.0,0.0 {w}.0x{h}.0)\n")


def grouping_line(folder, number, text):
    lines = list(GOOD_GROUPING)
    lines[number - 1] = text
    write(os.path.join(folder, "r-grp-report.txt"), "\n".join(lines))


# What a run reported where it had no windows to group, or its clicks
# found no group (the report of a run without them).
GROUPING_WITHOUT_WINDOWS = ("always: button width 163, 0 buttons: \nno group button\nlist: 0 popup(s)\n"
                            "menu: 0 popup(s)\nicons-always: button width 28, 0 buttons: \n"
                            "icons-never: button width 28, 0 buttons: \nwhenfull: button width 163, 0 buttons: ")
TAKEN = "Win+1 taken (0x80070581)"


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
    write(os.path.join(folder, "r-grp-traymenu-0.png"), real_png(180, 90))
    write(os.path.join(folder, "r-grp-traymenu-0.txt"), "ContextMenu\n")
    write(os.path.join(folder, "r-feat-search.png"), fake_png(460, 380))
    write(os.path.join(folder, "r-lang-report.txt"),
          'button text: "EN"\npopup 200 x 60 (ContextMenu)\nlang: 1 popup(s)')
    write(os.path.join(folder, "r-grp-lang-0.png"), fake_png(200, 60))
    write(os.path.join(folder, "r-grp-lang-0.txt"), "ContextMenu\n")


def feature_lines(folder, lines):
    """The features report with the lines given by number replaced."""
    path = os.path.join(folder, "r-feat-report.txt")
    with open(path, encoding="utf-8") as f:
        report = f.read().split("\n")
    for number, text in lines.items():
        report[number - 1] = text
    write(path, "\n".join(report))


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
    # No icon in the tray to open a menu for.
    (check_features, "features", "line 7 'tray: no icon'", lambda f: feature_lines(f, {7: "tray: no icon",
                                                                                       8: "traymenu: 0 popup(s)"})),
    (check_features, "features", "line 8 'traymenu: 0 popup(s)'", lambda f: feature_lines(f, {8: "traymenu: 0 popup(s)"})),
    (check_features, "features", "line 7 'tray: menu opened: false'",
     lambda f: feature_lines(f, {7: "tray: menu opened: false"})),
    (check_features, "features", "r-grp-traymenu-0.png is blank",
     lambda f: write(os.path.join(f, "r-grp-traymenu-0.png"), real_png(180, 90, ((255, 255, 255, 255),)))),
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


def every_keys_line_none(folder):
    for number in range(1, 7):
        path = os.path.join(folder, "r-use-report.txt")
        with open(path, encoding="utf-8") as f:
            head = f.read().split("\n")[number - 1].split("->")[0]
        break_use_line(folder, number, head + "-> None" if number != 4 else "keys: Menu key -> mode None, menu open false")


USABILITY_BREAKAGES = [
    # No task button and no tray icon took the keys.
    ("line 1 'keys: Win+T -> None'", every_keys_line_none),
    ("line 4 'keys: Menu key -> mode None, menu open false'",
     lambda f: break_use_line(f, 4, "keys: Menu key -> mode None, menu open false")),
    ("line 5 'keys: Win+B -> Some(\"Tray 2/3 focused true\")'",
     lambda f: break_use_line(f, 5, 'keys: Win+B -> Some("Tray 2/3 focused true")')),
    ("line 2 'keys: Right -> Some(\"Tasks 2/2 focused false\")'",
     lambda f: break_use_line(f, 2, 'keys: Right -> Some("Tasks 2/2 focused false")')),
    # The window's hiding and showing again not waited for.
    ("line 15 'desktops: Character Map moved to desktop Some(2), hidden false'",
     lambda f: break_use_line(f, 15, "desktops: Character Map moved to desktop Some(2), hidden false")),
    ("line 16 'desktops: after Show All Windows: Character Map on Some(1), visible false",
     lambda f: break_use_line(f, 16, "desktops: after Show All Windows: Character Map on Some(1), visible false, "
                                     "counts [2, 0, 0, 0]")),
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


def self_check_pictures():
    """The colours of a picture are counted; a PNG without pixels is none."""
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "p.png")
        write(path, real_png(7, 11, ((1, 2, 3, 255), (200, 100, 50, 128), (0, 0, 0, 0))))
        if png_colours(path) != 3 or png_colours(path, most=2) != 2:
            raise SystemExit("self-check: the colours of a picture are miscounted")
        write(path, real_png(5, 5, ((9, 9, 9, 255),)))
        if png_colours(path) != 1:
            raise SystemExit("self-check: a blank PNG counts more than one colour")
        write(path, fake_png(5, 5))
        if png_colours(path) is not None:
            raise SystemExit("self-check: a PNG without pixels was read")


def self_check_run_end():
    """A run its guard ended fails with what it waited for and its log; a
    failing check of a run shows its log too."""
    log = ("12:00:01 info Tallowix 1.0.0.0 starting\r\n12:06:41 warning SelfTest: --exit-after 400 ended the run "
           "before its self-tests were done; still pending: TALLOWIN_TEST_USABILITY, snapshot (not yet run)\r\n")
    wanted = ("usability: its guard ended the run while it was waiting for the usability report (--exit-after 400 "
              "ended the run before its self-tests were done; still pending: TALLOWIN_TEST_USABILITY, snapshot (not "
              "yet run))\n--- the program's log\n12:00:01 info Tallowix 1.0.0.0 starting")
    try:
        check_not_cut_short("usability", "the usability report", log)
    except Failure as e:
        if not str(e).startswith(wanted):
            raise SystemExit(f"self-check: a run its guard ended failed with {e}")
    else:
        raise SystemExit("self-check: a run its guard ended passed")
    check_not_cut_short("usability", "the usability report", "12:00:01 info SelfTest: every self-test is done; the run "
                                                             "ends\r\n")
    with tempfile.TemporaryDirectory() as root:
        run = ProgramRun("interact", 0, root, root, "12:00:01 info the log's line\r\n", 1.0)
        try:
            check_run(run, check_interact)
        except Failure as e:
            if not (str(e).startswith("interact: no report r-interact.txt") and "the log's line" in str(e)):
                raise SystemExit(f"self-check: a failed check showed no log: {e}")
        else:
            raise SystemExit("self-check: a run without its report passed")
        run.code = 3
        try:
            check_run(run, None)
        except Failure as e:
            if not str(e).startswith("interact: exit code 3\n--- the program's log"):
                raise SystemExit(f"self-check: a failed exit showed no log: {e}")
        else:
            raise SystemExit("self-check: a run that failed passed")


def self_check():
    breakages = [
        (check_snapshot, "snapshot", "r-0.png is 1280x31",
         lambda f: write(os.path.join(f, "r-0.png"), fake_png(1280, 31))),
        (check_snapshot, "snapshot", "files", lambda f: write(os.path.join(f, "r-open-0.txt"), "rect (0, 0, 1, 1)\n")),
        (check_snapshot, "snapshot", "no root", lambda f: write(os.path.join(f, "r-0.txt"), "garbage\n")),
        (check_grouping, "grouping", "line 2 'no group button'",
         lambda f: write(os.path.join(f, "r-grp-report.txt"), GROUPING_WITHOUT_WINDOWS)),
        (check_grouping, "grouping", "line 1 'always: button width 163, 0 buttons: ' shows 0 '[group] 2 charmap'",
         lambda f: grouping_line(f, 1, "always: button width 163, 0 buttons: ")),
        (check_grouping, "grouping", "line 5 'icons-never: button width 28, 3 buttons: Single | [group] 2 charmap",
         lambda f: grouping_line(f, 5, "icons-never: button width 28, 3 buttons: Single | [group] 2 charmap | Notes")),
        (check_grouping, "grouping", "line 6 'whenfull: button width 163, 3 buttons: Single | Character Map | Notes' "
                                     "shows 1 'Character Map', expected 2",
         lambda f: grouping_line(f, 6, "whenfull: button width 163, 3 buttons: Single | Character Map | Notes")),
        (check_grouping, "grouping", "line 2 'list: 0 popup(s)'", lambda f: grouping_line(f, 2, "list: 0 popup(s)")),
        (check_grouping, "grouping", "line 7 'extra' is one too many",
         lambda f: write(os.path.join(f, "r-grp-report.txt"), "\n".join(GOOD_GROUPING + ["extra"]))),
        (check_grouping, "grouping", "no picture r-grp-whenfull.png",
         lambda f: os.remove(os.path.join(f, "r-grp-whenfull.png"))),
        (check_grouping, "grouping", "no tree r-grp-menu-0.txt",
         lambda f: os.remove(os.path.join(f, "r-grp-menu-0.txt"))),
        (check_grouping, "grouping", "r-grp-list-0.png is blank",
         lambda f: write(os.path.join(f, "r-grp-list-0.png"), real_png(180, 60, ((255, 255, 255, 255),)))),
        (check_bugs, "bugs", "line 2", lambda f: write(os.path.join(f, "r-bugs.txt"),
                                                       "before: Win+1 free\nhotkeys on: Win+1 free\n"
                                                       "Tallowin hotkeys off: Win+1 free")),
        # Win+1 held by another program all along.
        (check_bugs, "bugs", f"line 1 'before: {TAKEN}'", lambda f: write(
            os.path.join(f, "r-bugs.txt"),
            f"before: {TAKEN}\nTallowin hotkeys on: {TAKEN}\nTallowin hotkeys off: {TAKEN}")),
        (check_bugs, "bugs", "no picture r-taskbarmenu-0.png",
         lambda f: os.remove(os.path.join(f, "r-taskbarmenu-0.png"))),
        (check_bugs, "bugs", "r-taskbarmenu-0.png is blank",
         lambda f: write(os.path.join(f, "r-taskbarmenu-0.png"), real_png(191, 197, ((12, 34, 56, 255),)))),
        (check_bugs, "bugs", "r-taskbarmenu-0.png is 191x20, too small",
         lambda f: write(os.path.join(f, "r-taskbarmenu-0.png"), real_png(191, 20))),
        (check_bugs, "bugs", "r-taskbarmenu-0.png cannot be read",
         lambda f: write(os.path.join(f, "r-taskbarmenu-0.png"), fake_png(191, 197))),
        (check_popups, "popups", "no tree r-menu-0.txt", lambda f: os.remove(os.path.join(f, "r-menu-0.txt"))),
        (check_popups, "popups", "no picture r-tip-0.png", lambda f: os.remove(os.path.join(f, "r-tip-0.png"))),
        (check_popups, "popups", "r-tip-0.png is blank",
         lambda f: write(os.path.join(f, "r-tip-0.png"), real_png(90, 19, ((255, 255, 225, 255),)))),
        (check_popups, "popups", "r-menu-0.png is (191, 196), its window 191x197",
         lambda f: write(os.path.join(f, "r-menu-0.png"), real_png(191, 196))),
        (check_popups, "popups", "r-tip-0.txt line 1 is no window rectangle",
         lambda f: write(os.path.join(f, "r-tip-0.txt"), "ToolTip bounds=(0.0,0.0 90.0x19.0)\n")),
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
        check_popups(fine2)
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
    self_check_pictures()
    self_check_run_end()
    try:
        check_settings_kept("s", {"A": 1}, {"A": 0})
    except Failure:
        pass
    else:
        raise SystemExit("self-check: a changed setting passed")
    print("check-selftest self-check: ok")


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    if sys.argv[1] == "--self-check":
        self_check()
        return
    try:
        run_checks(os.path.abspath(sys.argv[1]))
    except Failure as e:
        raise SystemExit(f"check-selftest: {e}")
    print("check-selftest: every scenario's files are as expected")


if __name__ == "__main__":
    main()
