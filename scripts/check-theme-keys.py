#!/usr/bin/env python3
"""check-theme-keys.py [--self-check] [ASSETS]: checks the themes and the
taskbar view in ASSETS (default: the checkout's assets/).

- Themes/ holds the nineteen themes and nothing else but README.md; each is
  a ResourceDictionary; all begin with a UTF-8 byte-order mark but
  "Windows XP Embedded Style.xaml", which does not.
- The key table in Themes/README.md (key, kind, in, reader): System.xaml
  defines every key marked "every theme" or "System", and every theme
  defines the keys marked "every theme" in its own file; every key a theme
  sets is a row of the table, with the kind the table gives ("Double",
  "Boolean", "BitmapImage", "ToolTip", "Style for Button", "ControlTemplate
  for UserControl", ...; "Brush" is any brush).
- "GlobalFontFamily" is defined by every theme whose name does not begin
  with "System", and by none whose name does (the program adds it).
- A theme's merged dictionaries name theme files that exist.
- System.xaml holds no fixed colour (a "#..." value or a named colour other
  than Transparent): its colours come from the system. The other "System"
  themes hold none but black, white (at any alpha) and Transparent: they
  lighten and darken the system's colours, nothing more.
- Views/Taskbar.xaml begins with a byte-order mark; its root is
  appbar:AppBarWindow of x:Class "Tallowin.Taskbar".
- Every resource key that the view or a theme names in a DynamicResource or
  StaticResource (keys given as {x:Static ...} are the system's and are
  skipped) is defined by Languages/English.xaml, System.xaml, the view's own
  resources (for the view), the theme itself or a dictionary it merges (for
  a theme), or the program's code ("GlobalFontFamily",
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
THEMES = ["System Vista", "System XP", "System", "Watercolor", "Windows 2000", "Windows 95-98",
          "Windows Longhorn Aero", "Windows Me", "Windows Vista Aero", "Windows Vista Basic",
          "Windows Vista Classic", "Windows XP Blue", "Windows XP Classic", "Windows XP Embedded Style",
          "Windows XP Olive Green", "Windows XP Royale Noir", "Windows XP Royale", "Windows XP Silver",
          "Windows XP Zune Style"]
WITHOUT_BOM = {"Windows XP Embedded Style"}
# Colours a "System..." theme other than System may fix: black and white at
# any alpha, and clear.
PLAIN = re.compile(r"^\s*#(?:[0-9A-Fa-f]{2})?(?:000000|FFFFFF|ffffff)\s*$")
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
    """(key, kind, in) of each row of the README's key table."""
    rows = []
    lines = readme_text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if re.match(r"\|\s*key\s*\|\s*kind\s*\|\s*in\s*\|", line))
    except StopIteration:
        return rows
    for line in lines[start + 2:]:
        if not line.startswith("|"):
            break
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) >= 3:
            rows.append((cells[0], cells[1], cells[2]))
    return rows


def local(tag):
    return tag.split("}", 1)[1] if "}" in tag else tag


def kind_of(element):
    name = local(element.tag)
    if name in ("Style", "ControlTemplate"):
        target = element.get("TargetType", "")
        return f"{name} for {target.split(':')[-1]}"
    return name


def kind_matches(element, kind):
    return kind_of(element) == kind or (kind == "Brush" and local(element.tag).endswith("Brush"))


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


def fixed_colours(root, allowed=None):
    """(value, element name) of every fixed colour in the tree that
    `allowed` (a pattern) does not accept."""
    colours = named_colours()
    found = []
    for element in root.iter():
        values = [(name, value) for name, value in element.attrib.items()]
        if local(element.tag) == "Setter":
            values.append((element.get("Property", ""), element.get("Value", "")))
        for name, value in values:
            name = local(name).split(".")[-1]
            if HEX_COLOUR.match(value) or (name in COLOUR_PROPERTIES and value.strip().lower() in colours):
                if not (allowed and allowed.match(value)):
                    found.append((value.strip(), local(element.tag)))
    return found


def merged_sources(root):
    return [m.get("Source") for m in root.iter(f"{{{PRESENTATION}}}ResourceDictionary")
            if m is not root and m.get("Source")]


