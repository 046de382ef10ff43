#!/usr/bin/env python3
"""The command of a grouped test entry (testing/test_main/test_entry.c), run on a test program whose
tests end the process, fail, crash or wait when asked: the entry passes only when the program ended
with status 0 having reported every test its filter names. A test that ends the process with status
0 (exit, _exit) before a failing one, a program that ends before its tests start and a report short
of the filter fail it; the program's own failure and crash come through as they are; the program
dies with the command; and no program a test starts inherits the premature-exit file's name.

Usage: test_entry_test.py <zr_test_entry> <zr_test_entry_probe>
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

ALL = "Probe.*"
# The test that ends the process, then one that fails whenever that one is asked to end it.
ENDS_THEN_FAILS = "Probe.EndsTheProcess:Probe.FailsWhenAsked"


def run(command, probe, asked, *args):
    env = dict(os.environ, ZR_PROBE=asked)
    env.pop("TEST_PREMATURE_EXIT_FILE", None)
    return subprocess.run(command + [probe, *args], env=env, capture_output=True, text=True, timeout=300)


def wait_until(condition, seconds=60.0):
    """Whether `condition()` held within `seconds`, asked every 20 ms."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def main(argv):
    if argv and argv[0] in ("--help", "-h"):
        print(__doc__.strip())
        return 0
    if len(argv) != 2:
        print("test_entry_test.py: usage: test_entry_test.py <zr_test_entry> <zr_test_entry_probe>", file=sys.stderr)
        return 2
    entry, probe = argv
    failures = []

    def expect(what, result, status, words=""):
        if result.returncode != status or words not in result.stderr:
            failures.append(f"{what}: expected status {status}{' and ' + repr(words) if words else ''}, got "
                            f"{result.returncode}:\n{result.stdout[-2000:]}{result.stderr[-2000:]}")
        else:
            print(f"ok: {what}")

    # The fault the command is there for: the program alone passes it.
    expect("the program alone passes a test that exits before a failing one",
           run([], probe, "exit", f"--gtest_filter={ENDS_THEN_FAILS}"), 0)
    cases = [
        # (what, what the probe is asked, its filter, the number of tests the entry names, status, words)
        ("every test passes", "", ALL, 6, 0, ""),
        ("a test ends the process with exit(0) before a failing one", "exit", ENDS_THEN_FAILS, 2, 1,
         "before its tests were done"),
        ("a test ends the process with _exit(0) before a failing one", "_exit", ENDS_THEN_FAILS, 2, 1,
         "before its tests were done"),
        ("the program ends before its tests start", "exit-before", ALL, 6, 1, "before its tests were done"),
        ("the report holds fewer tests than the filter names", "", "Probe.Passes", 2, 1,
         "reported 1 test(s) where its filter names 2"),
        ("a failing test fails the entry as the program does", "fail", ALL, 6, 1, ""),
        ("a crash ends the entry as it ends the program", "crash", ALL, 6, -signal.SIGKILL, ""),
    ]
    for what, asked, pattern, count, status, words in cases:
        expect(what, run([entry, str(count)], probe, asked, f"--gtest_filter={pattern}"), status, words)

    for args, status in ((["--help"], 0), ([], 2), (["two", probe], 2), (["-1", probe], 2), (["1"], 2)):
        result = subprocess.run([entry, *args], capture_output=True, text=True, timeout=60)
        if result.returncode != status:
            failures.append(f"zr_test_entry {' '.join(args)}: expected status {status}, got {result.returncode}")

    # CTest's time limit kills the command alone: the program goes with it.
    with tempfile.TemporaryDirectory() as folder:
        pid_file = os.path.join(folder, "pid")
        env = dict(os.environ, ZR_PROBE="wait", ZR_PROBE_PID_FILE=pid_file)
        command = subprocess.Popen([entry, "1", probe, "--gtest_filter=Probe.WaitsWhenAsked"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            if not wait_until(lambda: os.path.exists(pid_file) and open(pid_file).read().endswith("\n")):
                failures.append("the waiting test never started")
            else:
                pid = int(open(pid_file).read())
                command.kill()
                command.wait()
                if not wait_until(lambda: gone(pid)):
                    failures.append(f"the program (pid {pid}) outlived the killed command")
                    os.kill(pid, signal.SIGKILL)
                else:
                    print("ok: the program dies with the command")
        finally:
            if command.poll() is None:
                command.kill()
                command.wait()

    for failure in failures:
        print("FAILED: " + failure)
    print("all passed" if not failures else f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
