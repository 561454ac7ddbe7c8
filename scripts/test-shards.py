#!/usr/bin/env python3
"""test-shards.py: splits each test program into shards of about equal time.

  test-shards.py filters TIMES MODULE SECONDS
      prints one line per shard of MODULE: the shard's measured seconds
      (rounded up), a blank and its GoogleTest filter. From the measured
      times in TIMES the suites (or single tests) are dealt out longest
      first, each to the shard with the least time so far, into as many
      shards as it takes for each to hold about SECONDS. The last shard
      runs everything not named in the others, so a suite added since the
      times were measured still runs (there). The seconds let the test
      runner start the longest shards first.
  test-shards.py measure TIMES JSON...
      writes TIMES from GoogleTest's JSON reports (--gtest_output=json) of
      a whole run: one line per suite ("module suite seconds"), or per test
      for a suite that alone would fill most of a shard.
  test-shards.py --self-check
      checks the dealing on made-up times.
"""

import json
import math
import os
import sys

# A suite longer than this is measured and dealt test by test.
SPLIT_SECONDS = 30.0


def read_times(path):
    """{module: {pattern: seconds}} from a times file."""
    times = {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = line.split()
            if len(fields) != 3:
                raise SystemExit(f"{path}:{number}: expected 'module suite seconds', got {line!r}")
            module, name, seconds = fields
            times.setdefault(module, {})[name] = float(seconds)
    return times


def pattern(name):
    """A suite's filter pattern, or a single test's name as it is."""
    return name if "." in name else name + ".*"


def deal(named, seconds_per_shard):
    """The shards' lists of names, longest first to the lightest shard."""
    total = sum(named.values())
    count = max(1, round(total / seconds_per_shard)) if named else 1
    shards = [[0.0, []] for _ in range(count)]
    for name, seconds in sorted(named.items(), key=lambda item: (-item[1], item[0])):
        lightest = min(range(count), key=lambda i: (shards[i][0], i))
        shards[lightest][0] += seconds
        shards[lightest][1].append(name)
    # The last shard also takes what the times do not name: the one with the
    # most names, so that the list of what it leaves out is the shortest.
    shards.sort(key=lambda shard: (len(shard[1]), -shard[0]))
    return shards


def left_out(others, kept):
    """The patterns of the names in others, a suite whole where none of its
    tests is kept."""
    kept_suites = {n.split(".", 1)[0] for n in kept if "." in n}
    patterns = set()
    for name in others:
        suite = name.split(".", 1)[0]
        patterns.add(pattern(name) if "." in name and suite in kept_suites else pattern(suite))
    return sorted(patterns)


def filters(named, seconds_per_shard):
    """[(seconds, filter)] for each shard."""
    shards = deal(named, seconds_per_shard)
    lines = [(seconds, ":".join(pattern(n) for n in sorted(names))) for seconds, names in shards[:-1]]
    others = [n for _, names in shards[:-1] for n in names]
    seconds, kept = shards[-1]
    lines.append((seconds, "-" + ":".join(left_out(others, kept)) if others else "*"))
    return lines


def measure(out_path, reports):
    # {module: {suite: [(test, seconds)]}}
    found = {}
    for report in reports:
        module = os.path.basename(report).split(".")[0]
        with open(report, encoding="utf-8") as f:
            data = json.load(f)
        for suite in data.get("testsuites", []):
            for test in suite.get("testsuite", []):
                seconds = float(test.get("time", "0s").rstrip("s"))
                found.setdefault(module, {}).setdefault(suite["name"], []).append((test["name"], seconds))
    lines = ["# module  suite (or suite.test)  seconds: measured by scripts/test-shards.py measure"]
    for module in sorted(found):
        for suite, tests in sorted(found[module].items()):
            total = sum(s for _, s in tests)
            if total > SPLIT_SECONDS and len(tests) > 1:
                for test, seconds in tests:
                    lines.append(f"{module} {suite}.{test} {seconds:.1f}")
            else:
                lines.append(f"{module} {suite} {total:.1f}")
    with open(out_path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def self_check():
    named = {"A": 50.0, "B": 40.0, "C": 30.0, "D.one": 20.0, "D.two": 10.0}
    shards = [names for _, names in deal(named, 50.0)]
    assert len(shards) == 3, shards
    loads = sorted(sum(named[n] for n in s) for s in shards)
    assert loads == [50.0, 50.0, 50.0], loads
    timed = filters(named, 50.0)
    assert [seconds for seconds, _ in timed] == [50.0, 50.0, 50.0], timed
    lines = [line for _, line in timed]
    assert len(lines) == 3
    assert lines[-1].startswith("-"), lines
    # What the last shard leaves out is exactly what the others run.
    positives = sorted(p for line in lines[:-1] for p in line.split(":"))
    negatives = sorted(lines[-1][1:].split(":"))
    kept = shards[-1]
    assert all(p.endswith(".*") or p.count(".") == 1 for p in positives)
    for p in positives:
        suite = p.split(".", 1)[0]
        assert p in negatives or (suite + ".*") in negatives, (p, negatives)
    for n in kept:
        assert pattern(n) not in negatives and pattern(n.split(".", 1)[0]) not in negatives, (n, negatives)
    # A suite split test by test whose tests all run elsewhere is left out whole.
    split = {"A": 50.0, "S.one": 30.0, "S.two": 30.0, "B": 1.0, "C": 1.0}
    shards = [names for _, names in deal(split, 60.0)]
    lines = [line for _, line in filters(split, 60.0)]
    last = shards[-1]
    if not any(n.startswith("S.") for n in last):
        assert "S.*" in lines[-1][1:].split(":"), lines
    assert filters({}, 50.0) == [(0.0, "*")]
    assert filters({"A": 1.0}, 50.0) == [(1.0, "*")]
    print("test-shards.py: self-check passed")


def main():
    args = sys.argv[1:]
    if args == ["--self-check"]:
        self_check()
    elif len(args) == 4 and args[0] == "filters":
        times = read_times(args[1])
        for seconds, line in filters(times.get(args[2], {}), float(args[3])):
            print(math.ceil(seconds), line)
    elif len(args) >= 3 and args[0] == "measure":
        measure(args[1], args[2:])
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
