#!/usr/bin/env python3
"""The CTest entries of a test program (cmake/ZrTestGroups.cmake): from a program's listing of its
tests (plain, parameterized and typed suites, disabled tests and suites, a suite too large for one
entry), every test falls in exactly one entry's filter, no entry has more than ten tests, each
entry's cost and time limit follow its number of tests, each entry runs its program through the
entries' command given that number (which fails an entry whose tests did not all report), a program asked to start once a test has an
entry named as each test, and a program that cannot list its tests fails the build step."""
import os
import re
import stat
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "cmake", "ZrTestGroups.cmake")

BIG = [f"Case{number:02}" for number in range(1, 24)]
LISTING = ("Plain.\n  One\n  Two\n"
           "Big.\n" + "".join(f"  {name}\n" for name in BIG) +
           "Prefix/Param.\n  Reads/0  # GetParam() = 1\n  Reads/1  # GetParam() = (2, \"a b\")\n"
           "Typed/0.  # TypeParam = int\n  Holds\n"
           "DISABLED_Off.\n  Never\n"
           "Mixed.\n  Runs\n  DISABLED_Later\n")
LISTED = (["Plain.One", "Plain.Two"] + [f"Big.{name}" for name in BIG] +
          ["Prefix/Param.Reads/0", "Prefix/Param.Reads/1", "Typed/0.Holds", "DISABLED_Off.Never", "Mixed.Runs",
           "Mixed.DISABLED_Later"])



def matches(pattern, name):
    """GoogleTest's filter: ':'-separated patterns with '*' and '?'."""
    return any(re.fullmatch(re.escape(part).replace(r"\*", ".*").replace(r"\?", "."), name)
               for part in pattern.split(":"))


def write_program(folder, listing, status=0):
    path = os.path.join(folder, "fake_tests")
    with open(path, "w") as program:
        program.write("#!/bin/sh\n[ \"$1\" = --gtest_list_tests ] || exit 3\ncat <<'EOF'\n" + listing + "EOF\n"
                      f"exit {status}\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR)
    return path


ENTRY = "/the/entry command"


def entries_of(folder, program, seconds, most=None, entry=ENTRY):
    """(name, filter, cost, time limit, command) of each entry the script writes for `program`."""
    output = os.path.join(folder, "fake_tests_tests.cmake")
    run = subprocess.run(["cmake", f"-DPROGRAM={program}", "-DEXECUTOR=", f"-DWORKING_DIR={folder}",
                          f"-DOUTPUT={output}"] + ([f"-DENTRY={entry}"] if entry else []) +
                         ([f"-DMOST={most}"] if most else []) + ["-P", SCRIPT],
                         capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr
    # What CTest makes of the file: add_test and set_tests_properties recorded, the rest run.
    driver = os.path.join(folder, "read.cmake")
    with open(driver, "w") as script:
        script.write(f'set(zr_test_seconds "{seconds}")\n'
                     "function(add_test name)\n  message(\"test|${name}|${ARGV}\")\nendfunction()\n"
                     "function(set_tests_properties name)\n  message(\"props|${name}|${ARGV}\")\nendfunction()\n"
                     f'include("{output}")\n')
    seen = subprocess.run(["cmake", "-P", driver], capture_output=True, text=True)
    entries = {}
    for line in seen.stderr.splitlines():
        kind, name, rest = line.split("|", 2)
        entry = entries.setdefault(name, {"filter": None, "cost": None, "timeout": None, "command": None})
        if kind == "test":
            entry["filter"] = rest.split("--gtest_filter=", 1)[1]
            # The entry's name, then its command: the entries' command, a number, the program.
            entry["command"] = rest.split(";")[1:4]
        elif "COST;" in rest:
            entry["cost"] = int(rest.split("COST;", 1)[1].split(";")[0])
        elif "TIMEOUT;" in rest:
            entry["timeout"] = int(rest.split("TIMEOUT;", 1)[1].split(";")[0])
    return entries, seen.stderr


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] in ("--help", "-h"):
            print(__doc__)
            return 0
        print("test_groups_test.py: no arguments are taken", file=sys.stderr)
        return 2
    failures = []
    with tempfile.TemporaryDirectory() as folder:
        program = write_program(folder, LISTING)
        for seconds in ("120", ""):
            entries, log = entries_of(folder, program, seconds)
            if entries is None:
                failures.append(f"the script failed on a sound listing:\n{log}")
                break
            for test in LISTED:
                holders = [name for name, entry in entries.items() if matches(entry["filter"], test)]
                if len(holders) != 1:
                    failures.append(f"{test} is in {len(holders)} entries: {holders}")
            for name, entry in entries.items():
                size = sum(matches(entry["filter"], test) for test in LISTED)
                if size == 0 or size > 10:
                    failures.append(f"entry {name} has {size} tests")
                if entry["cost"] != size:
                    failures.append(f"entry {name} costs {entry['cost']} for {size} tests")
                if entry["command"] != [ENTRY, str(size), program]:
                    failures.append(f"entry {name} of {size} tests runs {entry['command']}")
                expected = size * int(seconds) if seconds else None
                if entry["timeout"] != expected:
                    failures.append(f"entry {name} with a limit of {seconds or 'none'} s a test has {entry['timeout']}")
            big = sorted(name for name in entries if name.startswith("Big"))
            if big != ["Big.part1of3", "Big.part2of3", "Big.part3of3"]:
                failures.append(f"the suite of 23 tests is in entries {big}")
            if "Plain" not in entries or "Prefix/Param" not in entries:
                failures.append(f"a small suite has no entry of its own name: {sorted(entries)}")
        # A program whose tests each need a start of their own: an entry per test, named as the test.
        entries, log = entries_of(folder, program, "120", most=1)
        if entries is None or sorted(entries) != sorted(LISTED) or \
                any(entry["filter"] != name or entry["timeout"] != 120 for name, entry in entries.items()):
            failures.append(f"one test a start gave {entries}\n{log}")
        entries, _ = entries_of(folder, program, "120", entry=None)
        if entries is not None:
            failures.append("the script gave entries without the entries' command")
        broken = write_program(folder, "Plain.\n  One\n", status=1)
        entries, _ = entries_of(folder, broken, "120")
        if entries is not None:
            failures.append("a program that fails to list its tests still gave entries")
    for failure in failures:
        print("FAILED: " + failure)
    print("all passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
