#!/usr/bin/env python3
"""check-unity.py [--self-check] [--sources] [--stamp FILE] [--root DIR]...
[--list FILE] [FILE...]: fails when test files that are compiled together
would clash; with --sources, when the program's own files would.

The test files of one folder are compiled together, a few per translation
unit (a unity build): every file sees what the files before it defined at
namespace scope, their anonymous namespaces are one namespace, and their
macros stay defined. So within one folder:

- a name defined at namespace scope (a function, class, enumeration or
  variable, in an anonymous namespace or not) is defined by one file only,
  and not by a header (below a --root) that a file of the folder includes:
  two files defining `make_button`, even with different parameters or in
  different namespaces, would overload or hide each other silently;
- a macro a file defines is #undef'd by the end of that file.

The program's own files (--sources) keep their names in namespaces of
their own, and the linker already refuses two external definitions of one
name: there only a name of internal linkage (in an anonymous namespace, or
static) must not share its name with a name of another file of the folder,
or of a header below a --root that one includes, in the same or an
enclosing namespace; and macros are #undef'd as above.

The files given are grouped by their folder. Overloads meant to be found by
argument-dependent lookup (operators, PrintTo) may repeat, and so may type
aliases (the same alias twice is allowed, two different ones fail to
compile, which is clear enough) and members defined out of their class.

Prints one line per clash ("tests/xaml/a/x_test.cpp:12: `make_button` is
also defined in tests/xaml/a/y_test.cpp:40 ...") and exits with 1 when there
is one; with --stamp, writes FILE when there is none. --list names a file
that lists more files, one per line. --self-check runs the check on made-up
files with known clashes and fails unless exactly those are reported.

The C++ is read by a small scanner (comments, literals and preprocessor
lines set aside, braces followed), not a compiler: it knows enough of the
forms test files use; a definition in a form it does not know goes
unchecked.
"""

import os
import re
import sys
import tempfile

# Names that may be defined by several files: overloads looked up by type.
ALLOWED = {"PrintTo"}

TOKEN = re.compile(r"""
    (?P<str>"")
  | (?P<id>[A-Za-z_][A-Za-z_0-9]*)
  | (?P<num>\.?[0-9](?:[eEpP][+-]|[A-Za-z0-9_.'])*)
  | (?P<punct>::|->|.)
""", re.VERBOSE | re.DOTALL)

RAW_STRING = re.compile(r'(?:u8|[uUL])?R"([^ ()\\\t\n]{0,16})\(')
PREPROCESSOR = re.compile(r"^\s*#\s*(define|undef)\s+([A-Za-z_][A-Za-z_0-9]*)")


def strip(text):
    """Gives the text with comments, string and character literals and
    preprocessor lines blanked (line breaks kept), and the #define and
    #undef lines as (line, directive, name)."""
    out = []
    macros = []
    i, n, line = 0, len(text), 1
    at_line_start = True
    while i < n:
        c = text[i]
        if c == "\n":
            out.append(c)
            line += 1
            i += 1
            at_line_start = True
            continue
        if at_line_start and c in " \t":
            out.append(c)
            i += 1
            continue
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            end = i
            while True:
                nl = text.find("\n", end)
                if nl < 0:
                    nl = n
                if nl > i and text[nl - 1] == "\\" and nl < n:
                    end = nl + 1
                    continue
                break
            directive = text[i:nl]
            m = PREPROCESSOR.match(directive)
            if m:
                macros.append((line, m.group(1), m.group(2)))
            breaks = directive.count("\n")
            out.append("\n" * breaks)
            line += breaks
            i = nl
            continue
        at_line_start = False
        if text.startswith("//", i):
            nl = text.find("\n", i)
            i = n if nl < 0 else nl
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            breaks = text.count("\n", i, end)
            out.append(" " + "\n" * breaks)
            line += breaks
            i = end
            continue
        m = RAW_STRING.match(text, i)
        if m and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            close = ")" + m.group(1) + '"'
            end = text.find(close, m.end())
            end = n if end < 0 else end + len(close)
            breaks = text.count("\n", i, end)
            out.append('""' + "\n" * breaks)
            line += breaks
            i = end
            continue
        if c in "\"'":
            # A quote right after a digit is a digit separator, not a literal.
            if c == "'" and i > 0 and text[i - 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append('""' if c == '"' else "0")
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out), macros


