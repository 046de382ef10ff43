#!/usr/bin/env python3
"""Fails on every road in the product's compiled objects that changes a folder without the judgement,
unless a line of the list names it and says why.

A held folder (platform/file/guarded_folder.h) judges itself before anything in it is deleted,
renamed, replaced, written or made: the judgement is the folder's default, not a flag each road
remembers. Two kinds of road skip it, and those are what this check reads from the build:
  - an unjudged opening: a call of GuardedFolder::OpenUnjudged, whose first argument names the reason
    (GuardedFolder::Unjudged, read from the header); the finding is "unjudged opening: kName", or
    "unjudged opening of a reason the object does not show" where the reason is no constant at the
    call;
  - a file written or made below a folder's descriptor outside the held folder's own members: openat
    (and its other names) and the product's OpenPlainFile, whose flags write or make (O_WRONLY,
    O_RDWR, O_CREAT, O_TRUNC, O_APPEND, O_TMPFILE) or are not shown at the call ("openat to write"),
    unless the folder is AT_FDCWD (a path, which the host-path check reads); a link, node or pipe made (link, linkat,
    symlink, symlinkat, mknod, mknodat, mkfifo, mkfifoat); bits or an owner changed by name
    (fchmodat, fchownat); an owner, bits, extended attributes, a size or times changed through a
    descriptor or at a name below a folder's (fchown, fchmod, fsetxattr, fremovexattr, ftruncate,
    ftruncate64, futimens, futimes, utimensat, futimesat): what a road hands over or changes through
    a descriptor it holds is what it found there unless it made it, and its line says which;
  - a deletion, rename or folder made outside the held folder's own members: unlink, unlinkat,
    remove, rmdir, rename, renameat, renameat2, mkdir, mkdirat and std::filesystem's remove,
    remove_all, rename, create_directory and create_directories, wherever a product function calls them (a function of the standard library compiled into the object
    charges what it calls to the product function that calls it). Only the members of GuardedFolder
    in platform/file/guarded_folder_linux.cpp, which ask MayChange or MayAdd first, are left out.

Each exception is one line of the list, "object | call | function | reason", as the host-path check
reads its own (host_path_writes.py: the same objects, the same names, "call (N calls)" for exactly N).
A line that allows nothing any more fails too. docs/trust.md holds the list of roads that skip the
judgement between the markers below, made from the list's lines (--write-docs writes it); a page
that says otherwise fails the check.

Usage: unjudged_roads.py [--allow FILE] [--root DIR] [--compile-commands FILE] [--list FILE]
                         [--docs FILE] [--write-docs] [OBJECT ...]
  --list              a file naming the product objects, one a line (the build generates it)
  --compile-commands  the build's compile_commands.json: names each object by its source
  --root              the source tree (default: three folders above this script)
  --allow             the list (default: unjudged_roads_allowed.txt beside this script)
  --docs              the page whose list must follow from the list's lines (default: none checked)
  --write-docs        writes that list into the page instead of comparing it
  OBJECT              more objects to read, named by their source when the compile commands know it
Exit 0 when every finding is listed (and the page agrees), 1 when not, 2 for bad usage.
"""
import bisect
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import host_path_writes as paths  # noqa: E402

GUARDED_SOURCE = paths.GUARDED_SOURCE
GUARDED_HEADER = "platform/file/guarded_folder.h"
OPENING = re.compile(r"^zr::GuardedFolder::OpenUnjudged\(zr::GuardedFolder::Unjudged[,)]")
# What deletes, replaces or makes a folder's entry by itself: past the held folder's members, neither
# its judgement nor its one rule for making is asked.
DELETIONS = {"unlink", "unlinkat", "remove", "rmdir", "rename", "renameat", "renameat2", "mkdir", "mkdirat",
             # a link, a node or a pipe made at a name, and bits or an owner changed through the name
             # (following a link there): an entry made or changed as surely as a folder is
             "link", "linkat", "symlink", "symlinkat", "mknod", "mknodat", "mkfifo", "mkfifoat", "fchmodat",
             "fchownat",
             # an owner, bits, attributes, a size or times changed through a descriptor (or at a name
             # below a folder's): whoever holds the descriptor of a file or folder the road found rather
             # than made hands it over, opens it to others or changes it as surely as by its name
             "fchown", "fchmod", "fsetxattr", "fremovexattr", "ftruncate", "ftruncate64", "futimens", "futimes",
             "utimensat", "futimesat"}
# Opens below a folder's descriptor that write or make the entry they open, told by their flags:
# O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND or O_TMPFILE, or flags the object does not show. A file
# opened to write in a folder the judgement never saw is the change the held folder's OpenFile and
# CreateFile judge. (Opens by path are the host-path check's.) {name: register of the flags}
WRITING_OPENS = {"openat": "dx", "openat64": "dx", "__openat_2": "dx", "__openat64_2": "dx",
                 paths.OPEN_PLAIN_FILE: "dx"}
