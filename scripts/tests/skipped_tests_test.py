#!/usr/bin/env python3
"""The test command's list of skipped and disabled tests: a table of CTest runs (the log and the
console's output), each with what the command must print and whether it must fail, on machines
with and without root and network namespaces."""
import importlib.util
import os
import re
import subprocess
import sys
import tempfile

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skipped_tests.py")


def entry(number, name, output, verdict, command=None):
    command = f'"/b/prog" "--gtest_filter={name}"' if command is None else command
    return (f"{number}/9 Testing: {name}\n{number}/9 Test: {name}\n"
            f"Command: {command}\nDirectory: /b\n"
            f'"{name}" start time: Dec 15 19:20 UTC\nOutput:\n'
            "----------------------------------------------------------\n"
            f"{output}<end of output>\nTest time =   0.01 sec\n"
            "----------------------------------------------------------\n"
            f'{verdict}\n"{name}" end time: Dec 15 19:20 UTC\n"{name}" time elapsed: 00:00:00\n'
            "----------------------------------------------------------\n\n")


def gtest_output(name, skip_reason=None, before=""):
    lines = ["Running main() from gtest_main.cc\n", "Note: Google Test filter = " + name + "\n",
             "[----------] 1 test from Suite\n", f"[ RUN      ] {name}\n", before]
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


def whole_program_output(disabled):
    """A GoogleTest program run whole (one CTest entry for all its tests), with `disabled` tests."""
    lines = ["[==========] Running 1 test from 1 test suite.\n", "[ RUN      ] W.Runs\n", "[       OK ] W.Runs (0 ms)\n"]
    # A suite disabled whole ("DISABLED_S.*") is counted, but its tests are not named.
    lines += [f"[ DISABLED ] W.DISABLED_{test}\n" for test in disabled if not test.startswith("S.")]
    lines.append("[  PASSED  ] 1 test.\n")
    if disabled:
        lines.append(f"\n  YOU HAVE {len(disabled)} DISABLED TEST{'S' if len(disabled) > 1 else ''}\n\n")
    return "".join(lines)


def suite_output(suite, skip_reason):
    """A suite's entry (one start of its program for all its tests): a test that skips with
    `skip_reason` between two that pass. CTest's verdict is the exit status's alone."""
    lines = [f"Note: Google Test filter = {suite}.*\n", f"[----------] 3 tests from {suite}\n"]
    for test in ("Before", "Skips", "After"):
        lines.append(f"[ RUN      ] {suite}.{test}\n")
        if test == "Skips":
            lines += ["/src/suite_test.cpp:63: Skipped\n", skip_reason + "\n", "\n", f"[  SKIPPED ] {suite}.{test} (0 ms)\n"]
        else:
            lines.append(f"[       OK ] {suite}.{test} (2 ms)\n")
    lines += ["[  PASSED  ] 2 tests.\n", "[  SKIPPED ] 1 test, listed below:\n", f"[  SKIPPED ] {suite}.Skips\n"]
    return "".join(lines)


# How each kind of test is logged: (its output, LastTest.log's verdict, the console's verdict).
def logged(name, kind, text):
    if kind == "passes":
        return gtest_output(name), "Test Passed.", "   Passed    0.05 sec"
    if kind == "skips":
        return gtest_output(name, text), "Test Pass Reason:\nSkip regular expression found in output.", \
            "***Skipped   0.06 sec"
    if kind == "skips with a detail first":
        detail, reason = text.split("\n", 1)
        return gtest_output(name, reason, detail + "\n"), "Test Pass Reason:\nSkip regular expression found in output.", \
            "***Skipped   0.06 sec"
    if kind == "exits skipped":  # SKIP_RETURN_CODE: the log says it passed, only the console tells
        return text + "\n", "Test Passed.", "***Skipped   0.02 sec"
    if kind == "is disabled":
        return "", "Test Passed.", "***Not Run (Disabled)   0.00 sec"
    if kind == "runs a suite":
        return suite_output(name, text), "Test Passed.", "   Passed    0.08 sec"
    if kind == "runs whole":
        return whole_program_output(text.split() if text else []), "Test Passed.", "   Passed    0.10 sec"
    raise ValueError(kind)


