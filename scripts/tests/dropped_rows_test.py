#!/usr/bin/env python3
"""The test command's check for tables whose loop does not run through zr::testing::Rows and for rows
left out with a message and `continue`: a table of test sources, each with the lines the check must
name, and then the tree itself, which must hold none."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dropped_rows.py")

TEST = "TEST(Suite, Rows) {\n"

CASES = [
    # (what, the source, the lines the check names)
    ("printf, then continue", TEST + '  for (auto c : cases) {\n    if (!root) {\n'
     '      std::printf("skipped %s\\n", c);\n      continue;\n    }\n  }\n}\n', [5]),
    ("std::cout, with cleaning up between", TEST + "  for (auto c : cases) {\n    if (!mounted) {\n"
     '      std::cout << "left out\\n";\n      close(fd);\n      continue;\n    }\n  }\n}\n', [6]),
    ("fprintf to stderr, unbraced", TEST + "  for (auto c : cases) {\n"
     '    fprintf(stderr, "no\\n");\n    if (!root) continue;\n  }\n}\n', [4]),
    ("GoogleTest's own log", TEST + "  for (auto c : cases) {\n    if (!root) {\n"
     '      GTEST_LOG_(INFO) << "skipped";\n      continue;\n    }\n  }\n}\n', [5]),
    ("a write to the output's descriptor", TEST + "  for (auto c : cases) {\n    if (!root) {\n"
     '      write(STDOUT_FILENO, "x", 1);\n      continue;\n    }\n  }\n}\n', [5]),
    ("a row left out through the helper", TEST + "  for (auto c : cases) {\n    if (!root) {\n"
     '      left_out.Add(c, "needs root");\n      continue;\n    }\n  }\n  ZR_SKIP_FOR_LEFT_OUT_ROWS(left_out);\n}\n',
     []),
    ("a message in a block of its own before", TEST + "  for (auto c : cases) {\n    if (bad) {\n"
     '      std::printf("bad\\n");\n    }\n    if (c.empty()) continue;\n  }\n}\n', []),
    ("snprintf is no output", TEST + "  for (auto c : cases) {\n    snprintf(buffer, 4, \"%d\", c);\n"
     "    if (c) continue;\n  }\n}\n", []),
    ("the words only in a comment and a string", TEST + "  for (auto c : cases) {\n"
     '    // std::printf("x");\n    const char* s = "std::cout << x; {";\n    if (c) continue;\n  }\n}\n', []),
    ("a raw string holding braces", TEST + "  for (auto c : cases) {\n"
     '    const char* s = R"({"a": "}"})";\n    std::puts(s);\n    continue;\n  }\n}\n', [5]),
    ("a loop over a named array of cases", TEST + "  const Case cases[] = {{1}, {2}};\n"
     "  for (const Case& c : cases) EXPECT_EQ(c.n, 1);\n}\n", [3]),
    ("a loop over a list written in it", TEST + "  for (int n : {1, 2, 3}) {\n    EXPECT_GT(n, 0);\n  }\n}\n",
     [2]),
    ("a loop over a vector and a std::array of rows", TEST + "  const std::vector<std::pair<int, int>> rows = {\n"
     "      {1, 2}};\n  std::array<int, 2> more{3, 4};\n  for (auto [a, b] : rows) EXPECT_LT(a, b);\n"
     "  for (int n : more) EXPECT_GT(n, 0);\n}\n", [5, 6]),
    ("each through the runner, or said to hold no cases", TEST + "  const Case cases[] = {{1}};\n"
     "  for (const Case& c : zr::testing::Rows(cases)) EXPECT_EQ(c.n, 1);\n"
     "  for (int n : zr::testing::Rows({1, 2})) EXPECT_GT(n, 0);\n"
     "  for (const char* f : zr::testing::Steps({\"a\", \"b\"})) Write(f);\n}\n", []),
    ("a loop over what a call returned, and a counted loop", TEST + "  for (const auto& line : Lines(out)) {\n"
     "    EXPECT_FALSE(line.empty());\n  }\n  for (int i = 0; i < 3; ++i) EXPECT_GE(i, 0);\n}\n", []),
    ("a container of rows written in the loop", TEST + "  for (auto [a, b] : std::vector<std::pair<int, int>>{{1, 2}}) {\n"
     "    EXPECT_LT(a, b);\n  }\n}\n", [2]),
    ("a loop that traces its row, over what a call returned", TEST + "  for (const Case& c : Cases()) {\n"
     "    SCOPED_TRACE(c.name);\n    if (c.skip) continue;\n    EXPECT_TRUE(Run(c));\n  }\n}\n", [2]),
    ("a counted loop over a written table", TEST + "  const int cases[] = {1, 2};\n"
     "  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_GT(cases[i], 0);\n"
     "  for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) EXPECT_GT(cases[i], 0);\n"
     "  for (size_t i = 0; i < lines.size(); ++i) EXPECT_FALSE(lines[i].empty());\n}\n", [3, 4]),
    ("a two-dimensional table, and a counted loop bounded by a written vector's size", TEST +
     "  const char* accounts[][2] = {{\"a\", \"b\"}};\n  for (const auto& a : accounts) EXPECT_TRUE(Run(a));\n"
     "  const std::vector<int> sizes = {1, 2};\n  for (size_t i = 0; i < sizes.size(); ++i) EXPECT_GT(sizes[i], 0);\n}\n",
     [3, 5]),
    ("a list of steps whose loop checks", TEST + "  for (int n : zr::testing::Steps({1, 2})) {\n"
     "    EXPECT_GT(n, 0);\n  }\n}\n", [2]),
    ("a function named Rows that is not the runner", TEST + "  for (const Row& r : Rows(tree)) {\n"
     "    SCOPED_TRACE(r.name);\n    EXPECT_TRUE(r.ok);\n  }\n}\n", [2]),
    ("a row helper that only checks, in a header", "inline void Check(int n) {\n  const int rows[] = {1, 2};\n"
     "  for (int r : rows) EXPECT_GT(n, r);\n}\n", [3]),
    ("not a test source", 'void f() {\n  for (;;) {\n    std::printf("x");\n    continue;\n  }\n}\n', []),
]


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] in ("--help", "-h"):
            print(__doc__)
            return 0
        print("dropped_rows_test.py: no arguments are taken", file=sys.stderr)
        return 2
    failures = 0
    for what, source, lines in CASES:
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, "unit", "tests"))
            with open(os.path.join(tree, "unit", "tests", "rows_test.cpp"), "w", encoding="utf-8") as out:
                out.write(source)
            # A build folder's copies are not the tree's.
            os.makedirs(os.path.join(tree, "build", "dev"))
            with open(os.path.join(tree, "build", "dev", "copy_test.cpp"), "w", encoding="utf-8") as out:
                out.write(CASES[0][1])
            run = subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True)
        named = [int(line.split(":")[1]) for line in run.stdout.splitlines() if line.startswith("unit/")]
        if named != lines or run.returncode != (1 if lines else 0):
            failures += 1
            print(f"FAILED: {what}: expected lines {lines} and status {1 if lines else 0}, got {named} and "
                  f"{run.returncode}:\n{run.stdout}{run.stderr}")
        else:
            print(f"ok: {what}")
    # A table a header of the tests declares, looped in a source that includes it by its qualified name.
    with tempfile.TemporaryDirectory() as tree:
        os.makedirs(os.path.join(tree, "testing", "races"))
        os.makedirs(os.path.join(tree, "unit", "tests"))
        with open(os.path.join(tree, "testing", "races", "swaps.h"), "w", encoding="utf-8") as out:
            out.write("namespace zr::testing {\ninline constexpr Swap kSwaps[] = {{1}, {2}};\n}\n")
        with open(os.path.join(tree, "unit", "tests", "swaps_test.cpp"), "w", encoding="utf-8") as out:
            out.write(TEST + "  for (const Swap& s : testing::kSwaps) EXPECT_TRUE(Run(s));\n"
                      "  for (const Swap& s : zr::testing::Rows(testing::kSwaps)) EXPECT_TRUE(Run(s));\n}\n")
        run = subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True)
    named = [int(line.split(":")[1]) for line in run.stdout.splitlines() if line.startswith("unit/")]
    if named != [2]:
        failures += 1
        print(f"FAILED: a header's table: got lines {named}:\n{run.stdout}{run.stderr}")
    else:
        print("ok: a header's table")
    # The runner's own tests pass rows over on purpose; nothing else under testing/rows is spared.
    for folder, lines in ((os.path.join("testing", "rows", "tests"), []), (os.path.join("testing", "rows"), [5])):
        with tempfile.TemporaryDirectory() as tree:
            os.makedirs(os.path.join(tree, folder))
            with open(os.path.join(tree, folder, "passed_over.h"), "w", encoding="utf-8") as out:
                out.write(CASES[0][1])
            run = subprocess.run([sys.executable, SCRIPT, tree], capture_output=True, text=True)
        named = [int(line.split(":")[1]) for line in run.stdout.splitlines() if line.startswith("testing")]
        if named != lines:
            failures += 1
            print(f"FAILED: a source in {folder}: got lines {named}:\n{run.stdout}{run.stderr}")
        else:
            print(f"ok: a source in {folder}")
    for args, status in ((["--help"], 0), (["a", "b"], 2), (["/nonexistent-tree"], 2)):
        run = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
        if run.returncode != status:
            failures += 1
            print(f"FAILED: dropped_rows.py {' '.join(args)}: expected status {status}, got {run.returncode}")
    run = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
    if run.returncode != 0:
        failures += 1
        print(f"FAILED: the tree leaves rows out unseen:\n{run.stdout}{run.stderr}")
    else:
        print("ok: every table of the tree runs through the runner and no row is left out unseen")
    if failures:
        print(f"{failures} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
