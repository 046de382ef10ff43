#!/usr/bin/env python3
"""Lists every test CTest skipped or did not run, with the reason the test gave, and fails on a
disabled test and on a skip that no limit of this machine explains.

CTest counts a skipped test among those that passed and a disabled one among neither, so a test
whose guard asks the wrong thing (or asks the code it tests), or one renamed DISABLED_, would pass
unseen. A skip is accepted only when its reason is, word for word, one of these limits, and the
machine has that limit (asked of the machine itself, once):
  - "needs root", alone or followed by what for (" to ...", ", to ...", ": ...", " (...)"):
    accepted only when this command does not run as root (CI runs as root);
  - "network namespaces are not available": accepted only when this process cannot make a network
    namespace as the tests make theirs.
A GoogleTest skip gives its reason as its message, where each line is a reason of its own that
must be explained (a table whose rows were left out for several limits gives each on a line); any
other program skips with CTest's SKIP_RETURN_CODE and gives its reason as the last line of its
output. Every other skip, and every
disabled test (CTest's "Not Run (Disabled)", GoogleTest's DISABLED_ tests of a program run whole),
fails the command.

Usage: skipped_tests.py [--root | --not-root] [--namespaces | --no-namespaces] <LastTest.log> <ctest output>
"""
import ctypes
import os
import re
import sys

ENVIRONMENT_LIMITS = (
    # (the reason, word for word; the limit of the machine that explains it)
    (re.compile(r"needs root([,:]? .+)?"), "not root"),
    (re.compile(r"network namespaces are not available"), "no network namespaces"),
)

HEADER = re.compile(r"^\d+/\d+ Testing: (.+)$")
RUN_LINE = re.compile(r"^\[ RUN      \] (\S+)")
SKIP_MARK = re.compile(r": Skipped$")
SKIPPED_LINE = re.compile(r"^\[  SKIPPED \] ")
SKIPPED_TEST = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")
DISABLED_TEST = re.compile(r"^\[ DISABLED \] (\S+)")
DISABLED_COUNT = re.compile(r"^\s*YOU HAVE (\d+) DISABLED TESTS?\s*$")
CTEST_VERDICT = re.compile(r"^\s*\d+/\d+ Test\s+#\d+: (\S+?) ?\.*\s*\*\*\*(Skipped|Not Run \(Disabled\))")
CTEST_NOT_RUN = re.compile(r"^\s+\d+ - (\S+) \((Skipped|Disabled)\)$")

CLONE_NEWUSER = 0x10000000
CLONE_NEWNET = 0x40000000


def entries_of(lines):
    """(CTest name, its output lines) of each entry of a CTest log. Two programs may each have a
    suite of the same name, so a name may come more than once."""
    entries = []
    name = None
    output = None
    for line in lines:
        header = HEADER.match(line)
        if header:
            name, output = header.group(1), None
            continue
        if name is None:
            continue
        if output is None:
            # The test's own output starts after "Output:" and a line of dashes.
            if line == "Output:":
                output = []
            continue
        if line.startswith("<end of output>"):
            entries.append((name, output[1:] if output and output[0].startswith("-----") else output))
            name = None
            continue
        output.append(line)
    return entries


def gtest_skips(output):
    """(GoogleTest name, reason) for each test of one program's output that skipped."""
    found = []
    current = None
    reason = None
    for i, line in enumerate(output):
        run = RUN_LINE.match(line)
        if run:
            current, reason = run.group(1), None
            continue
        if SKIP_MARK.search(line):
            words = []
            for following in output[i + 1:]:
                if SKIPPED_LINE.match(following) or not following.strip():
                    break
                words.append(following.strip())
            reason = "\n".join(words) or "(no reason given)"
            continue
        skipped = SKIPPED_TEST.match(line)
        if skipped:
            found.append((skipped.group(1), reason or "(no reason given)"))
            current, reason = None, None
    if not found and any(SKIPPED_LINE.match(line) for line in output):
        found.append((current or "?", "(no reason given)"))
    return found


def gtest_disabled(output):
    """The DISABLED_ tests a program run whole names (or how many it counts)."""
    named = [match.group(1) for match in map(DISABLED_TEST.match, output) if match]
    # A suite disabled whole is counted but its tests are not named.
    count = sum(int(match.group(1)) for match in map(DISABLED_COUNT.match, output) if match)
    unnamed = count - len(named)
    if unnamed > 0:
        named.append(f"{unnamed} {'more ' if named else ''}disabled test{'s' if unnamed != 1 else ''}")
    return named