def outputs_of(*tests):
    """The CTest log and the console output of a run of `tests` ((name, kind, text) each)."""
    log = "Start testing: Dec 15 19:20 UTC\n----------------------------------------------------------\n"
    console = "Test project /b\n"
    not_run = []
    for number, (name, kind, text) in enumerate(tests, 1):
        output, verdict, shown = logged(name, kind, text)
        log += entry(number, name, output, verdict, '""' if kind == "is disabled" else None)
        console += f"    Start {number}: {name}\n{number}/{len(tests)} Test #{number}: {name} {'.' * 20}{shown}\n"
        if shown.startswith("***"):
            not_run.append(f"\t{number:3} - {name} ({'Disabled' if 'Disabled' in shown else 'Skipped'})\n")
    console += "\n100% tests passed, 0 tests failed out of 9\n\nTotal Test time (real) =   0.18 sec\n"
    if not_run:
        console += "\nThe following tests did not run:\n" + "".join(not_run)
    return log + "End testing: Dec 15 19:21 UTC\n", console


ROOT_NS = ["--root", "--namespaces"]        # CI: root, namespaces made
USER_NS = ["--not-root", "--namespaces"]    # a developer: namespaces in a user namespace
ROOT_NO_NS = ["--root", "--no-namespaces"]  # a container that gives none
USER_NO_NS = ["--not-root", "--no-namespaces"]
NETNS = "network namespaces are not available"

