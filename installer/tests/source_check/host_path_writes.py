#!/usr/bin/env python3
"""Fails on every call in the product sources that writes, renames, deletes or makes by host path.

What the installer and the platform layer do below a folder that outside text names goes through
the held folder's descriptor (openat, renameat, unlinkat, mkdirat, fsync), never a path again: a
check followed by a use of the path leaves a window in which another user swaps a folder for a
link. Every exception is one line of the allow-list, with its reason; a line that no longer
matches anything fails too, so the list stays short and true.

Usage: host_path_writes.py [--allow FILE] ROOT [FOLDER ...]
  ROOT     the source tree; FOLDERs below it are read (default: installer platform)
  --allow  the allow-list (default: host_path_writes_allowed.txt beside this script)
Exit 0 when every finding is allowed, 1 when not, 2 for bad usage.
"""
import os
import re
import sys

# The module that holds folders and acts through their descriptors, and the declarations of the
# whole-file writer (its code is read: its path forms are allowed line by line, for the callers the
# allow-list names).
GUARDED = {"platform/file/guarded_folder_linux.cpp", "platform/file/whole_file.h"}
SOURCE_ENDINGS = (".cpp", ".cc", ".h")

FILESYSTEM = re.compile(
    r"\b(?:std::)?(?:fs|filesystem)::(rename|remove|remove_all|copy|copy_file|create_directory|"
    r"create_directories|resize_file|permissions|create_symlink|create_directory_symlink|"
    r"create_hard_link|last_write_time)\s*\(")
POSIX = re.compile(r"(?<![\w.>:])(?:::)?(rename|unlink|rmdir|remove|mkdir|link|symlink|truncate|chmod|"
                   r"chown|lchown|mkfifo|mknod|utimes)\s*\(")
OPEN = re.compile(r"(?<![\w.>:])(?:::)?(open|creat)\s*\(")
FOPEN = re.compile(r"(?<![\w.>:])(?:std::|::)?(fopen|freopen)\s*\(")
# std::remove is also the algorithm; the C library's rename is not.
CSTDIO = re.compile(r"\bstd::(rename)\s*\(")
STREAM = re.compile(r"\b(?:std::)?(ofstream|fstream)\b")
CWD = re.compile(r"\bAT_FDCWD\b")
# The whole-file writer: WriteWholeFile has a path form only; CopyWholeFile's path form takes two
# arguments (its held form a source, a folder and a name); a ReplacementFile made of a path alone,
# or of a path and a mode, is the path form (the held form's second argument is a name).
WHOLE_FILE = re.compile(r"\b(WriteWholeFile|CopyWholeFile)\s*\(")
REPLACEMENT = re.compile(r"(?:\bReplacementFile\s+\w+\s*|make_unique<\s*(?:zr::)?ReplacementFile\s*>\s*)([({])")
ERROR_ARGUMENT = re.compile(r"^\w*(?:ec|err|error)\w*$", re.IGNORECASE)
MODE_ARGUMENT = re.compile(r"^(?:0[0-7]*|\d+|\w*mode\w*)$", re.IGNORECASE)
WRITE_FLAGS = re.compile(r"\bO_(?:WRONLY|RDWR|CREAT|TRUNC|APPEND)\b")
WRITE_MODE = re.compile(r'"[^"]*[wa+][^"]*"')


def strip_comment(line):
    """The line without a // comment (strings with // are rare enough in this code to ignore)."""
    at = line.find("//")
    return line if at < 0 else line[:at]


def statement(lines, index, column):
    """The text of the call from `column` to the end of its statement, at most a few lines."""
    text = strip_comment(lines[index])[column:]
    for extra in lines[index + 1:index + 6]:
        if ";" in text:
            break
        text += " " + strip_comment(extra).strip()
    return text.split(";")[0]


def arguments(text, opening):
    """The top-level arguments of the call whose bracket opens at `opening` in `text`."""
    closing = {"(": ")", "{": "}"}[text[opening]]
    depth, current, found, quoted = 0, "", [], None
    for char in text[opening + 1:]:
        if quoted:
            current += char
            if char == quoted:
                quoted = None
            continue
        if char in "\"'":
            quoted = char
        elif char in "([{":
            depth += 1
        elif char in ")]}":
            if depth == 0 and char == closing:
                break
            depth -= 1
        elif char == "," and depth == 0:
            found.append(current.strip())
            current = ""
            continue
        current += char
    if current.strip():
        found.append(current.strip())
    return found


