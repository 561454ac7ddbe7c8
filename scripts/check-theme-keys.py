#!/usr/bin/env python3
"""check-theme-keys.py [--self-check] [ASSETS]: checks the System theme and
the taskbar view in ASSETS (default: the checkout's assets/).

- Themes/System.xaml begins with a UTF-8 byte-order mark, is a
  ResourceDictionary, and defines every key of the table in
  Themes/README.md with the kind the table gives ("Double", "Boolean",
  "FontWeight", "BitmapImage", "ToolTip", "Style for Button",
  "ControlTemplate for UserControl", ...).
- System.xaml holds no fixed colour (a "#..." value or a named colour other
  than Transparent): its colours come from the system.
- Views/Taskbar.xaml begins with a byte-order mark; its root is
  appbar:AppBarWindow of x:Class "Tallowin.Taskbar".
- Every resource key that the view or the theme names in a DynamicResource or
  StaticResource (keys given as {x:Static ...} are the system's and are
  skipped) is defined by Languages/English.xaml, System.xaml, the view's own
  resources or the program's code ("GlobalFontFamily",
  "menuTextRenderingModeConverter").

Prints one line per problem and exits with 1 when there is one, 0 otherwise.
--self-check breaks copies of the files in a temporary folder in each of
these ways and fails unless every break is reported.
"""

import os
import re
import shutil
import sys
import tempfile
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
PRESENTATION = "http://schemas.microsoft.com/winfx/2006/xaml/presentation"
LANGUAGE = "http://schemas.microsoft.com/winfx/2006/xaml"
BOM = b"\xef\xbb\xbf"
# Keys the program puts into the application dictionary itself.
CODE_KEYS = {"GlobalFontFamily", "menuTextRenderingModeConverter"}
REFERENCE = re.compile(r"\{\s*(?:DynamicResource|StaticResource)\s+(?:ResourceKey\s*=\s*)?([^\s,{}]+)\s*\}")
HEX_COLOUR = re.compile(r"^\s*#[0-9A-Fa-f]{3,8}\s*$")
# Properties whose values are colours or brushes.
COLOUR_PROPERTIES = {"Background", "Foreground", "BorderBrush", "Fill", "Stroke", "Color", "Brush",
                     "OpacityMask", "CaretBrush", "SelectionBrush"}


def named_colours():
    """The named colours the engine knows, read from its table."""
    path = os.path.join(HERE, "..", "src", "xaml", "types", "statics.cpp")
    with open(path, encoding="utf-8") as f:
        names = set(re.findall(r'^\s*\{"([A-Za-z]+)", \{\d+, \d+, \d+, \d+\}\},', f.read(), re.M))
    return {n.lower() for n in names} - {"transparent"}


def table_rows(readme_text):
    """(key, kind) of each row of the README's key table."""
    rows = []
    lines = readme_text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if re.match(r"\|\s*key\s*\|\s*kind\s*\|", line))
    except StopIteration:
        return rows
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 2:
            rows.append((cells[0], cells[1]))
    return rows


def local(tag):
    return tag.split("}", 1)[1] if "}" in tag else tag


def kind_of(element):
    name = local(element.tag)
    if name in ("Style", "ControlTemplate"):
        target = element.get("TargetType", "")
        return f"{name} for {target.split(':')[-1]}"
    return name


def keyed(root):
    """x:Key -> element, for the dictionary's direct entries."""
    return {e.get(f"{{{LANGUAGE}}}Key"): e for e in root if e.get(f"{{{LANGUAGE}}}Key") is not None}


def references(text):
    refs = set(REFERENCE.findall(text))
    refs |= set(re.findall(r'<StaticResource\s+ResourceKey="([^"{}]+)"', text))
    return refs


def read(path):
    with open(path, "rb") as f:
        return f.read()