def check(assets):
    problems = []
    themes_folder = os.path.join(assets, "Themes")
    theme_path = os.path.join(themes_folder, "System.xaml")
    view_path = os.path.join(assets, "Views", "Taskbar.xaml")
    english_path = os.path.join(assets, "Languages", "English.xaml")
    readme_path = os.path.join(themes_folder, "README.md")

    parsed = {}
    for path in (view_path, english_path):
        try:
            data = read(path)
            parsed[path] = (data, ET.fromstring(data))
        except (OSError, ET.ParseError) as error:
            problems.append(f"{path}: cannot be read ({error})")
    themes = {}
    for name in THEMES:
        path = os.path.join(themes_folder, name + ".xaml")
        try:
            data = read(path)
            themes[name] = (path, data, ET.fromstring(data))
        except (OSError, ET.ParseError) as error:
            problems.append(f"{path}: cannot be read ({error})")
    try:
        present = os.listdir(themes_folder)
    except OSError:
        present = []
    for file_name in sorted(present):
        if file_name != "README.md" and file_name[:-len(".xaml")] not in THEMES:
            problems.append(f"{os.path.join(themes_folder, file_name)}: is no theme of the program")
    if len(parsed) < 2 or "System" not in themes:
        return problems
    view_bytes, view = parsed[view_path]
    english = parsed[english_path][1]
    _, theme_bytes, theme = themes["System"]

    if not view_bytes.startswith(BOM):
        problems.append(f"{view_path}: does not begin with a UTF-8 byte-order mark")
    for name, (path, data, root) in themes.items():
        if name in WITHOUT_BOM and data.startswith(BOM):
            problems.append(f"{path}: begins with a byte-order mark")
        elif name not in WITHOUT_BOM and not data.startswith(BOM):
            problems.append(f"{path}: does not begin with a UTF-8 byte-order mark")
        if root.tag != f"{{{PRESENTATION}}}ResourceDictionary":
            problems.append(f"{path}: the root is {local(root.tag)}, not a ResourceDictionary")

    rows = table_rows(read(readme_path).decode("utf-8"))
    if not rows:
        problems.append(f"{readme_path}: no key table")
    table = {key: (kind, where) for key, kind, where in rows}
    for name, (path, data, root) in themes.items():
        entries = keyed(root)
        for key, (kind, where) in table.items():
            if key not in entries and (where == "every theme" or (where == "System" and name == "System")):
                problems.append(f"{path}: no {key} ({kind})")
        for key, element in entries.items():
            if key not in table:
                problems.append(f"{path}: {key} is no key of the table in {readme_path}")
            elif not kind_matches(element, table[key][0]):
                problems.append(f"{path}: {key} is a {kind_of(element)}, not a {table[key][0]}")
        has_font = "GlobalFontFamily" in entries
        if name.startswith("System") and has_font:
            problems.append(f"{path}: defines GlobalFontFamily, which the program gives the System themes")
        elif not name.startswith("System") and not has_font:
            problems.append(f"{path}: no GlobalFontFamily (FontFamily)")
        for source in merged_sources(root):
            if source[:-len(".xaml")] not in themes or not source.endswith(".xaml"):
                problems.append(f"{path}: merges {source}, which is no theme")
        if name.startswith("System"):
            for value, element in fixed_colours(root, None if name == "System" else PLAIN):
                problems.append(f"{path}: a fixed colour {value} in {element}")

    appbar = "clr-namespace:Orlinder.AppBar"
    if view.tag != f"{{{appbar}}}AppBarWindow":
        problems.append(f"{view_path}: the root is {view.tag}, not appbar:AppBarWindow")
    if view.get(f"{{{LANGUAGE}}}Class") != "Tallowin.Taskbar":
        problems.append(f"{view_path}: x:Class is not Tallowin.Taskbar")

    def own_keys(name, seen=()):
        """The keys a theme file defines itself or through what it merges."""
        if name in seen or name not in themes:
            return set()
        root = themes[name][2]
        keys = set(keyed(root))
        for source in merged_sources(root):
            keys |= own_keys(source[:-len(".xaml")], (*seen, name))
        return keys

    view_keys = set()
    for resources in view.iter(f"{{{PRESENTATION}}}Window.Resources"):
        view_keys |= set(keyed(resources))
    known = set(keyed(english)) | set(keyed(theme)) | CODE_KEYS
    checked = [(view_path, view_bytes, view_keys)]
    checked += [(path, data, own_keys(name)) for name, (path, data, _) in themes.items()]
    for path, data, own in checked:
        for key in sorted(references(data.decode("utf-8-sig"))):
            if key not in known and key not in own:
                problems.append(f"{path}: the resource {key} is defined nowhere")
    return problems


