#!/usr/bin/env python3
"""The test command's list of skipped tests: a table of CTest logs, each with what the command
must print and whether it must fail, as root and as a plain user."""
import os
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skipped_tests.py")


def entry(number, name, output, verdict):
    return (f"{number}/9 Testing: {name}\n{number}/9 Test: {name}\n"
            f'Command: "/b/prog" "--gtest_filter={name}"\nDirectory: /b\n'
            f'"{name}" start time: Dec 15 19:20 UTC\nOutput:\n'
            "----------------------------------------------------------\n"
            f"{output}<end of output>\nTest time =   0.01 sec\n"
            "----------------------------------------------------------\n"
            f'{verdict}\n"{name}" end time: Dec 15 19:20 UTC\n"{name}" time elapsed: 00:00:00\n'
            "----------------------------------------------------------\n\n")


def gtest_output(name, skip_reason=None):
    lines = ["Running main() from gtest_main.cc\n", "Note: Google Test filter = " + name + "\n",
             "[----------] 1 test from Suite\n", f"[ RUN      ] {name}\n"]
    if skip_reason is None:
        lines.append(f"[       OK ] {name} (3 ms)\n")
        lines.append("[  PASSED  ] 1 test.\n")
    else:
        lines.append("/src/suite_test.cpp:63: Skipped\n")
        lines.extend(line + "\n" for line in skip_reason.split("\n"))
        lines.append("\n")
        lines.append(f"[  SKIPPED ] {name} (0 ms)\n")
        lines.append("[  PASSED  ] 0 tests.\n[  SKIPPED ] 1 test, listed below:\n")
        lines.append(f"[  SKIPPED ] {name}\n")
    return "".join(lines)


def log_of(*tests):
    text = "Start testing: Dec 15 19:20 UTC\n----------------------------------------------------------\n"
    for number, (name, reason) in enumerate(tests, 1):
        verdict = "Test Passed." if reason is None else "Test Skipped."
        text += entry(number, name, gtest_output(name, reason), verdict)
    return text + "End testing: Dec 15 19:21 UTC\n"


CASES = [
    # (what, tests of the log, as root?, exit status, lines the output must hold)
    ("nothing skipped", [("A.Passes", None)], True, 0, ["0 skipped, 0 of them unexplained"]),
    ("a skip for root as a plain user", [("A.Passes", None), ("B.NeedsRoot", "needs root to act as another user")],
     False, 0, ["skipped: B.NeedsRoot: needs root to act as another user", "1 skipped, 0 of them unexplained"]),
    ("a skip for root as root: the guard asked something else", [("B.NeedsRoot", "needs root to act as another user")],
     True, 1, ["skipped: B.NeedsRoot: needs root to act as another user  <- no limit of this machine explains it"]),
    ("no namespaces, as root", [("C.Netns", "network namespaces are not available: unshare: Operation not permitted")],
     True, 0, ["skipped: C.Netns: network namespaces are not available: unshare: Operation not permitted"]),
    ("a skip that asks the code under test", [("D.Group", "the user has no group of its own")], False, 1,
     ["skipped: D.Group: the user has no group of its own  <- no limit of this machine explains it",
      "1 skipped, 1 of them unexplained"]),
    ("a reason of several lines, beyond ASCII", [("E.Font", "no font has the characters\n日本語")], True, 1,
     ["skipped: E.Font: no font has the characters 日本語  <- no limit of this machine explains it"]),
    ("one unexplained among explained ones",
     [("B.NeedsRoot", "needs root to plant another user's file"), ("F.Other", "snmpd is not installed"),
      ("C.Netns", "network namespaces are not available")], False, 1, ["3 skipped, 1 of them unexplained"]),
]


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] in ("--help", "-h"):
            print(__doc__)
            return 0
        print("skipped_tests_test.py: no arguments are taken", file=sys.stderr)
        return 2
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for what, tests, as_root, status, expected in CASES:
            path = os.path.join(scratch, "LastTest.log")
            with open(path, "w", encoding="utf-8") as log:
                log.write(log_of(*tests))
            run = subprocess.run([sys.executable, SCRIPT, "--root" if as_root else "--not-root", path],
                                 capture_output=True, text=True, encoding="utf-8")
            lines = run.stdout.splitlines()
            missing = [line for line in expected if line not in lines]
            if run.returncode != status or missing:
                failures += 1
                print(f"FAILED: {what}: expected status {status} and lines {missing}, got {run.returncode}:\n"
                      f"{run.stdout}{run.stderr}")
            else:
                print(f"ok: {what}")
        for args, status in ((["--help"], 0), ([], 2), (["--bogus", "x"], 2),
                             ([os.path.join(scratch, "missing.log")], 1)):
            run = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
            if run.returncode != status:
                failures += 1
                print(f"FAILED: skipped_tests.py {' '.join(args)}: expected status {status}, got {run.returncode}")
    if failures:
        print(f"{failures} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
