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
        code, data, out = run_program(build, os.path.join(work, "scenarios"), {**base, **kept}, 10,
                                      {"TALLOWIN_TEST_GROUPING": "", "TALLOWIN_TEST_BUGS": "1",
                                       "TALLOWIN_TEST_POPUPS": ""})
        if code != 0:
            fail("grouping", f"exit code {code}")
        check_grouping(out)
        check_bugs(out)
        with open(os.path.join(data, "settings.json"), encoding="utf-8") as f:
            check_settings_kept("grouping and bugs", kept, json.load(f))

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
        fine3 = os.path.join(root, "good-desktops")
        os.makedirs(fine3)
        good_desktops(fine3)
        check_desktops(fine3)
        check_desktops_hidden(fine3)
        for n, (check, scenario, wanted, breaking) in enumerate(DESKTOPS_BREAKAGES):
            folder = os.path.join(root, f"bad-desktops{n}")
            os.makedirs(folder)
            good_desktops(folder)
            breaking(folder)
            expect_failure(check, folder, scenario, wanted)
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