CASES = [
    # (what, tests of the run, the machine, exit status, lines the output must hold)
    ("nothing skipped", [("A.Passes", "passes", None)], ROOT_NS, 0, ["0 skipped, 0 of them unexplained; 0 disabled"]),
    ("a skip for root as a plain user",
     [("A.Passes", "passes", None), ("B.NeedsRoot", "skips", "needs root to act as another user")], USER_NS, 0,
     ["skipped: B.NeedsRoot: needs root to act as another user", "1 skipped, 0 of them unexplained; 0 disabled"]),
    ("the bare words for root as a plain user", [("B.NeedsRoot", "skips", "needs root")], USER_NO_NS, 0,
     ["skipped: B.NeedsRoot: needs root"]),
    ("the words for root and why, as a plain user",
     [("B.Comma", "skips", "needs root, to set a child's login user"), ("B.Colon", "skips", "needs root: chown"),
      ("B.Paren", "skips", "needs root (CI runs as root)")], USER_NS, 0, ["3 skipped, 0 of them unexplained; 0 disabled"]),
    ("words that only start like those for root", [("B.Rooted", "skips", "needs rooted folders")], USER_NS, 1,
     ["skipped: B.Rooted: needs rooted folders  <- no limit of this machine explains it"]),
    ("a skip for root as root: the guard asked something else",
     [("B.NeedsRoot", "skips", "needs root to act as another user")], ROOT_NO_NS, 1,
     ["skipped: B.NeedsRoot: needs root to act as another user  <- no limit of this machine explains it"]),
    ("the words for root inside another reason", [("B.Planted", "skips", "planting a file needs root")], USER_NS, 1,
     ["skipped: B.Planted: planting a file needs root  <- no limit of this machine explains it"]),
    ("no namespaces, as root, the machine's error before the skip",
     [("C.Netns", "skips with a detail first", "unshare(CLONE_NEWNET): Operation not permitted\n" + NETNS)],
     ROOT_NO_NS, 0, ["limits of this machine: no network namespaces", f"skipped: C.Netns: {NETNS}"]),
    ("no namespaces as a plain user", [("C.Netns", "skips", NETNS)], USER_NO_NS, 0, [f"skipped: C.Netns: {NETNS}"]),
    ("a namespace skip where the machine makes namespaces", [("C.Netns", "skips", NETNS)], USER_NS, 1,
     [f"skipped: C.Netns: {NETNS}  <- no limit of this machine explains it"]),
    ("a test's own fault under the namespace words, where the machine has none",
     [("C.Netns", "skips", NETNS + ": the product's own listener failed")], ROOT_NO_NS, 1,
     [f"skipped: C.Netns: {NETNS}: the product's own listener failed  <- no limit of this machine explains it"]),
    ("the same as root where namespaces are made", [("C.Netns", "skips", NETNS + ": the product's own listener failed")],
     ROOT_NS, 1, ["1 skipped, 1 of them unexplained; 0 disabled"]),
    ("a skip that asks the code under test", [("D.Group", "skips", "the user has no group of its own")], USER_NO_NS, 1,
     ["skipped: D.Group: the user has no group of its own  <- no limit of this machine explains it",
      "1 skipped, 1 of them unexplained; 0 disabled"]),
    ("a reason of several lines, beyond ASCII", [("E.Font", "skips", "no font has the characters\n日本語")], ROOT_NS, 1,
     ["skipped: E.Font: no font has the characters 日本語  <- no limit of this machine explains it"]),
    ("one unexplained among explained ones",
     [("B.NeedsRoot", "skips", "needs root to plant another user's file"), ("F.Other", "skips", "snmpd is not installed"),
      ("C.Netns", "skips", NETNS)], USER_NO_NS, 1, ["3 skipped, 1 of them unexplained; 0 disabled"]),
    ("rows of a table left out for two limits, both this machine's",
     [("H.Rows", "skips", "needs root, to plant a file\n" + NETNS)], USER_NO_NS, 0,
     [f"skipped: H.Rows: needs root, to plant a file {NETNS}", "1 skipped, 0 of them unexplained; 0 disabled"]),
    ("rows of a table left out for two limits, one this machine does not have",
     [("H.Rows", "skips", "needs root, to plant a file\n" + NETNS)], USER_NS, 1,
     [f"skipped: H.Rows: needs root, to plant a file {NETNS}  <- no limit of this machine explains it"]),
    ("a limit of the machine on one line and another reason on the next",
     [("H.Rows", "skips", "needs root, to plant a file\nthe login user of a process cannot be set here")], USER_NO_NS,
     1, ["1 skipped, 1 of them unexplained; 0 disabled"]),
    ("a program that exits skipped where the machine has no namespaces",
     [("fuzz.snmp", "exits skipped", "snmp fuzz: unshare: Operation not permitted\n" + NETNS)], ROOT_NO_NS, 0,
     [f"skipped: fuzz.snmp: {NETNS}"]),
    ("a program that exits skipped where namespaces are made",
     [("fuzz.snmp", "exits skipped", "snmp fuzz: peer: ip failed\n" + NETNS)], ROOT_NS, 1,
     [f"skipped: fuzz.snmp: {NETNS}  <- no limit of this machine explains it"]),
    ("a program that exits skipped saying nothing", [("fuzz.quiet", "exits skipped", "")], USER_NO_NS, 1,
     ["skipped: fuzz.quiet: (no reason given)  <- no limit of this machine explains it"]),
    ("a test CTest does not run: disabled", [("A.Passes", "passes", None), ("G.Off", "is disabled", None)], USER_NO_NS, 1,
     ["disabled: G.Off  <- a disabled test is a test that does not run", "0 skipped, 0 of them unexplained; 1 disabled"]),
    ("a program run whole with DISABLED_ tests", [("Whole.AllCases", "runs whole", "Off Later")], ROOT_NS, 1,
     ["disabled: Whole.AllCases [W.DISABLED_Later]  <- a disabled test is a test that does not run",
      "0 skipped, 0 of them unexplained; 2 disabled"]),
    ("a program run whole with a suite disabled", [("Whole.AllCases", "runs whole", "Off S.One S.Two")], USER_NO_NS, 1,
     ["disabled: Whole.AllCases [W.DISABLED_Off]  <- a disabled test is a test that does not run",
      "disabled: Whole.AllCases [2 more disabled tests]  <- a disabled test is a test that does not run"]),
    ("a program run whole with none", [("Whole.AllCases", "runs whole", "")], ROOT_NS, 0,
     ["0 skipped, 0 of them unexplained; 0 disabled"]),
    ("a suite's entry with a skip between passes", [("H", "runs a suite", "snmpd is not installed")], ROOT_NS, 1,
     ["skipped: H [H.Skips]: snmpd is not installed  <- no limit of this machine explains it"]),
    ("two programs' suites of one name, the first with a skip",
     [("H", "runs a suite", "snmpd is not installed"), ("H", "passes", None)], ROOT_NS, 1,
     ["skipped: H [H.Skips]: snmpd is not installed  <- no limit of this machine explains it"]),
    ("two programs' suites of one name, each with a skip this machine explains",
     [("H", "runs a suite", "needs root"), ("H", "runs a suite", NETNS)], USER_NO_NS, 0,
     ["skipped: H [H.Skips]: needs root", f"skipped: H [H.Skips]: {NETNS}", "2 skipped, 0 of them unexplained; 0 disabled"]),
]


