#!/usr/bin/env python3
"""check-selftest.py BUILD_DIR | --self-check

Runs the program's self-tests under Wine against BUILD_DIR/bin/Tallowix.exe,
each run in a throw-away data folder, and checks what they wrote: the file
names, each picture's size (a bar's picture is its tree's root size at 96
DPI), each report's lines, the settings file against the one before, and
that nothing was left in the temporary folder. A failure names the scenario
and the line. Run it with the Wine environment of scripts/with-wine.sh (the
test command does).

--self-check runs the checks on made-up folders: a good one passes and
each broken one fails with its scenario named.
"""

import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time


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


# --- usability -----------------------------------------------------------

USE_FOCUS = r'(Some\("(Tasks|Tray) \d+/\d+ focused (true|false)"\)|None)'
USE_POPUP_LINES = 3  # the popup counts of the menu, calendar and folder menu: counted, not written
USE_PICTURES = ("grp-keys-focus", "grp-keys-tray", "grp-folder-bar")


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

    for step in ("calendar", "folder-menu"):
        if picture(f"{name}-grp-{step}-0.png") is None:
            fail(scenario, f"no picture {name}-grp-{step}-0.png")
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
    done = subprocess.run(command, env=env, capture_output=True, timeout=seconds + 120)
    return done.returncode, data, out


# The scenario starts 14 s after the bar opens and walks 7.5 s of waits;
# its steps' own work brought its end to about 27.5 s under Wine.
USABILITY_SECONDS = 34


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
        code, data, out = run_program(build, os.path.join(work, "scenarios"), {**base, **kept}, 10,
                                      {"TALLOWIN_TEST_GROUPING": "", "TALLOWIN_TEST_BUGS": "1",
                                       "TALLOWIN_TEST_POPUPS": ""})
        if code != 0:
            fail("grouping", f"exit code {code}")
        check_grouping(out)
        check_bugs(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("grouping and bugs", kept, json.load(f))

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
    for step in ("calendar", "folder-menu"):
        write(os.path.join(folder, f"r-grp-{step}-0.png"), fake_png(200, 180))
    write(os.path.join(folder, "r-use-props.png"), fake_png(500, 400))
    write(os.path.join(folder, "r-use-props.txt"), "Tallowin.PropertiesWindow bounds=(0,0 500x400)\n")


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
]


def expect_failure(check, folder, scenario, wanted):
    try:
        check(folder)
    except Failure as e:
        if not str(e).startswith(scenario + ":") or wanted not in str(e):
            raise SystemExit(f"self-check: wrong failure {e!r}, expected {scenario} with {wanted!r}")
        return
    raise SystemExit(f"self-check: {check.__name__} passed a broken folder ({wanted})")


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
        for n, (wanted, breaking) in enumerate(USABILITY_BREAKAGES):
            folder = os.path.join(root, f"use{n}")
            os.makedirs(folder)
            good_usability(folder)
            check_usability(folder)
            breaking(folder)
            expect_failure(check_usability, folder, "usability", wanted)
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
