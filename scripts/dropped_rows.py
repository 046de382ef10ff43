#!/usr/bin/env python3
"""Fails on a row of a test's table that is left out with a message and `continue`.

A row that cannot run on this machine and is passed over with a line of output and `continue`
passes unseen: CTest counts the test as passed, and nobody reads its output. Such a row is left
out through testing::LeftOutRows (testing/rows/left_out_rows.h), which skips the test in words the
command's list of skips judges once the other rows have run.

This reads one written form only. A table whose loop runs through zr::testing::Rows
(testing/rows/table_rows.h) is judged as it runs, whatever the form: each row must make a check or
be left out through LeftOutRows, and the loop must reach the table's end. This check stays for the
tables whose loops do not run through it yet.

Every GoogleTest source below the tree (build folders and hidden ones aside) is read without its
comments and literals; a `continue` whose block writes to the output before it (printf, fprintf,
puts, std::cout, std::cerr, ...) is listed, and any fails the command.

Usage: dropped_rows.py [<tree>]   (default: the tree this script is in)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".h")
GTEST_SOURCE = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(")
OUTPUT_CALL = re.compile(
    r"\b(?:std::)?(?:printf|fprintf|dprintf|vprintf|vfprintf|puts|fputs|perror)\s*\("
    r"|\bstd::(?:cout|cerr|clog|print|println)\b|\bfmt::print\b|\bGTEST_LOG_\s*\("
    r"|\bwrite\s*\(\s*(?:1|2|STDOUT_FILENO|STDERR_FILENO)\s*,")
CONTINUE = re.compile(r"\bcontinue\s*;")
RAW_STRING = re.compile(r'(?:u8|[uUL])?R"([^()\\\s]{0,16})\(')


def blanked(text):
    """The text with comments and the insides of string and character literals made blanks, lines
    kept, so that neither a brace nor a call inside them counts."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
            continue
        if text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
            continue
        raw = RAW_STRING.match(text, i)
        if raw and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            closing = ")" + raw.group(1) + '"'
            end = text.find(closing, raw.end())
            end = n if end < 0 else end + len(closing)
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:end]))
            i = end
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            end = min(j + 1, n)
            out.append(c + " " * max(end - i - 2, 0) + (c if end - i >= 2 else ""))
            i = end
            continue
        out.append(c)
        i += 1
    return "".join(out)


def block_start(code, at):
    """Where the block holding position `at` opens (after its brace), or 0."""
    depth = 0
    for i in range(at - 1, -1, -1):
        if code[i] == "}":
            depth += 1
        elif code[i] == "{":
            if depth == 0:
                return i + 1
            depth -= 1
    return 0


def own_statements(code, start, end):
    """The text of a block from `start` to `end` without the blocks nested in it."""
    kept = []
    depth = 0
    for c in code[start:end]:
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        elif depth == 0:
            kept.append(c)
    return "".join(kept)


def dropped_rows(text):
    """The line numbers of each `continue` whose block writes to the output before it."""
    code = blanked(text)
    found = []
    for match in CONTINUE.finditer(code):
        before = own_statements(code, block_start(code, match.start()), match.start())
        if OUTPUT_CALL.search(before):
            found.append(code.count("\n", 0, match.start()) + 1)
    return found


def test_sources(tree):
    for folder, subfolders, files in os.walk(tree):
        subfolders[:] = sorted(name for name in subfolders if not name.startswith((".", "build")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(folder, name)


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    if len(argv) > 1 or (argv and argv[0].startswith("-")):
        print("dropped_rows.py: usage: dropped_rows.py [<tree>]", file=sys.stderr)
        return 2
    tree = argv[0] if argv else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    if not os.path.isdir(tree):
        print(f"dropped_rows.py: {tree}: not a folder", file=sys.stderr)
        return 2
    found = 0
    for path in test_sources(tree):
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        if not GTEST_SOURCE.search(text):
            continue
        for line in dropped_rows(text):
            found += 1
            print(f"{os.path.relpath(path, tree)}:{line}: a row is left out with a message and `continue`: "
                  "leave it out through testing::LeftOutRows in a loop over zr::testing::Rows (testing/rows)")
    print(f"{found} row(s) left out unseen")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