def tokens(text):
    line = 1
    for m in TOKEN.finditer(text):
        value = m.group(0)
        if value == "\n":
            line += 1
            continue
        if value.isspace():
            continue
        yield value, line


def skip_angles(stmt, k):
    """Index after the <...> that starts at stmt[k]."""
    depth = 0
    while k < len(stmt):
        t = stmt[k][0]
        if t == "<":
            depth += 1
        elif t == ">":
            depth -= 1
            if depth == 0:
                return k + 1
        elif t in "({[":
            k = skip_brackets(stmt, k)
            continue
        k += 1
    return k


def skip_brackets(stmt, k):
    """Index after the bracketed group that starts at stmt[k]."""
    pairs = {"(": ")", "[": "]", "{": "}"}
    opening = stmt[k][0]
    closing = pairs[opening]
    depth = 0
    while k < len(stmt):
        t = stmt[k][0]
        if t == opening:
            depth += 1
        elif t == closing:
            depth -= 1
            if depth == 0:
                return k + 1
        k += 1
    return k


def is_identifier(t):
    return t[0].isalpha() or t[0] == "_"


def qualified_name_before(stmt, k):
    """The name (with its qualifiers) that ends just before stmt[k]."""
    parts = []
    j = k - 1
    while j >= 0 and is_identifier(stmt[j][0]):
        part = stmt[j][0]
        if j >= 1 and stmt[j - 1][0] == "~":
            part = "~" + part  # a destructor
            j -= 1
        parts.append(part)
        if j >= 1 and stmt[j - 1][0] == "::":
            j -= 2
            continue
        break
    if not parts:
        return None, None
    return "::".join(reversed(parts)), stmt[k - 1][1]


CLASS_KEYS = {"class", "struct", "union", "enum"}
SPECIFIERS = {"final", "alignas"}


def classify(stmt, ends_with_body):
    """The (name, line, kind) a namespace-scope statement defines, or None.
    `stmt` is its tokens up to the `;` or the `{` of its body."""
    k = 0
    while k < len(stmt) and stmt[k][0] == "template":
        k = skip_angles(stmt, k + 1)
    stmt = stmt[k:]
    if not stmt:
        return None
    first = stmt[0][0]
    words = [t for t, _ in stmt]
    if re.fullmatch(r"[A-Z][A-Z0-9_]*", first) and len(stmt) > 1 and stmt[1][0] == "(":
        return None  # a macro's use: TEST(...), TEST_F(...)
    if first in ("static_assert", "extern", "friend", "namespace", "asm"):
        return None
    if first == "using":
        if len(stmt) > 2 and is_identifier(stmt[1][0]) and stmt[2][0] == "=":
            return stmt[1][0], stmt[1][1], "alias"
        return None  # a using-directive or using-declaration
    if first == "typedef":
        name, line = qualified_name_before(stmt, len(stmt))
        return (name, line, "alias") if name else None
    if "operator" in words:
        return None
    # The first of `(`, `=` and a class key at bracket depth 0.
    k = 0
    while k < len(stmt):
        t = stmt[k][0]
        if t in CLASS_KEYS:
            if not ends_with_body:
                return None  # a declaration, or a variable of an elaborated type
            k += 1
            while k < len(stmt) and (stmt[k][0] in ("class", "struct") or stmt[k][0] == "["):
                k = skip_brackets(stmt, k) if stmt[k][0] == "[" else k + 1
            if k < len(stmt) and stmt[k][0] in SPECIFIERS:
                k += 1
            end = k
            while end + 1 < len(stmt) and stmt[end + 1][0] == "::":
                end += 2
            if end >= len(stmt) or not is_identifier(stmt[end][0]):
                return None  # an unnamed class
            name, line = qualified_name_before(stmt, end + 1)
            if end + 1 < len(stmt) and stmt[end + 1][0] == "<":
                # A specialisation: its arguments are part of the name.
                after = skip_angles(stmt, end + 1)
                name += "".join(t for t, _ in stmt[end + 1:after])
            return name, line, "class"
        if t == "=":
            name, line = qualified_name_before(stmt, k)
            return (name, line, "variable") if name else None
        if t == "(":
            if not ends_with_body:
                return None  # a function's declaration
            name, line = qualified_name_before(stmt, k)
            return (name, line, "function") if name else None
        if t == "<":
            k = skip_angles(stmt, k)
            continue
        if t in "[{":
            k = skip_brackets(stmt, k)
            continue
        k += 1
    # A variable: `int count;` or `std::vector<int> all{...}`.
    if first in ("extern",):
        return None
    name, line = qualified_name_before(stmt, len(stmt))
    return (name, line, "variable") if name else None


