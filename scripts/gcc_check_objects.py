#!/usr/bin/env python3
"""Lists on standard output the check build's objects whose source the release build compiles.

The check build (the gcc-check preset) reads every source once with g++. A source the release build
compiles with g++ for the demos, with the same arguments, is read by the same compiler there; the
check build leaves out the objects listed (cmake/check_compile.sh). Only what cannot change what g++
accepts may differ: optimisation, debug information, where the output goes, and NDEBUG, which only
the release build defines and no source of ours reads (no assert).
"""
import argparse
import json
import os
import re
import shlex
import sys


COMPILER = re.compile(r"(^|/)(g\+\+|c\+\+|gcc|cc)(-[0-9.]+)?$")


def compile_facts(arguments, build_dir):
    """The object a compile command writes, and what decides what the compiler reads: the source
    and every other argument in order, with the build folder's own paths made alike. Launchers
    before the compiler, where the output goes, dependency files, optimisation, debug information,
    NDEBUG and -fsyntax-only do not change what g++ accepts."""
    start = next((i for i, word in enumerate(arguments) if COMPILER.search(word)), None)
    if start is None:
        return None, None, ()
    output = source = None
    kept = []
    words = iter(arguments[start + 1:])
    for word in words:
        if word in ("-o", "-c", "-MT", "-MF", "-MQ"):
            value = next(words, None)
            if word == "-o":
                output = value
            elif word == "-c":
                source = value
            continue
        if word in ("-MD", "-MMD", "-fsyntax-only", "-DNDEBUG") or re.fullmatch(r"-O.*|-g.*", word):
            continue
        if word == "-D" and next(words, None) == "NDEBUG":
            continue
        kept.append(word.replace(build_dir, "<build>"))
    return output, source, tuple(kept)


def key(build_dir, directory, source, arguments):
    """A source the build generates is the same source in either tree."""
    path = os.path.normpath(os.path.join(directory, source))
    if path.startswith(build_dir + os.sep):
        path = "<build>" + path[len(build_dir):]
    return path, arguments


def release_keys(release_dir, commands):
    """The sources (with their definitions) of the release build's compile commands, one per line
    as `ninja -t commands` lists them."""
    keys = set()
    release_dir = os.path.abspath(release_dir)
    for line in commands.splitlines():
        arguments = shlex.split(line)
        if "-c" not in arguments:
            continue
        _, source, kept = compile_facts(arguments, release_dir)
        if source:
            keys.add(key(release_dir, release_dir, source, kept))
    return keys


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("check_dir", help="the check build's folder (configured)")
    parser.add_argument("release_dir", help="the release build's folder")
    parser.add_argument("release_commands",
                        help="a file of the release build's commands for the demos (ninja -t commands)")
    args = parser.parse_args()

    with open(args.release_commands, encoding="utf-8") as listing:
        done = release_keys(args.release_dir, listing.read())
    check_dir = os.path.abspath(args.check_dir)
    with open(os.path.join(check_dir, "compile_commands.json"), encoding="utf-8") as listing:
        entries = json.load(listing)
    for entry in entries:
        arguments = shlex.split(entry["command"])
        output, source, kept = compile_facts(arguments, check_dir)
        if output and source and key(check_dir, entry["directory"], source, kept) in done:
            print(output)


if __name__ == "__main__":
    main()
