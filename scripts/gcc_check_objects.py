#!/usr/bin/env python3
"""Lists the check build's objects that the release build compiles already.

The check build (the gcc-check preset) reads every source once with g++. A source the release build
compiles with g++ for the demos, with the same definitions, is read by the same compiler there; the
check build leaves out the objects listed (cmake/check_compile.sh). NDEBUG, which only the release
build defines, is not counted: the sanitized build compiles every assertion.
"""
import argparse
import json
import os
import shlex
import sys


def compile_facts(arguments, build_dir):
    """The object a compile command writes, the source it reads and the definitions it makes."""
    output = source = None
    definitions = []
    i = 0
    while i < len(arguments):
        word = arguments[i]
        if word in ("-o", "-c", "-D") and i + 1 < len(arguments):
            value = arguments[i + 1]
            i += 2
        elif word.startswith("-D") and len(word) > 2:
            word, value = "-D", word[2:]
            i += 1
        else:
            i += 1
            continue
        if word == "-o":
            output = value
        elif word == "-c":
            source = value
        elif value != "NDEBUG":
            # A definition that names something in the build tree names it in either tree.
            definitions.append(value.replace(build_dir, "<build>"))
    return output, source, definitions


def key(build_dir, directory, source, definitions):
    """A source the build generates is the same source in either tree."""
    path = os.path.normpath(os.path.join(directory, source))
    if path.startswith(build_dir + os.sep):
        path = "<build>" + path[len(build_dir):]
    return path, tuple(sorted(definitions))


def release_keys(release_dir, commands):
    """The sources (with their definitions) of the release build's compile commands, one per line
    as `ninja -t commands` lists them."""
    keys = set()
    release_dir = os.path.abspath(release_dir)
    for line in commands.splitlines():
        arguments = shlex.split(line)
        if "-c" not in arguments or "-fsyntax-only" in arguments:
            continue
        _, source, definitions = compile_facts(arguments, release_dir)
        if source:
            keys.add(key(release_dir, release_dir, source, definitions))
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
        output, source, definitions = compile_facts(arguments, check_dir)
        if output and source and key(check_dir, entry["directory"], source, definitions) in done:
            print(output)


if __name__ == "__main__":
    main()
