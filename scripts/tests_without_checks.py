#!/usr/bin/env python3
"""Lists the test functions that check nothing themselves.

A test function is a private slot of a QtTest class other than init/cleanup and the _data tables.
It checks something when its body holds a QtTest check (QVERIFY, QCOMPARE, QTRY_*, QFAIL,
QEXPECT_FAIL, QSKIP) or calls a function of the same file whose body does. Prints one line per
function that does neither and exits 1 when there is any.

Usage: scripts/tests_without_checks.py [folder ...]   (default: tests/)
"""

import pathlib
import re
import sys

CHECK = re.compile(r"\b(QVERIFY2?|QCOMPARE|QTRY_[A-Z_]+|QFAIL|QEXPECT_FAIL|QSKIP|QVERIFY_THROWS_[A-Z_]+)\s*\(")
SLOTS = re.compile(r"private\s+Q_SLOTS\s*:(.*?)(?:\n\s*(?:private|public|protected)\s*:|\n};)", re.S)
SLOT = re.compile(r"void\s+(\w+)\s*\(\s*\)\s*;")
FIXTURE = {"init", "cleanup", "initTestCase", "cleanupTestCase"}


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def bodies(text):
    """Maps each function or method name defined in the file to the text of its body."""
    found = {}
    for m in re.finditer(r"(?:\b[\w:<>,\s\*&]+?\s)?(?:(\w+)::)?(\w+)\s*\([^;{}]*\)\s*(?:const\s*)?(?:->\s*[\w:<>]+\s*)?\{", text):
        name = m.group(2)
        if name in {"if", "for", "while", "switch", "catch", "return"}:
            continue
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"{": 1, "}": -1}.get(text[i], 0)
            i += 1
        found.setdefault(name, "")
        found[name] += text[m.end():i]
    return found


def check_macros(text):
    """Macros of the file whose definition holds a check: using one is a check."""
    names = set()
    # The definition runs on over lines that end in a backslash.
    for m in re.finditer(r"#define\s+(\w+)\s*\(((?:[^\n\\]|\\\n|\\.)*)", text):
        if CHECK.search(m.group(2)):
            names.add(m.group(1))
    return names


def checks(name, defined, seen, macros=frozenset()):
    if name in seen:
        return False
    seen.add(name)
    body = defined.get(name, "")
    if CHECK.search(body) or any(re.search(r"\b" + m + r"\s*\(", body) for m in macros):
        return True
    for called in set(re.findall(r"\b(\w+)\s*\(", body)):
        if called != name and called in defined and checks(called, defined, seen, macros):
            return True
    return False


def main(folders):
    missing = []
    for folder in folders or ["tests"]:
        for path in sorted(pathlib.Path(folder).rglob("tst_*.cpp")):
            text = strip_comments(path.read_text(encoding="utf-8"))
            defined = bodies(text)
            macros = check_macros(text)
            for block in SLOTS.findall(text):
                for slot in SLOT.findall(block):
                    if slot in FIXTURE or slot.endswith("_data"):
                        continue
                    if not checks(slot, defined, set(), macros):
                        missing.append(f"{path}: {slot}")
    for line in missing:
        print(line)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