def later_declarators(stmt):
    """The names declared after the first in `int a = 1, b = 2;`, with their
    lines: an identifier after a comma at bracket depth 0."""
    names = []
    depth = 0
    k = 0
    while k < len(stmt):
        t = stmt[k][0]
        if t in "([{":
            k = skip_brackets(stmt, k)
            continue
        if t == "<" and depth == 0 and k > 0 and is_identifier(stmt[k - 1][0]) and "=" not in [w for w, _ in stmt[:k]]:
            k = skip_angles(stmt, k)  # template arguments of the type
            continue
        if t == "," and k + 1 < len(stmt):
            j = k + 1
            while j < len(stmt) and stmt[j][0] in ("*", "&"):
                j += 1
            if j < len(stmt) and is_identifier(stmt[j][0]):
                names.append((stmt[j][0], stmt[j][1]))
        k += 1
    return names


def definitions(text):
    """The names a file defines at namespace scope, as (namespace path, name,
    line, kind), and its macros left defined at its end, as (name, line)."""
    code, macros = strip(text)
    found = []
    # Scopes: ("namespace", name or "") or ("other", None).
    scopes = []
    stmt = []
    paren = 0
    pending = None  # what the statement becomes when its body closes
    it = list(tokens(code))
    i = 0

    def at_namespace_scope():
        return all(kind == "namespace" for kind, _ in scopes)

    def path():
        return "::".join(name for _, name in scopes if name)

    def internal(stmt):
        """Whether the statement's name has internal linkage: it is in an
        anonymous namespace, or declared static."""
        words = [w for w, _ in stmt]
        return any(name == "" for _, name in scopes) or "static" in words[:4]

    while i < len(it):
        t, line = it[i]
        if not at_namespace_scope():
            if t == "{":
                scopes.append(("other", None))
            elif t == "}":
                scopes.pop()
                if at_namespace_scope() and pending == "end":
                    stmt, pending = [], None
            i += 1
            continue
        if t == "namespace" and not stmt:
            j = i + 1
            name = []
            while j < len(it) and it[j][0] not in ("{", ";", "="):
                if it[j][0] != "inline":
                    name.append(it[j][0])
                j += 1
            if j < len(it) and it[j][0] == "{":
                scopes.append(("namespace", "".join(name)))
                i = j + 1
                continue
            # A namespace alias: a definition like a variable.
            while j < len(it) and it[j][0] != ";":
                j += 1
            if name:
                found.append((path(), "".join(name), line, "alias", False))
            i = j + 1
            continue
        if t == "extern" and not stmt and i + 2 < len(it) and it[i + 1][0] == '""' and it[i + 2][0] == "{":
            scopes.append(("namespace", None))
            i += 3
            continue
        if t == "}" and not stmt:
            if scopes:
                scopes.pop()
            i += 1
            continue
        if t in "([":
            paren += 1
        elif t in ")]":
            paren -= 1
        if t == ";" and paren == 0:
            d = classify(stmt, False)
            if d and d[0]:
                found.append((path(), d[0], d[1], d[2], internal(stmt)))
                if d[2] == "variable":
                    for name, name_line in later_declarators(stmt):
                        found.append((path(), name, name_line, "variable", internal(stmt)))
            stmt = []
            i += 1
            continue
        if t == "{" and paren == 0:
            words = [w for w, _ in stmt]
            d = classify(stmt, True)
            if d and d[0]:
                found.append((path(), d[0], d[1], d[2], internal(stmt)))
            # A function's body ends the statement; a class body or an
            # initialiser is followed by the rest of it, up to its `;`.
            is_function = (d is None and "(" in words and "=" not in words) or (d and d[2] == "function")
            pending = "end" if is_function else None
            if pending is None:
                # The rest defines nothing new, but for more variables
                # after an initialiser: `Table a{...}, b;`.
                variables = bool(d and d[2] == "variable")
                marker = ("#variables-internal" if internal(stmt) else "#variables") if variables else "#defined"
                stmt = [(marker, line)]
            scopes.append(("other", None))
            i += 1
            continue
        if stmt and stmt[0][0] in ("#defined", "#variables", "#variables-internal"):
            i += 1
            if t == ";":
                if stmt[0][0] != "#defined":
                    for name, name_line in later_declarators(stmt):
                        found.append((path(), name, name_line, "variable", stmt[0][0] == "#variables-internal"))
                stmt = []
            else:
                stmt.append((t, line))
            continue
        stmt.append((t, line))
        i += 1

    defined = {}
    for line, directive, name in macros:
        if directive == "define":
            defined[name] = line
        else:
            defined.pop(name, None)
    return found, sorted(defined.items(), key=lambda kv: kv[1])


INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.MULTILINE)


def included_headers(path, roots, found):
    """Adds to `found` the headers below `roots` that the file includes, at
    any depth. A quoted include is looked for beside the file, then in each
    root; headers elsewhere (the program's own) are not test code."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    for named in INCLUDE.findall(text):
        for base in [os.path.dirname(path)] + roots:
            candidate = os.path.normpath(os.path.join(base, named))
            if os.path.isfile(candidate):
                if any(candidate.startswith(root + os.sep) for root in roots) and candidate not in found:
                    found.add(candidate)
                    included_headers(candidate, roots, found)
                break


def check(files, roots=(), shown_from=None, sources=False):
    """The clashes between files of one folder compiled together. Test
    files (the default) may share no name at namespace scope. With
    `sources` (the program's own files, whose names live in namespaces of
    their own and are checked by the linker), only names of internal
    linkage (in an anonymous namespace, or static) may not be shared: such
    a name meets a name of another file in the same or an enclosing
    namespace, and would overload or hide it silently."""
    def shown(path):
        return os.path.relpath(path, shown_from) if shown_from else path

    def meet(a, b):
        return a == b or a.startswith(b + "::") or b.startswith(a + "::") or not a or not b

    what = "source" if sources else "test"
    roots = [os.path.abspath(r) for r in roots]
    groups = {}
    for path in files:
        path = os.path.abspath(path)
        groups.setdefault(os.path.dirname(path), []).append(path)
    problems = []
    for folder in sorted(groups):
        sources_of_folder = sorted(groups[folder])
        headers = set()
        for path in sources_of_folder:
            included_headers(path, roots, headers)
        # The headers' names first: a source that reuses one is told which
        # header has it. Two headers may share a name (they meet in single
        # files as well, where the compiler judges them).
        seen = {}
        for path in sorted(headers) + sources_of_folder:
            with open(path, encoding="utf-8", errors="replace") as f:
                found, macros = definitions(f.read())
            is_header = path in headers
            if not is_header:
                for name, line in macros:
                    problems.append(f"{shown(path)}:{line}: macro {name} is still defined at the end of the file; "
                                    f"#undef it there (the folder's {what} files are compiled together)")
            own = set()
            for namespace, name, line, kind, internal in found:
                if "::" in name or name in ALLOWED or kind == "alias":
                    continue  # a member defined out of its class, an overload for lookup by type, an alias
                if name in own:
                    continue  # the file's own overloads
                own.add(name)
                earlier = seen.setdefault(name, [])
                for other, other_line, other_namespace, other_internal in earlier:
                    if is_header or other == path:
                        continue
                    if sources and not ((internal or other_internal) and meet(namespace, other_namespace)):
                        continue
                    full = f"{namespace}::{name}" if namespace else name
                    other_full = f"{other_namespace}::{name}" if other_namespace else name
                    if sources:
                        problems.append(f"{shown(path)}:{line}: `{full}` meets `{other_full}` of {shown(other)}:"
                                        f"{other_line}; a name of internal linkage may not share its name with "
                                        "another in the same or an enclosing namespace of the folder (the folder's "
                                        "source files are compiled together): rename one, or share one")
                    else:
                        problems.append(f"{shown(path)}:{line}: `{full}` is also defined in {shown(other)}:"
                                        f"{other_line} (`{other_full}`); a name at namespace scope must be unique "
                                        "within the folder and the test headers it includes (the folder's test "
                                        "files are compiled together): rename one")
                    break
                earlier.append((path, line, namespace, internal))
    return problems


SELF_CHECK_FILES = {
    "a/one_test.cpp": """