FILESYSTEM_DELETIONS = re.compile(
    r"^std::filesystem::(?:__cxx11::)?(remove|remove_all|rename|create_directory|create_directories)\(")
# How the page says what a call does.
ACTS = {"link": "makes a link", "linkat": "makes a link", "symlink": "makes a link", "symlinkat": "makes a link",
        "mknod": "makes a node", "mknodat": "makes a node", "mkfifo": "makes a pipe", "mkfifoat": "makes a pipe",
        "fchmodat": "changes bits", "fchownat": "changes an owner", "fchmod": "changes bits",
        "fchown": "changes an owner", "fsetxattr": "changes attributes", "fremovexattr": "changes attributes",
        "ftruncate": "changes a size", "ftruncate64": "changes a size", "futimens": "changes times",
        "futimes": "changes times", "utimensat": "changes times", "futimesat": "changes times",
        "mkdir": "makes a folder", "mkdirat": "makes a folder", "create_directory": "makes a folder",
        "create_directories": "makes folders", "rename": "renames", "renameat": "renames", "renameat2": "renames"}
DOCS_BEGIN = "<!-- roads that skip the judgement: made by installer/tests/source_check/unjudged_roads.py -->"
DOCS_END = "<!-- end of the roads that skip the judgement -->"


def reasons(root):
    """{number: name} of GuardedFolder::Unjudged, as the header declares them."""
    with open(os.path.join(root, GUARDED_HEADER), encoding="utf-8") as handle:
        text = handle.read()
    body = re.search(r"enum class Unjudged : unsigned \{(.*?)\};", text, re.S)
    if body is None:
        raise ValueError(f"{GUARDED_HEADER}: no enum class Unjudged")
    found = {}
    for name, number in re.findall(r"^\s*(k\w+) = (\d+),", body.group(1), re.M):
        found[int(number)] = name
    return found


def road(target, demangled):
    """'opening' for an unjudged opening, the call's name for a deletion, 'open' for an open whose flags
    decide, None for anything else."""
    if target in DELETIONS:
        return target
    if target in WRITING_OPENS:
        return "open"
    text = demangled.get(target, target)
    if OPENING.match(text):
        return "opening"
    match = FILESYSTEM_DELETIONS.match(text)
    if match:
        return "std::filesystem::" + match.group(1)
    return None


def read_object(path, demangled, named):
    """{function: [label]} of the object's functions, and the symbols it calls (for the demangler)."""
    elf = paths.Elf(path)
    code = {}
    for name, kind, section, value, size in elf.symbols:
        if kind == 2 and 0 < section < len(elf.sections):  # STT_FUNC
            code.setdefault(section, []).append((value, value + size, name))
    for spans in code.values():
        spans.sort()
    starts = {section: [span[0] for span in spans] for section, spans in code.items()}
    calls = {span[2]: [] for spans in code.values() for span in spans}
    openings = []  # (section, function start, function, index in its calls, offset)
    for section, offset, _, symbol in elf.relocations():
        target = symbol[0]
        spans = code.get(section)
        if not target or symbol[1] == 3 or not spans:
            continue
        at = bisect.bisect_right(starts[section], offset) - 1
        if at < 0 or offset >= spans[at][1] or target == spans[at][2]:
            continue
        function = spans[at][2]
        kind = road(target, demangled)
        calls[function].append((target, kind))
        if kind in ("opening", "open"):
            openings.append((section, spans[at][0], function, len(calls[function]) - 1, offset))
    for section, start, function, index, offset in openings:
        instructions = paths.disassemble(path, elf.sections[section][0], start, offset + 4)
        site = paths.instructions_to([i for i in instructions if i[3] >= start], offset)
        value = None
        target = calls[function][index][0]
        if target in WRITING_OPENS:
            register = WRITING_OPENS[target]
            folder = None
            if site and site[-1][0].startswith(("call", "jmp")):
                value = paths.argument_value(site[:-1], register, elf)
                folder = paths.argument_value(site[:-1], "di", elf)
            reads = value is not None and value[0] == "immediate" and not value[1] & paths.WRITE_FLAGS
            by_path = folder is not None and folder[0] == "immediate" and folder[1] == paths.AT_FDCWD
            shown = "zr::OpenPlainFile" if target == paths.OPEN_PLAIN_FILE else target
            calls[function][index] = (target, None if reads or by_path else f"{shown} to write")
            continue
        if site and site[-1][0].startswith(("call", "jmp")):
            # The held folder comes back through memory the caller hands in (%rdi): the reason is the
            # first argument after it.
            value = paths.argument_value(site[:-1], "si", elf)
        label = (f"unjudged opening: {named[value[1]]}" if value is not None and value[0] == "immediate" and
                 value[1] in named else "unjudged opening of a reason the object does not show")
        calls[function][index] = (calls[function][index][0], label)
    return calls


def reached(function, calls, seen):
    """The labels a function reaches, through the standard library's functions compiled beside it."""
    found = []
    for target, kind in calls.get(function, []):
        if kind is not None:
            found.append(kind)
        elif target in calls and paths.LIBRARY.match(target) and target not in seen:
            seen.add(target)
            found.extend(reached(target, calls, seen))
    return found