def ctest_verdicts(lines):
    """The CTest names the run's own output calls skipped, and those it calls disabled."""
    skipped, disabled = set(), set()
    for line in lines:
        match = CTEST_VERDICT.match(line) or CTEST_NOT_RUN.match(line)
        if match:
            (disabled if "Disabled" in match.group(2) else skipped).add(match.group(1))
    return skipped, disabled


def last_line(output):
    for line in reversed(output):
        if line.strip():
            return line.strip()
    return "(no reason given)"


def display(entry, test):
    return entry if test in (entry, "?") else f"{entry} [{test}]"


def skips_and_disabled(log_lines, ctest_lines):
    """(name, reason) of every skip and the names of every disabled test, from both outputs."""
    entries = entries_of(log_lines)
    skipped_by_ctest, disabled = ctest_verdicts(ctest_lines)
    skips = []
    disabled = set(disabled)
    for entry, output in entries:
        for test, reason in gtest_skips(output):
            skips.append((display(entry, test), reason))
        for test in gtest_disabled(output):
            disabled.add(display(entry, test))
    judged = {name.split(" [")[0] for name, _ in skips}
    for entry in sorted(skipped_by_ctest - judged):
        skips.append((entry, last_line(next((output for name, output in entries if name == entry), []))))
    return skips, sorted(disabled)


def namespaces_available(as_root):
    """Whether a child of this process can make a network namespace as the tests make theirs: as
    root directly, else inside a user namespace of its own, with the user mapped to root."""
    pid = os.fork()
    if pid == 0:
        status = 1
        try:
            libc = ctypes.CDLL(None, use_errno=True)
            flags = CLONE_NEWNET if as_root else CLONE_NEWUSER | CLONE_NEWNET
            uid, gid = os.geteuid(), os.getegid()
            if libc.unshare(flags) == 0:
                if not as_root:
                    for path, text in (("/proc/self/setgroups", "deny"), ("/proc/self/uid_map", f"0 {uid} 1"),
                                       ("/proc/self/gid_map", f"0 {gid} 1")):
                        with open(path, "w") as out:
                            out.write(text)
                status = 0
        except OSError:
            status = 1
        os._exit(status)
    _, status = os.waitpid(pid, 0)
    return os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0


def explained(reason, limits):
    """Whether every line of the reason is, word for word, a limit this machine has."""
    return all(any(words.fullmatch(line) and limit in limits for words, limit in ENVIRONMENT_LIMITS)
               for line in reason.split("\n"))


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    as_root = None
    namespaces = None
    args = []
    for arg in argv:
        if arg in ("--root", "--not-root"):
            as_root = arg == "--root"
        elif arg in ("--namespaces", "--no-namespaces"):
            namespaces = arg == "--namespaces"
        elif arg.startswith("-"):
            print(f"skipped_tests.py: unknown option {arg}", file=sys.stderr)
            return 2
        else:
            args.append(arg)
    if len(args) != 2:
        print("skipped_tests.py: usage: skipped_tests.py [--root | --not-root] [--namespaces | --no-namespaces] "
              "<LastTest.log> <ctest output>", file=sys.stderr)
        return 2
    texts = []
    for path in args:
        try:
            with open(path, encoding="utf-8", errors="replace") as log:
                texts.append(log.read().splitlines())
        except OSError as error:
            print(f"skipped_tests.py: {path}: {error.strerror}", file=sys.stderr)
            return 1
    if as_root is None:
        as_root = os.geteuid() == 0
    if namespaces is None:
        namespaces = namespaces_available(as_root)
    limits = set()
    if not as_root:
        limits.add("not root")
    if not namespaces:
        limits.add("no network namespaces")
    print("limits of this machine: " + (", ".join(sorted(limits)) or "none"))
    skips, disabled = skips_and_disabled(*texts)
    unexplained = [(name, reason) for name, reason in skips if not explained(reason, limits)]
    for name, reason in sorted(skips):
        mark = "" if (name, reason) not in unexplained else "  <- no limit of this machine explains it"
        shown = reason.replace("\n", " ")
        print(f"skipped: {name}: {shown}{mark}")
    for name in disabled:
        print(f"disabled: {name}  <- a disabled test is a test that does not run")
    print(f"{len(skips)} skipped, {len(unexplained)} of them unexplained; {len(disabled)} disabled")
    return 1 if unexplained or disabled else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
