#!/usr/bin/env python3
"""Fails on a table of a test whose loop does not run through zr::testing::Rows, and on a row left
out with a message and `continue`.

A loop over a table of cases runs through zr::testing::Rows (testing/rows/table_rows.h), which judges
the rows as they run: each must make a check or be left out through testing::LeftOutRows, in words
the test command's list of skips judges, and the loop must reach the table's end, however its source
passes a row over. This names each loop the runner does not see that reads as a table:
- a range-for over a list written in the loop (`{...}`, `std::vector<Row>{...}`);
- a range-for over a name the source, or a header of the tree's tests, declares as an array (of
  any rank), std::array or std::vector with its rows written out in braces;
- a range-for over anything whose body traces its row with SCOPED_TRACE (each row is a case);
- a counted loop bounded by std::size, sizeof or size() of such a name.
A list that holds no cases (the files a test writes, the peers it starts) says so through
zr::testing::Steps; a loop over Steps whose body checks or traces its rows is named as a table. A table that reaches its loop otherwise (a helper's parameter, a function's
result, rows pushed as the test runs) is seen only where its loop traces its rows.

A row that cannot run on this machine and is passed over with a line of output and `continue`
passes unseen: CTest counts the test as passed, and nobody reads its output. That form is named
too, in a loop over anything.

Every GoogleTest source or header of checks below the tree (build folders, hidden ones and the
runner's own tests, which pass rows over on purpose, aside) is read without its comments and
literals; any loop or row named fails the command.

Usage: dropped_rows.py [<tree>]   (default: the tree this script is in)
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp")
# A test source, or a helper of tests: a file that declares a test or makes a check.
GTEST_SOURCE = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(|\b(?:EXPECT|ASSERT)_[A-Z_]+\s*\(")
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


FOR = re.compile(r"\bfor\s*\(")


def statement_end(code, at):
    """Where the statement starting at `at` ends: after its block's brace, or after its `;` (a
    statement that holds a block, as an `if` or a loop, ends with the block's end)."""
    depth = 0
    i = at
    while i < len(code):
        c = code[i]
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "{":
            if depth == 0:
                # A block of the statement's own: the statement ends with it, unless an `else`
                # follows.
                close = block_end(code, i)
                rest = code[close:].lstrip()
                if not rest.startswith("else"):
                    return close
                i = close + (len(code[close:]) - len(rest)) + 4
                continue
            depth += 1
        elif c == "}":
            depth -= 1
        elif c == ";" and depth == 0:
            return i + 1
        i += 1
    return len(code)


def block_end(code, at):
    """Where the block whose brace is at `at` ends (after its closing brace)."""
    depth = 0
    for i in range(at, len(code)):
        if code[i] == "{":
            depth += 1
        elif code[i] == "}":
            depth -= 1
            if depth == 0:
                return i + 1
    return len(code)


def loops(code):
    """Each for loop of the code as (where it starts, its header's text, its range's text or None for
    a counted loop, its body's text)."""
    for match in FOR.finditer(code):
        depth, i, colon, plain = 1, match.end(), None, False
        while i < len(code) and depth:
            c = code[i]
            if c in "([{":
                depth += 1
            elif c in ")]}":
                depth -= 1
            elif depth == 1 and c == ";":
                plain = True
            elif depth == 1 and c == ":" and colon is None and code[i - 1] != ":" and code[i + 1:i + 2] != ":":
                colon = i
            i += 1
        if depth:
            continue
        header = code[match.end():i - 1]
        body_start = i
        body = code[body_start:statement_end(code, body_start)]
        if not plain and colon is not None:
            yield match.start(), header, code[colon + 1:i - 1].strip(), body
        elif plain:
            yield match.start(), header, None, body


TABLE_DECLARATIONS = (r"\b{name}\s*(?:\[\s*[\w:+*\- ]*\s*\]\s*)+=?\s*\{{",
                      r"\b(?:vector|array)\s*<[^;={{}}]*>\s+{name}\s*=?\s*\{{")


def declared_tables(code):
    """The names the code declares as tables with braced rows."""
    names = set()
    for pattern in TABLE_DECLARATIONS:
        names.update(re.findall(pattern.format(name=r"(\w+)"), code))
    return names