def check(assets):
    problems = []
    theme_path = os.path.join(assets, "Themes", "System.xaml")
    view_path = os.path.join(assets, "Views", "Taskbar.xaml")
    english_path = os.path.join(assets, "Languages", "English.xaml")
    readme_path = os.path.join(assets, "Themes", "README.md")

    parsed = {}
    for path in (theme_path, view_path, english_path):
        try:
            data = read(path)
            parsed[path] = (data, ET.fromstring(data))
        except (OSError, ET.ParseError) as error:
            problems.append(f"{path}: cannot be read ({error})")
    if len(parsed) < 3:
        return problems
    theme_bytes, theme = parsed[theme_path]
    view_bytes, view = parsed[view_path]
    english = parsed[english_path][1]

    for path, data in ((theme_path, theme_bytes), (view_path, view_bytes)):
        if not data.startswith(BOM):
            problems.append(f"{path}: does not begin with a UTF-8 byte-order mark")

    if theme.tag != f"{{{PRESENTATION}}}ResourceDictionary":
        problems.append(f"{theme_path}: the root is {local(theme.tag)}, not a ResourceDictionary")
    entries = keyed(theme)
    rows = table_rows(read(readme_path).decode("utf-8"))
    if not rows:
        problems.append(f"{readme_path}: no key table")
    for key, kind in rows:
        element = entries.get(key)
        if element is None:
            problems.append(f"{theme_path}: no {key} ({kind})")
        elif kind_of(element) != kind:
            problems.append(f"{theme_path}: {key} is a {kind_of(element)}, not a {kind}")

    colours = named_colours()
    for element in theme.iter():
        values = [(name, value) for name, value in element.attrib.items()]
        if local(element.tag) == "Setter":
            values.append((element.get("Property", ""), element.get("Value", "")))
        for name, value in values:
            name = local(name).split(".")[-1]
            if HEX_COLOUR.match(value) or (name in COLOUR_PROPERTIES and value.strip().lower() in colours):
                problems.append(f"{theme_path}: a fixed colour {value.strip()} in {local(element.tag)}")

    appbar = "clr-namespace:Orlinder.AppBar"
    if view.tag != f"{{{appbar}}}AppBarWindow":
        problems.append(f"{view_path}: the root is {view.tag}, not appbar:AppBarWindow")
    if view.get(f"{{{LANGUAGE}}}Class") != "Tallowin.Taskbar":
        problems.append(f"{view_path}: x:Class is not Tallowin.Taskbar")

    view_keys = set()
    for resources in view.iter(f"{{{PRESENTATION}}}Window.Resources"):
        view_keys |= set(keyed(resources))
    known = set(keyed(english)) | set(entries) | CODE_KEYS
    for path, data, own in ((view_path, view_bytes, view_keys), (theme_path, theme_bytes, set())):
        for key in sorted(references(data.decode("utf-8-sig"))):
            if key not in known and key not in own:
                problems.append(f"{path}: the resource {key} is defined nowhere")
    return problems


def self_check():
    source = os.path.join(HERE, "..", "assets")
    breaks = [
        ("a missing key", "Themes/System.xaml", lambda t: t.replace('x:Key="TaskbarRowHeight"', 'x:Key="TaskbarRowHeightX"'),
         "no TaskbarRowHeight"),
        ("a key of the wrong kind", "Themes/System.xaml",
         lambda t: t.replace('<s:Boolean x:Key="UseLargeIcons">False</s:Boolean>',
                             '<s:String x:Key="UseLargeIcons">False</s:String>'), "UseLargeIcons is a String"),
        ("a style for the wrong type", "Themes/System.xaml",
         lambda t: t.replace('x:Key="Tray" TargetType="GroupBox"', 'x:Key="Tray" TargetType="Border"'),
         "Tray is a Style for Border"),
        ("a fixed hex colour", "Themes/System.xaml",
         lambda t: t.replace('<Setter Property="Padding" Value="2"/>',
                             '<Setter Property="Padding" Value="2"/><Setter Property="Background" Value="#C0C0C0"/>'),
         "fixed colour #C0C0C0"),
        ("a fixed named colour", "Themes/System.xaml",
         lambda t: t.replace('<Border Padding="{TemplateBinding Padding}">', '<Border Padding="{TemplateBinding Padding}" Background="Silver">'),
         "fixed colour Silver"),
        ("no byte-order mark", "Themes/System.xaml", lambda t: t.lstrip("\ufeff"), "byte-order mark"),
        ("an unknown resource in the view", "Views/Taskbar.xaml",
         lambda t: t.replace('Style="{DynamicResource Tray}"', 'Style="{DynamicResource TrayX}"'),
         "the resource TrayX is defined nowhere"),
        ("an unknown resource item in a menu", "Views/Taskbar.xaml",
         lambda t: t.replace('<StaticResource ResourceKey="PropertiesMenuItem"/>',
                             '<StaticResource ResourceKey="PropertiesMenuItemX"/>', 1),
         "the resource PropertiesMenuItemX is defined nowhere"),
        ("an unknown resource in the theme", "Themes/System.xaml",
         lambda t: t.replace("{DynamicResource start_text}", "{DynamicResource start_textX}"),
         "the resource start_textX is defined nowhere"),
        ("a wrong class", "Views/Taskbar.xaml", lambda t: t.replace('x:Class="Tallowin.Taskbar"', 'x:Class="Tallowin.Bar"'),
         "x:Class is not Tallowin.Taskbar"),
    ]
    failures = []
    with tempfile.TemporaryDirectory() as temp:
        for folder in ("Themes", "Views", "Languages"):
            os.makedirs(os.path.join(temp, folder))
        files = ["Themes/System.xaml", "Themes/README.md", "Views/Taskbar.xaml", "Languages/English.xaml"]
        for name in files:
            shutil.copyfile(os.path.join(source, name), os.path.join(temp, name))
        if check(temp):
            failures.append("the sound files are reported: " + "; ".join(check(temp)))
        for what, name, edit, expected in breaks:
            path = os.path.join(temp, name)
            original = read(path).decode("utf-8")
            broken = edit(original)
            if broken == original:
                failures.append(f"{what}: the edit did not apply")
                continue
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(broken)
            if not any(expected in line for line in check(temp)):
                failures.append(f"{what} is not reported")
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(original)
    for failure in failures:
        print(f"check-theme-keys.py self-check: {failure}")
    return 1 if failures else 0


def main(argv):
    if argv and argv[0] == "--self-check":
        return self_check()
    problems = check(argv[0] if argv else os.path.join(HERE, "..", "assets"))
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