# A skip's reason as a test writes it in the tree: the first text GTEST_SKIP() is given.
SKIP_TEXT = re.compile(r'GTEST_SKIP\(\)\s*<<\s*"((?:[^"\\]|\\.)*)"')


def root_skips_not_accepted():
    """The tree's skip reasons that say they need root but that the command would not take as that
    limit on a machine without root: a genuine skip there would fail the command."""
    module_spec = importlib.util.spec_from_file_location("skipped_tests", SCRIPT)
    module = importlib.util.module_from_spec(module_spec)
    module_spec.loader.exec_module(module)
    tree = os.path.normpath(os.path.join(os.path.dirname(SCRIPT), ".."))
    refused = []
    for folder, subfolders, files in os.walk(tree):
        subfolders[:] = [name for name in subfolders if name not in ("build", ".git")]
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8", errors="replace") as source:
                for reason in SKIP_TEXT.findall(source.read()):
                    if "needs root" in reason and not module.explained(reason, {"not root"}):
                        refused.append(f"{os.path.relpath(path, tree)}: {reason}")
    return refused


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] in ("--help", "-h"):
            print(__doc__)
            return 0
        print("skipped_tests_test.py: no arguments are taken", file=sys.stderr)
        return 2
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for what, tests, machine, status, expected in CASES:
            path = os.path.join(scratch, "LastTest.log")
            console = os.path.join(scratch, "ctest-output.log")
            log_text, console_text = outputs_of(*tests)
            for file, text in ((path, log_text), (console, console_text)):
                with open(file, "w", encoding="utf-8") as out:
                    out.write(text)
            run = subprocess.run([sys.executable, SCRIPT, *machine, path, console],
                                 capture_output=True, text=True, encoding="utf-8")
            lines = run.stdout.splitlines()
            missing = [line for line in expected if line not in lines]
            if run.returncode != status or missing:
                failures += 1
                print(f"FAILED: {what}: expected status {status} and lines {missing}, got {run.returncode}:\n"
                      f"{run.stdout}{run.stderr}")
            else:
                print(f"ok: {what}")
        # Unless told, the script asks the machine; util-linux's unshare asks it the same.
        as_root = os.geteuid() == 0
        made = subprocess.run(["/usr/bin/unshare", "--net", "true"] if as_root else
                              ["/usr/bin/unshare", "--user", "--map-root-user", "--net", "true"],
                              capture_output=True).returncode == 0
        limits = ", ".join(sorted(([] if made else ["no network namespaces"]) + ([] if as_root else ["not root"])))
        expected = f"limits of this machine: {limits or 'none'}"
        run = subprocess.run([sys.executable, SCRIPT, path, console], capture_output=True, text=True)
        if expected not in run.stdout.splitlines():
            failures += 1
            print(f"FAILED: the machine asked: expected {expected!r}, got:\n{run.stdout}{run.stderr}")
        else:
            print(f"ok: the machine asked: {expected}")
        missing = os.path.join(scratch, "missing.log")
        for args, status in ((["--help"], 0), ([], 2), (["--bogus", "x", "y"], 2), ([path], 2),
                             ([missing, console], 1), ([path, missing], 1)):
            run = subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True)
            if run.returncode != status:
                failures += 1
                print(f"FAILED: skipped_tests.py {' '.join(args)}: expected status {status}, got {run.returncode}")
    refused = root_skips_not_accepted()
    if refused:
        failures += 1
        print("FAILED: skips for root in words the command does not take:\n  " + "\n  ".join(refused))
    else:
        print("ok: every skip for root in the tree is in words the command takes")
    if failures:
        print(f"{failures} failed")
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
