#!/usr/bin/env python3
"""The g++ check's list of objects: a table of small check and release builds (hand-written Ninja
files), each with the objects the check must still build. An object is left to the release build
only when that build compiles the same source with the same options; anything else is checked."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "gcc_check_objects.py")

RULES = """rule cxx
  command = /usr/bin/g++ $defines -Wall -c $in -o $out $flags
rule link
  command = true $in -o $out
"""


def build_file(root, objects, flags):
    """A Ninja file compiling each (object, source, defines) and linking a program of each target."""
    lines = [RULES]
    for obj, source, defines in objects:
        lines.append(f"build {obj}: cxx {source}\n  defines = {defines}\n  flags = {flags} -I{root}/include\n")
    targets = {}
    for obj, _, _ in objects:
        targets.setdefault(obj.split("/", 1)[0], []).append(obj)
    for target, objs in targets.items():
        lines.append(f"build {target}: link {' '.join(objs)}\n")
    return "".join(lines)


def make_build(folder, objects, flags):
    os.makedirs(folder)
    with open(os.path.join(folder, "build.ninja"), "w") as f:
        f.write(build_file(os.path.abspath(folder), objects, flags))


def run(args):
    return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)


DEMO = [("demo/a.o", "/src/a.cpp", "-DA"), ("demo/b.o", "/src/b.cpp", "-DB")]
TESTS = [("tests/t.o", "/src/t.cpp", "-DT"), ("tests/spellings/s.o", "/src/s.cpp", "")]

CASES = [
    # (what, check objects, release objects (None: no release build), targets, options, expected)
    ("the release build compiles the demo's sources alike: only the tests are checked",
     DEMO + TESTS, DEMO, ["demo"], [], ["tests/t.o", "tests/spellings/s.o"]),
    ("a source compiled with a define only the check has (a test hook) is checked",
     [("demo/a.o", "/src/a.cpp", "-DA -DHOOK"), DEMO[1]] + TESTS, DEMO, ["demo"], [],
     ["demo/a.o", "tests/t.o", "tests/spellings/s.o"]),
    ("a source the release build compiles with NDEBUG, which leaves its asserts unread, is checked",
     DEMO + TESTS, [("demo/a.o", "/src/a.cpp", "-DA -DNDEBUG"), DEMO[1]], ["demo"], [],
     ["demo/a.o", "tests/t.o", "tests/spellings/s.o"]),
    ("a source the release build compiles from another file is checked",
     DEMO + TESTS, [("demo/a.o", "/src/other.cpp", "-DA"), DEMO[1]], ["demo"], [],
     ["demo/a.o", "tests/t.o", "tests/spellings/s.o"]),
    ("objects of targets the release build does not build are checked even where it could",
     DEMO + TESTS, DEMO + TESTS, ["demo"], [], ["tests/t.o", "tests/spellings/s.o"]),
    ("a folder left out is not built",
     DEMO + TESTS, DEMO, ["demo"], ["--leave-out", "spellings"], ["tests/t.o"]),
    ("without release commands every object is checked",
     DEMO + TESTS, None, ["demo"], [], ["demo/a.o", "demo/b.o", "tests/t.o", "tests/spellings/s.o"]),
]


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] in ("-h", "--help"):
            print("usage: gcc_check_objects_test.py\nRuns the table of check and release builds.")
            return 0
        print("gcc_check_objects_test.py: no arguments are taken (see --help)", file=sys.stderr)
        return 2
    failures = 0
    for what, check_objects, release_objects, targets, options, expected in CASES:
        with tempfile.TemporaryDirectory() as scratch:
            check = os.path.join(scratch, "check")
            release = os.path.join(scratch, "release")
            make_build(check, check_objects, "-fsyntax-only")
            if release_objects is not None:
                # The release build's own optimisation and debug flags do not count.
                make_build(release, release_objects, "-O2 -g")
            result = run([*options, check, release, *targets])
            got = sorted(result.stdout.split())
            if result.returncode != 0 or got != sorted(expected):
                print(f"FAILED: {what}: expected {sorted(expected)}, got {got} (exit {result.returncode})\n"
                      f"{result.stderr}")
                failures += 1
            else:
                print(f"ok: {what}")
    for what, args in (("an unknown option", ["--bogus", "a", "b", "c"]), ("too few arguments", ["a", "b"]),
                       ("a folder name with a slash", ["--leave-out", "a/b", "a", "b", "c"])):
        result = run(args)
        if result.returncode != 2 or not result.stderr:
            print(f"FAILED: {what}: expected exit 2 with a reason, got {result.returncode}")
            failures += 1
        else:
            print(f"ok: {what} exits 2")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
