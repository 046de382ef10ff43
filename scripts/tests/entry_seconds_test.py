#!/usr/bin/env python3
"""The entries' measured seconds as their CTest COST (testing/entry_order): the writer keeps from a
run's cost data every entry at or above its threshold, longest first, and nothing of the list of
failed entries after it; and in the build tree the table is read after every entry is there, so
that an entry of a test program (whose own file gives it its number of tests as COST) and one added
by a folder directly both take the table's figure, whichever folder they are in.

Usage: entry_seconds_test.py <build folder>
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
import entry_seconds  # noqa: E402

TABLE = os.path.realpath(os.path.join(HERE, "..", "..", "testing", "entry_order", "entry_seconds.cmake"))

failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def writer():
    data = ["Slow.part1of2 3 61.25", "fuzz.fuzz_snmp_decode 1 4.0", "Quick 2 0.4", "TooFew 5",
            "Prefix/Param.Reads/0 1 12", "---", "Failed.Last 1 999"]
    text = entry_seconds.cmake_text(entry_seconds.read_costs(data), 4.0)
    rows = re.findall(r"set_tests_properties\(\[==\[(.*?)\]==\] PROPERTIES COST ([0-9.]+)\)", text)
    check(rows == [("Slow.part1of2", "61.2"), ("Prefix/Param.Reads/0", "12.0"), ("fuzz.fuzz_snmp_decode", "4.0")],
          f"the writer keeps the entries at or above the threshold, longest first, and no failed entry: {rows}")


def listed(folder):
    output = subprocess.run(["ctest", "--test-dir", folder, "--show-only=json-v1"], capture_output=True, text=True)
    if output.returncode != 0:
        raise RuntimeError(f"ctest --show-only: {output.stderr.strip()}")
    costs = {}
    for test in json.loads(output.stdout)["tests"]:
        costs[test["name"]] = next((p["value"] for p in test.get("properties", []) if p["name"] == "COST"), None)
    return costs


def applied_last(build):
    """CTest's files of the build, copied whole (CTest leaves its logs in the folder it reads), with
    the table read from a scratch copy that names the first and the last entry CTest lists, one of a
    test program and one added directly."""
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "build")
        table = os.path.join(scratch, "entry_seconds.cmake")
        for folder, _, files in os.walk(build):
            if "CTestTestfile.cmake" in files:
                target = os.path.join(copy, os.path.relpath(folder, build))
                os.makedirs(target, exist_ok=True)
                with open(os.path.join(folder, "CTestTestfile.cmake"), encoding="utf-8") as source:
                    text = source.read()
                with open(os.path.join(target, "CTestTestfile.cmake"), "w", encoding="utf-8") as out:
                    out.write(text.replace(TABLE, table))
        with open(table, "w", encoding="utf-8") as out:
            out.write("")
        before = listed(copy)
        names = list(before)
        program_entries = [name for name in names if before[name] not in (None, 0, 0.0)]
        direct_entries = [name for name in names if before[name] in (None, 0, 0.0)]
        check(program_entries and direct_entries,
              f"the build lists entries of test programs and entries added directly ({len(names)} entries)")
        if failures:
            return
        chosen = {names[0]: 501.0, names[-1]: 502.0, program_entries[-1]: 503.0, direct_entries[-1]: 504.0}
        with open(table, "w", encoding="utf-8") as out:
            out.write(entry_seconds.cmake_text(dict(chosen, **{"No.SuchEntry": 505.0}), 1.0))
        after = listed(copy)
        for name, seconds in chosen.items():
            check(after.get(name) == seconds, f"{name} takes its COST from the table: {after.get(name)}")
        check(set(after) == set(before), "a name the build no longer has adds no entry")
        unchanged = [name for name in names if name not in chosen and after[name] != before[name]]
        check(not unchanged, f"entries the table does not name keep their COST: {unchanged[:5]}")


def main(argv):
    if len(argv) > 1 and argv[1] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(argv) != 2 or not os.path.isdir(argv[1]):
        print("usage: entry_seconds_test.py <build folder>", file=sys.stderr)
        return 2
    writer()
    if shutil.which("ctest"):
        applied_last(os.path.realpath(argv[1]))
    else:
        failures.append("ctest is not on PATH")
    for failure in failures:
        print("FAILED: " + failure)
    print("all passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
