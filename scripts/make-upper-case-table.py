#!/usr/bin/env python3
"""Writes src/xaml/accessibility/upper_case_table.inc: the code points whose
Unicode full upper-case mapping is longer than one code point ("ß" -> "SS"),
with that mapping, for src/xaml/accessibility/properties.cpp (one-to-one
mappings come from the system there).

The data comes from this Python's Unicode database (str.upper implements the
full default mapping). Run it again after a Python upgrade brings a newer
Unicode version:
  python3 scripts/make-upper-case-table.py
"""

import os
import unicodedata

root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
out = os.path.join(root, "src", "xaml", "accessibility", "upper_case_table.inc")
lines = [f"// Made by scripts/make-upper-case-table.py from Unicode {unicodedata.unidata_version}; do not edit.\n"]
for c in range(0x110000):
    upper = chr(c).upper()
    if len(upper) > 1:
        text = "".join(u if ord(u) < 0x80 else f"\\u{ord(u):04X}" for u in upper)
        lines.append(f'{{0x{c:04X}, "{text}"}},\n')
with open(out, "w", encoding="utf-8") as f:
    f.writelines(lines)