def sets_time(lines, index, match):
    """Whether a last_write_time call sets the time: it reads it with a path (and an error code)."""
    text = statement(lines, index, match.start())
    given = arguments(text, text.index("(", match.end() - match.start() - 1))
    return len(given) == 3 or (len(given) == 2 and not ERROR_ARGUMENT.match(given[1]))


def whole_file_path_forms(lines, index, code):
    """The whole-file writer's path forms called on this line."""
    hits = []
    for match in WHOLE_FILE.finditer(code):
        text = statement(lines, index, match.start())
        count = len(arguments(text, text.index("(")))
        if match.group(1) == "WriteWholeFile" or count == 2:
            hits.append(match.group(1))
    for match in REPLACEMENT.finditer(code):
        text = statement(lines, index, match.start(1))
        given = arguments(text, 0)
        if len(given) == 1 or (len(given) == 2 and MODE_ARGUMENT.match(given[1])):
            hits.append("ReplacementFile")
    return hits


def findings_in(relative, text):
    lines = text.split("\n")
    found = []
    in_block = False
    for index, raw in enumerate(lines):
        line = raw
        if in_block:
            if "*/" not in line:
                continue
            line = line[line.index("*/") + 2:]
            in_block = False
        if "/*" in line and "*/" not in line[line.index("/*"):]:
            line = line[:line.index("/*")]
            in_block = True
        code = strip_comment(line)
        if code.lstrip().startswith("#include"):
            continue
        hits = []
        for match in FILESYSTEM.finditer(code):
            if match.group(1) == "last_write_time" and not sets_time(lines, index, match):
                continue
            hits.append("std::filesystem::" + match.group(1))
        for match in POSIX.finditer(code):
            hits.append(match.group(1))
        for match in CSTDIO.finditer(code):
            hits.append(match.group(1))
        for match in OPEN.finditer(code):
            if WRITE_FLAGS.search(statement(lines, index, match.start())):
                hits.append(match.group(1) + " for writing")
        for match in FOPEN.finditer(code):
            if WRITE_MODE.search(statement(lines, index, match.start())):
                hits.append(match.group(1) + " for writing")
        for match in STREAM.finditer(code):
            hits.append(match.group(1))
        if CWD.search(code):
            hits.append("AT_FDCWD")
        hits.extend(whole_file_path_forms(lines, index, code))
        for hit in hits:
            found.append((relative, index + 1, hit, raw.strip()))
    return found


def read_allow_list(path):
    """Lines "file | text of the line | reason"; '#' starts a comment line."""
    allowed = []
    problems = []
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            # The text may hold " | " itself (flags): the file is the first field, the reason the last.
            fields = line.split(" | ")
            parts = [fields[0].strip(), " | ".join(fields[1:-1]).strip(), fields[-1].strip()]
            if len(fields) < 3 or not all(parts):
                problems.append(f"{path}:{number}: wants 'file | text of the line | reason'")
                continue
            allowed.append({"file": parts[0], "text": parts[1], "reason": parts[2], "line": number, "used": False})
    return allowed, problems


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    allow = os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_path_writes_allowed.txt")
    args = []
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg == "--allow":
            if not rest:
                print("host_path_writes.py: --allow wants a file", file=sys.stderr)
                return 2
            allow = rest.pop(0)
        elif arg.startswith("-"):
            print(f"host_path_writes.py: unknown option {arg}", file=sys.stderr)
            return 2
        else:
            args.append(arg)
    if not args:
        print("host_path_writes.py: wants the source tree (see --help)", file=sys.stderr)
        return 2
    root, folders = args[0], args[1:] or ["installer", "platform"]
    if not os.path.isdir(root):
        print(f"host_path_writes.py: {root} is no folder", file=sys.stderr)
        return 2
    allowed, problems = read_allow_list(allow)
    findings = []
    for folder in folders:
        for base, subfolders, files in os.walk(os.path.join(root, folder)):
            subfolders[:] = sorted(d for d in subfolders if d not in ("tests", "testing"))
            for name in sorted(files):
                if not name.endswith(SOURCE_ENDINGS):
                    continue
                path = os.path.join(base, name)
                relative = os.path.relpath(path, root).replace(os.sep, "/")
                if relative in GUARDED:
                    continue
                with open(path, encoding="utf-8", errors="replace") as handle:
                    findings.extend(findings_in(relative, handle.read()))
    for relative, number, what, text in findings:
        entry = next((a for a in allowed if a["file"] == relative and a["text"] in text), None)
        if entry is not None:
            entry["used"] = True
            continue
        problems.append(f"{relative}:{number}: {what} by host path: {text}")
    for entry in allowed:
        if not entry["used"]:
            problems.append(f"{allow}:{entry['line']}: allows nothing any more: {entry['file']} | {entry['text']}")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
