#!/usr/bin/env python3
"""Prints the objects the g++ check still has to build: every object of the check build, but those
the release build compiles from the same source with the same options.

The release build uses the same compiler on the demos' sources, each source on its own, so an object
it compiles needs no second reading by the check. An object is left out only when the release
command for the same object names the same source with the same options, the optimisation and
debug flags of each build type and the check's -fsyntax-only aside; an object whose options differ
(a test hook compiled in only with the tests, say, or NDEBUG, which leaves what an assert or an
`#ifndef NDEBUG` holds unread) is checked. Where the release commands cannot be had, every object
is checked.

Usage: gcc_check_objects.py [--leave-out <folder name>]... <check build> <release build> <target>...
  --leave-out  objects in a folder of this name are not built (a target whose sources only another
               build's test needs)
  <release build> a configured release build folder (nothing in it needs to be built)
  <target>     the release targets that build compiles
"""
import os
import shlex
import subprocess
import sys

# What the build types add that leaves the code read the same, and what makes the check an
# object-less reading. Not -DNDEBUG: code it leaves out would be read by no g++.
BUILD_TYPE_FLAGS = {"-O0", "-O1", "-O2", "-O3", "-Os", "-g", "-g1", "-g2", "-g3", "-fsyntax-only"}


def usage(reason):
    print(f"gcc_check_objects.py: {reason}", file=sys.stderr)
    print(__doc__.split("Usage: ", 1)[1].rstrip(), file=sys.stderr)
    sys.exit(2)


def ninja(build, *args):
    return subprocess.run(["ninja", "-C", build, *args], check=True, capture_output=True, text=True).stdout


def compile_commands(build, targets):
    """{object: normalised command} of every compile step the targets need."""
    found = {}
    root = os.path.abspath(build)
    for line in ninja(build, "-t", "commands", *targets).splitlines():
        try:
            words = shlex.split(line)
        except ValueError:
            continue
        if "-c" not in words or "-o" not in words:
            continue
        out = words.index("-o")
        if out + 1 >= len(words) or not words[out + 1].endswith(".o"):
            continue
        obj = words[out + 1]
        found[obj] = tuple(w.replace(root, "<build>") for w in words if w not in BUILD_TYPE_FLAGS)
    return found


def main(argv):
    if any(a in ("-h", "--help") for a in argv):
        print(__doc__.strip())
        return 0
    left_out = []
    while argv and argv[0] == "--leave-out":
        if len(argv) < 2 or not argv[1] or "/" in argv[1]:
            usage("--leave-out needs a folder name")
        left_out.append(f"/{argv[1]}/")
        argv = argv[2:]
    if any(a.startswith("-") for a in argv):
        usage(f"unknown option {next(a for a in argv if a.startswith('-'))}")
    if len(argv) < 3:
        usage("a check build, a release build and at least one target are needed")
    check, release, targets = argv[0].rstrip("/"), argv[1].rstrip("/"), argv[2:]

    objects = []
    for line in ninja(check, "-t", "targets", "all").splitlines():
        name = line.split(":", 1)[0]
        if name.endswith(".o") and not any(part in f"/{name}" for part in left_out):
            objects.append(name)
    try:
        in_release = compile_commands(release, targets)
        in_check = compile_commands(check, targets)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"gcc_check_objects.py: every object is checked: no release commands ({error})", file=sys.stderr)
        in_release, in_check = {}, {}
    compiled = {obj for obj, command in in_check.items() if in_release.get(obj) == command}
    left = [obj for obj in objects if obj not in compiled]
    print(f"gcc_check_objects.py: {len(left)} of {len(objects)} objects to check, "
          f"{len(objects) - len(left)} compiled by the release build", file=sys.stderr)
    print("\n".join(left))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