#include <string>
#define LEFT_DEFINED 1
#define CLEANED_UP 2
namespace {
using Lines = std::vector<std::string>;
// A comment naming shared_helper() and { braces }.
const char* text = R"x(<Grid> { "shared_helper" } </Grid>)x";
int shared_helper(int x) { return x + 1; }
struct SharedFixture { int v = 0; void method() {} };
constexpr int limit = 10, other_limit = 20;
const std::map<int, int> table{{1, 2}}, second_table;
template <class T>
T twice(T v) { return v + v; }
}  // namespace
namespace xaml::test {
std::string describe(int v) { return std::to_string(v); }
}
TEST(One, Works) { EXPECT_EQ(shared_helper(1), 2); }
#undef CLEANED_UP
""",
    "a/two_test.cpp": """
namespace {
using Lines = std::vector<std::string>;
double shared_helper(double x) { return x * 2; }
class SharedFixture : public Base {};
enum class Mode { a, b };
int counter{0};
}  // namespace
namespace xaml::test {
void PrintTo(const Thing&, std::ostream*) {}
std::string describe_other(int v) { return "x"; }
}
std::ostream& operator<<(std::ostream& out, const Thing&) { return out; }
TEST(Two, Works) { EXPECT_EQ(limit, 10); int shared_helper = 3; (void)shared_helper; }
""",
    "a/three_test.cpp": """
namespace xaml::test {
std::string describe(int v);
void PrintTo(const Other&, std::ostream*) {}
}
namespace {
constexpr int limit = 11;
std::vector<int> counter{1, 2};
const int* first = nullptr, *second_table = nullptr;
}
std::ostream& operator<<(std::ostream& out, const Other&) { return out; }
""",
    "a/support.h": """
#pragma once
namespace xaml::test {
inline std::string text_of(const Element& e) { return e.text(); }
inline int shared_with_other_header(int v) { return v; }
}
""",
    "other/other_support.h": """
#pragma once
namespace other {
inline int shared_with_other_header(int v) { return v + 1; }
}
""",
    "a/four_test.cpp": """
#include "support.h"
#include "other/other_support.h"
#include "xaml/tree/tree.h"
namespace {
std::string text_of(int v) { return std::to_string(v); }
}
""",
    "b/one_test.cpp": """
