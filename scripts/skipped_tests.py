#!/usr/bin/env python3
"""Lists every test CTest skipped, with the reason the test gave, and fails on a skip that no
limit of this machine explains.

CTest counts a skipped test among those that passed, so a test whose guard asks the wrong thing
(or asks the code it tests) would pass unseen. A skip is accepted only for a limit of the
environment named here:
  - "needs root": the test acts as another user or gives files away; accepted only when this
    command does not run as root (CI runs as root);
  - "network namespaces are not available": the machine gives no namespaces.
Every other skip fails the command.

Usage: skipped_tests.py [--root | --not-root] <LastTest.log>
"""
import os
import re
import sys

ENVIRONMENT_LIMITS = (
    # (words the reason holds, whether it holds when the command runs as root)
    ("needs root", False),
    ("network namespaces are not available", True),
)

HEADER = re.compile(r"^\d+/\d+ Testing: (.+)$")
SKIPPED_LINE = re.compile(r"^\[  SKIPPED \] ")
SKIP_MARK = re.compile(r": Skipped$")


def skipped_tests(lines):
    """(test name, reason) for each test of a CTest log whose output says it skipped."""
    found = []
    name = None
    output = []
    for line in lines:
        header = HEADER.match(line)
        if header:
            name, output = header.group(1), []
            continue
        if name is None:
            continue
        if line.startswith("<end of output>"):
            reason = skip_reason(output)
            if reason is not None:
                found.append((name, reason))
            name = None
            continue
        output.append(line)
    return found


def skip_reason(output):
    """The reason a GoogleTest output gives for its skip, or None when nothing was skipped."""
    if not any(SKIPPED_LINE.match(line) for line in output):
        return None
    for i, line in enumerate(output):
        if SKIP_MARK.search(line):
            words = []
            for following in output[i + 1:]:
                if SKIPPED_LINE.match(following) or not following.strip():
                    break
                words.append(following.strip())
            return " ".join(words) or "(no reason given)"
    return "(no reason given)"


def explained(reason, as_root):
    return any(words in reason and (holds_as_root or not as_root) for words, holds_as_root in ENVIRONMENT_LIMITS)


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    as_root = os.geteuid() == 0
    args = []
    for arg in argv:
        if arg == "--root":
            as_root = True
        elif arg == "--not-root":
            as_root = False
        elif arg.startswith("-"):
            print(f"skipped_tests.py: unknown option {arg}", file=sys.stderr)
            return 2
        else:
            args.append(arg)
    if len(args) != 1:
        print("skipped_tests.py: usage: skipped_tests.py [--root | --not-root] <LastTest.log>", file=sys.stderr)
        return 2
    try:
        with open(args[0], encoding="utf-8", errors="replace") as log:
            found = skipped_tests(log.read().splitlines())
    except OSError as error:
        print(f"skipped_tests.py: {args[0]}: {error.strerror}", file=sys.stderr)
        return 1
    unexplained = [(name, reason) for name, reason in found if not explained(reason, as_root)]
    for name, reason in sorted(found):
        mark = "" if (name, reason) not in unexplained else "  <- no limit of this machine explains it"
        print(f"skipped: {name}: {reason}{mark}")
    print(f"{len(found)} skipped, {len(unexplained)} of them unexplained")
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