# A list written in the loop, or a container of rows made in it: `{...}`, `std::vector<Row>{...}`.
WRITTEN_IN_LOOP = re.compile(r"^(?:(?:::)?[\w:]+\s*(?:<.*>)?\s*)?\{.*\}$", re.S)
# A counted loop bounded by the size of a written table.
TABLE_SIZE = re.compile(r"\bstd::size\s*\(\s*([\w:]+)\s*\)|\b([\w:]+)\s*\.\s*size\s*\(\s*\)"
                        r"|\bsizeof\s*\(?\s*([\w:]+)\s*\)?\s*/\s*sizeof|\bstd::extent_v\s*<\s*decltype\s*\(\s*([\w:]+)")
RUNNER = re.compile(r"\btesting::(?:Rows|Steps)\s*\(")
TRACE = re.compile(r"\bSCOPED_TRACE\s*\(")
CHECK = re.compile(r"\b(?:EXPECT|ASSERT)_[A-Z_]+\s*\(|\b(?:ADD_FAILURE|FAIL|GTEST_SKIP)\s*\(")


def tables_without_runner(text, shared_tables=frozenset()):
    """The line numbers of each loop over a table that runs through neither zr::testing::Rows nor
    zr::testing::Steps: a range-for over a list written in it, over a name the source (or a header
    of the tree's tests, `shared_tables`) declares with braced rows, or over anything when its body
    traces its row (SCOPED_TRACE: each row is a case); and a counted loop bounded by such a table's
    size."""
    code = blanked(text)
    own = declared_tables(code)
    tables = own | set(shared_tables)

    def is_table(name):
        return name.split("::")[-1] in tables

    found = []
    for at, header, range_text, body in loops(code):
        if range_text is None:
            bound = [name for match in TABLE_SIZE.finditer(header) for name in match.groups() if name]
            if any(is_table(name) for name in bound):
                found.append(code.count("\n", 0, at) + 1)
            continue
        if RUNNER.search(range_text):
            # A list of a test's own steps judges nothing: one whose body checks or traces its rows is
            # a table.
            if re.search(r"\btesting::Steps\s*\(", range_text) and (TRACE.search(body) or CHECK.search(body)):
                found.append(code.count("\n", 0, at) + 1)
            continue
        if WRITTEN_IN_LOOP.match(range_text) or (re.fullmatch(r"[\w:]+", range_text) and is_table(range_text)) \
                or TRACE.search(body):
            found.append(code.count("\n", 0, at) + 1)
    return found


# The runner's own tests pass rows over in every form on purpose.
RUNNERS_OWN_TESTS = os.path.join("testing", "rows", "tests")


def test_sources(tree):
    for folder, subfolders, files in os.walk(tree):
        subfolders[:] = sorted(name for name in subfolders if not name.startswith((".", "build")))
        if os.path.relpath(folder, tree) == RUNNERS_OWN_TESTS:
            continue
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
    # Tables a header of the tests declares, for the loops of every source that includes it.
    shared_tables = set()
    for path in test_sources(tree):
        if path.endswith((".h", ".hpp")):
            with open(path, encoding="utf-8", errors="replace") as source:
                text = source.read()
            if GTEST_SOURCE.search(text) or f"{os.sep}tests{os.sep}" in path or f"{os.sep}testing{os.sep}" in path:
                shared_tables |= declared_tables(blanked(text))
    for path in test_sources(tree):
        with open(path, encoding="utf-8", errors="replace") as source:
            text = source.read()
        if not GTEST_SOURCE.search(text):
            continue
        for line in tables_without_runner(text, shared_tables):
            found += 1
            print(f"{os.path.relpath(path, tree)}:{line}: a loop over a table that does not run through "
                  "zr::testing::Rows, nor says it holds no cases through zr::testing::Steps "
                  "(testing/rows/table_rows.h)")
        for line in dropped_rows(text):
            found += 1
            print(f"{os.path.relpath(path, tree)}:{line}: a row is left out with a message and `continue`: "
                  "leave it out through testing::LeftOutRows in a loop over zr::testing::Rows (testing/rows)")
    print(f"{found} table loop(s) outside the runner or row(s) left out with a message")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