namespace {
int shared_helper(int x) { return x; }
constexpr int limit = 12;
}
""",
}

SELF_CHECK_EXPECTED = [
    ("a/four_test.cpp", "`text_of` is also defined in a/support.h"),
    ("a/one_test.cpp", "macro LEFT_DEFINED"),
    ("a/three_test.cpp", "`limit`"),
    ("a/three_test.cpp", "`second_table`"),
    ("a/two_test.cpp", "`counter`"),
    ("a/two_test.cpp", "`SharedFixture`"),
    ("a/two_test.cpp", "`shared_helper`"),
]


# The program's own files: only names of internal linkage that meet.
SELF_CHECK_SOURCES = {
    "s/one.cpp": """
namespace host {
namespace {
bool is(const Element& e, Kind k) { return true; }
int shared_counter = 0;
}  // namespace
void open_window() {}
}  // namespace host
namespace focus {
namespace {
const Ids& ids() { return Ids::get(); }
}
}
""",
    "s/two.cpp": """
namespace host {
namespace {
bool is(const Element& e, DragKind k) { return false; }
}
void close_window() {}
}  // namespace host
namespace popup {
namespace {
const Ids& ids() { return Ids::get(); }
}
}
static int shared_counter = 1;
""",
    "s/three.cpp": """
#include "s/three_internal.h"
namespace host::detail {
void open_window(int) {}
}
namespace host {
static void helper() {}
}
#define KEPT 1
""",
    "s/three_internal.h": """
#pragma once
namespace host {
inline void helper(int) {}
}
""",
}

SELF_CHECK_SOURCES_EXPECTED = [
    ("s/three.cpp", "`host::helper` meets `host::helper` of s/three_internal.h"),
    ("s/three.cpp", "macro KEPT"),
    ("s/two.cpp", "`host::is` meets `host::is` of s/one.cpp"),
    ("s/two.cpp", "`shared_counter` meets `host::shared_counter` of s/one.cpp"),
]


def run_self_check(files, expected, sources):
    with tempfile.TemporaryDirectory() as root:
        paths = []
        for relative, text in files.items():
            path = os.path.join(root, relative)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            if path.endswith(".cpp"):
                paths.append(path)
        problems = check(paths, roots=[root], shown_from=root, sources=sources)
    ok = len(problems) == len(expected) and all(
        sum(p.startswith(file + ":") and want in p for p in problems) == 1 for file, want in expected)
    if not ok:
        print("check-unity.py self-check failed" + (" (--sources)" if sources else "") + "; reported:",
              file=sys.stderr)
        for p in problems:
            print("  " + p, file=sys.stderr)
    return ok


def self_check():
    if not (run_self_check(SELF_CHECK_FILES, SELF_CHECK_EXPECTED, False)
            and run_self_check(SELF_CHECK_SOURCES, SELF_CHECK_SOURCES_EXPECTED, True)):
        return 1
    print("check-unity self-check: names shared by files of one folder compiled together are reported")
    return 0


def main(argv):
    stamp = None
    sources = False
    files = []
    roots = []
    args = iter(argv[1:])
    for arg in args:
        if arg in ("-h", "--help"):
            print(__doc__)
            return 0
        if arg == "--self-check":
            return self_check()
        if arg == "--sources":
            sources = True
        elif arg == "--stamp":
            stamp = next(args)
        elif arg == "--root":
            roots.append(next(args))
        elif arg == "--list":
            with open(next(args), encoding="utf-8") as f:
                files.extend(line.strip() for line in f if line.strip())
        elif arg.startswith("-"):
            print(f"check-unity: unknown option {arg}; see --help", file=sys.stderr)
            return 2
        else:
            files.append(arg)
    missing = [f for f in files if not os.path.isfile(f)]
    if missing:
        print("check-unity: no such test file: " + ", ".join(missing), file=sys.stderr)
        return 2
    problems = check(files, roots=roots, shown_from=os.getcwd(), sources=sources)
    for p in problems:
        print(p, file=sys.stderr)
    if problems:
        what = "source" if sources else "test"
        print(f"check-unity: {len(problems)} clash(es) between {what} files compiled together", file=sys.stderr)
        return 1
    if stamp:
        with open(stamp, "w", encoding="utf-8") as f:
            f.write("ok\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