def findings_in(name, calls, demangled):
    found = {}
    for function in calls:
        if paths.LIBRARY.match(function):
            continue
        shown = paths.show(demangled.get(function, function))
        if name == GUARDED_SOURCE and shown.startswith(paths.GUARDED_OWN):
            continue  # the held folder's own members, which ask MayChange first
        for label in reached(function, calls, {function}):
            found[(name, label, shown)] = found.get((name, label, shown), 0) + 1
    return found


def short_function(function):
    """A function as a reader names it: without its arguments."""
    depth, cut = 0, len(function)
    for i, c in enumerate(function):
        if c == "(" and depth == 0 and not function.startswith("(anonymous", i):
            cut = i
            break
        depth += {"<": 1, ">": -1}.get(c, 0)
    return function[:cut]


def docs_list(entries):
    """The page's list of the roads that skip the judgement, one row a line of the list."""
    rows = [DOCS_BEGIN, "", "| Where | What skips the judgement | Why |", "|---|---|---|"]
    for entry in sorted(entries, key=lambda e: (e["key"][1].startswith("unjudged") is False, e["key"])):
        obj, call, function = entry["key"]
        what = (f"opens its folder unjudged (`{call.split(': ', 1)[1]}`)" if call.startswith("unjudged opening: ")
                else f"writes or makes a file by `{call[:-len(' to write')]}` itself" if call.endswith(" to write")
                else f"{ACTS.get(call.rsplit(':', 1)[-1], 'deletes')} by `{call}` itself")
        rows.append(f"| `{obj}`: `{short_function(function)}` | {what} | {entry['reason']} |")
    rows += ["", DOCS_END]
    return "\n".join(rows)


def check_docs(path, entries, write):
    """Problems of the page's list: missing markers, or text that differs from the list's lines."""
    with open(path, encoding="utf-8") as handle:
        page = handle.read()
    begin, end = page.find(DOCS_BEGIN), page.find(DOCS_END)
    if begin < 0 or end < begin:
        return [f"{path}: no list of the roads that skip the judgement (markers {DOCS_BEGIN!r} ... {DOCS_END!r})"]
    wanted = docs_list(entries)
    current = page[begin:end + len(DOCS_END)]
    if current == wanted:
        return []
    if write:
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(page[:begin] + wanted + page[end + len(DOCS_END):])
        return []
    return [f"{path}: its list of the roads that skip the judgement differs from the check's list "
            f"(unjudged_roads.py --write-docs makes it)"]


def parse_arguments(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    options = {"allow": os.path.join(here, "unjudged_roads_allowed.txt"),
               "root": os.path.normpath(os.path.join(here, "..", "..", "..")), "compile-commands": None,
               "list": None, "docs": None, "write-docs": False, "objects": []}
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg == "--write-docs":
            options["write-docs"] = True
        elif arg.startswith("--") and arg[2:] in ("allow", "root", "compile-commands", "list", "docs"):
            if not rest:
                raise ValueError(f"{arg} wants a value")
            options[arg[2:]] = rest.pop(0)
        elif arg.startswith("-"):
            raise ValueError(f"unknown option {arg}")
        else:
            options["objects"].append(arg)
    if not options["objects"] and not options["list"]:
        raise ValueError("wants objects to read (--list FILE or OBJECT ...)")
    if options["write-docs"] and not options["docs"]:
        raise ValueError("--write-docs wants --docs")
    return options


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    try:
        options = parse_arguments(argv)
    except ValueError as error:
        print(f"unjudged_roads.py: {error} (see --help)", file=sys.stderr)
        return 2
    root = os.path.abspath(options["root"])
    problems = []
    names = paths.named_objects(options, root, problems)
    named = reasons(root)
    allowed, list_problems = paths.read_allow_list(options["allow"])
    problems += list_problems
    present = [path for path in names if os.path.exists(path)]
    undefined = paths.undefined_symbols(present)
    demangled = paths.demangle(s for symbols in undefined.values() for s in symbols if s.startswith("_Z"))
    candidates = [path for path in present if any(road(s, demangled) for s in undefined[path])]
    findings = {}
    for path in candidates:
        calls = read_object(path, demangled, named)
        wanted = {f for f in calls if f.startswith("_Z") and f not in demangled}
        demangled.update(paths.demangle(wanted))
        findings.update(findings_in(names[path], calls, demangled))
    problems += paths.allow_list_problems(
        findings, allowed, options["allow"],
        lambda finding, calls: f"{finding[0]}: {finding[1]} in {finding[2]}{calls}, unjudged\n"
        f"    list form: {finding[0]} | {finding[1]} | {finding[2]} | <why no judgement is needed here>")
    if options["docs"]:
        problems += check_docs(options["docs"], allowed, options["write-docs"])
    for problem in problems:
        print(problem)
    print(f"unjudged roads check: {len(names)} objects, {len(candidates)} read, {len(findings)} roads, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
