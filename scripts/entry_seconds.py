#!/usr/bin/env python3
"""Writes testing/entry_order/entry_seconds.cmake from the cost data of a test run: every CTest entry
that took at least --at-least seconds gets its measured seconds as COST, so that a fresh checkout
starts the longest entries first (testing/entry_order/CMakeLists.txt says why).

Run it after a whole run of the tests with every processor (scripts/test), on a machine as quiet as
can be had; the figures only order the entries, so a loaded machine still ranks them well.

Usage: entry_seconds.py [--at-least SECONDS] <CTestCostData.txt> <entry_seconds.cmake>
"""
import sys

HEADER = """\
# The measured seconds of the CTest entries that take longest, as their COST: CTest starts the
# costliest first (testing/entry_order/CMakeLists.txt). Written by scripts/entry_seconds.py from
# build/dev/Testing/Temporary/CTestCostData.txt of a whole run; write it again when the slowest
# entries change.
"""


def read_costs(lines):
    """{entry: seconds} from CTest's cost data: "<name> <runs> <average seconds>" a line, up to the
    "---" that starts the list of entries that failed last."""
    costs = {}
    for line in lines:
        line = line.strip()
        if line == "---":
            break
        parts = line.rsplit(" ", 2)
        if len(parts) != 3:
            continue
        try:
            costs[parts[0]] = float(parts[2])
        except ValueError:
            continue
    return costs


def cmake_text(costs, at_least):
    rows = sorted(((seconds, name) for name, seconds in costs.items() if seconds >= at_least),
                  key=lambda row: (-row[0], row[1]))
    out = [HEADER]
    for seconds, name in rows:
        if "]==]" in name:
            continue
        out.append(f"set_tests_properties([==[{name}]==] PROPERTIES COST {seconds:.1f})\n")
    return "".join(out)


def main(argv):
    at_least = 5.0
    args = argv[1:]
    if args and args[0] in ("-h", "--help"):
        print(__doc__.strip())
        return 0
    if len(args) >= 2 and args[0] == "--at-least":
        try:
            at_least = float(args[1])
        except ValueError:
            print(f"entry_seconds.py: --at-least wants a number, not {args[1]!r}", file=sys.stderr)
            return 2
        args = args[2:]
    if len(args) != 2:
        print("usage: entry_seconds.py [--at-least SECONDS] <CTestCostData.txt> <entry_seconds.cmake>",
              file=sys.stderr)
        return 2
    with open(args[0], encoding="utf-8", errors="replace") as data:
        costs = read_costs(data)
    if not costs:
        print(f"entry_seconds.py: {args[0]} holds no cost data", file=sys.stderr)
        return 1
    with open(args[1], "w", encoding="utf-8") as out:
        out.write(cmake_text(costs, at_least))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
