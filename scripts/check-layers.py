#!/usr/bin/env python3
"""check-layers.py [--self-check] [SRC]: fails when a file under SRC (default:
the checkout's src/) includes a header of a higher layer.

The layers, lowest first: base < settings < shell < xaml < app. A file's layer
is the first folder of its path below SRC; an include's layer is the first
folder of the path it names ("shell/tray/tray.h" is the shell layer), after
resolving a relative path against the including file's folder. Includes in
angle brackets are the system's and are not checked.

Prints one line per offending include ("src/base/x.cpp:3: includes
xaml/tree/tree.h (xaml is above base)") and exits with 1 when there is one,
0 otherwise. --self-check runs the check on a small made-up tree with one
upward include and fails unless exactly that include is reported.
"""

import os
import re
import sys
import tempfile

LAYERS = ["base", "settings", "shell", "xaml", "app"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".inc")


def layer_of(relative_path):
    first = relative_path.replace("\\", "/").split("/", 1)[0]
    return first if first in RANK else None


def check(src):
    problems = []
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(folder, name)
            own = layer_of(os.path.relpath(path, src))
            if own is None:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    named = m.group(1)
                    local = os.path.normpath(os.path.join(folder, named))
                    if os.path.exists(local):
                        target = os.path.relpath(local, src)
                    else:
                        target = named
                    if target.startswith(".."):
                        continue
                    other = layer_of(target)
                    if other is not None and RANK[other] > RANK[own]:
                        shown = os.path.relpath(path, os.path.dirname(src))
                        problems.append(f"{shown}:{number}: includes {named} ({other} is above {own})")
    return problems


def self_check():
    with tempfile.TemporaryDirectory() as root:
        src = os.path.join(root, "src")
        files = {
            "base/text.h": "#pragma once\n#include <string>\n",
            "settings/record.h": '#include "base/text.h"\n',
            "shell/tray/tray.h": '#include "settings/record.h"\n#include "../runtime/dispatcher.h"\n',
            "shell/runtime/dispatcher.h": '#include "base/text.h"\n',
            "xaml/tree/tree.h": '#include "shell/runtime/dispatcher.h"\n',
            "app/main.cpp": '#include "xaml/tree/tree.h"\n',
            # The deliberate fault: the base layer reaching up into the engine.
            "base/bad.cpp": '#include "base/text.h"\n#include "../xaml/tree/tree.h"\n',
        }
        for relative, text in files.items():
            path = os.path.join(src, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        found = check(src)
        expected = ["src/base/bad.cpp:2: includes ../xaml/tree/tree.h (xaml is above base)"]
        if found != expected:
            print("check-layers self-check failed: expected", expected, "got", found)
            return 1
    print("check-layers self-check: an upward include is reported")
    return 0


def main(argv):
    args = argv[1:]
    if args and args[0] == "--self-check":
        return self_check()
    src = args[0] if args else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")
    src = os.path.normpath(src)
    problems = check(src)
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} include(s) of a higher layer")
        return 1
    print("check-layers: no file includes a higher layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