def self_check():
    source = os.path.join(HERE, "..", "assets")
    luna = "Themes/Windows XP Olive Green.xaml"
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
        ("a fixed colour in System XP other than black or white", "Themes/System XP.xaml",
         lambda t: t.replace('Color="#FF000000" Opacity="0.35"', 'Color="#FF102030" Opacity="0.35"'),
         "fixed colour #FF102030"),
        ("no byte-order mark", "Themes/System.xaml", lambda t: t.lstrip("\ufeff"), "byte-order mark"),
        ("no byte-order mark on a theme", "Themes/Windows 95-98.xaml", lambda t: t.lstrip("\ufeff"),
         "Windows 95-98.xaml: does not begin with a UTF-8 byte-order mark"),
        ("a byte-order mark on Embedded Style", "Themes/Windows XP Embedded Style.xaml", lambda t: "\ufeff" + t,
         "Windows XP Embedded Style.xaml: begins with a byte-order mark"),
        ("a theme without a key every theme states", luna,
         lambda t: t.replace('<s:Boolean x:Key="UseFloatingStartButton">False</s:Boolean>', ''),
         "Windows XP Olive Green.xaml: no UseFloatingStartButton"),
        ("a theme key outside the table", luna,
         lambda t: t.replace('x:Key="LunaGripLight"', 'x:Key="OliveGripLight"'),
         "OliveGripLight is no key of the table"),
        ("a theme key of the wrong kind", luna,
         lambda t: t.replace('<s:Double x:Key="TaskbarWidth">104</s:Double>', '<s:String x:Key="TaskbarWidth">104</s:String>'),
         "Windows XP Olive Green.xaml: TaskbarWidth is a String"),
        ("a brush where a style belongs", luna,
         lambda t: t.replace('x:Key="LunaText"', 'x:Key="Tray"'),
         "Tray is a SolidColorBrush, not a Style for GroupBox"),
        ("a theme without its font", luna,
         lambda t: t.replace('<FontFamily x:Key="GlobalFontFamily">Tahoma</FontFamily>', ''),
         "Windows XP Olive Green.xaml: no GlobalFontFamily"),
        ("a System theme with a font of its own", "Themes/System Vista.xaml",
         lambda t: t.replace('<BitmapImage x:Key="StartIconImage"', '<FontFamily x:Key="GlobalFontFamily">Tahoma</FontFamily><BitmapImage x:Key="StartIconImage"'),
         "System Vista.xaml: defines GlobalFontFamily"),
        ("a merged dictionary that is no theme", luna,
         lambda t: t.replace('Source="Windows XP Blue.xaml"', 'Source="Windows XP Bleu.xaml"'),
         "merges Windows XP Bleu.xaml, which is no theme"),
        ("an unknown resource in a merged theme", "Themes/Windows XP Blue.xaml",
         lambda t: t.replace('{DynamicResource LunaTrayLight}', '{DynamicResource LunaTrayGlow}'),
         "the resource LunaTrayGlow is defined nowhere"),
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
        files = [f"Themes/{name}.xaml" for name in THEMES] + ["Themes/README.md", "Views/Taskbar.xaml",
                                                             "Languages/English.xaml"]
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
        # A theme file the program does not know, and one that is missing.
        stray = os.path.join(temp, "Themes", "Windows 7.xaml")
        shutil.copyfile(os.path.join(temp, "Themes", "Windows 2000.xaml"), stray)
        if not any("Windows 7.xaml: is no theme" in line for line in check(temp)):
            failures.append("a stray theme file is not reported")
        os.remove(stray)
        os.remove(os.path.join(temp, "Themes", "Watercolor.xaml"))
        if not any("Watercolor.xaml: cannot be read" in line for line in check(temp)):
            failures.append("a missing theme is not reported")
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
