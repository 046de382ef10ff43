#!/usr/bin/env python3
"""The host-path check on objects compiled here with the build's own compiler and flags: each row a
small product source and the calls the check must find in it; a copy of the guarded module with a
deletion added; and the allow-list on an object of several functions.

Usage: host_path_writes_test.py --compiler CXX --root SOURCE_TREE --compile-commands FILE
                                [--launcher PROGRAM] [--scratch FOLDER]
  --launcher          runs the compiler (a compiler cache)
  --scratch           the folder the sources and objects are made in, emptied first (default: a
                      temporary folder); a fixed one lets a compiler cache find them again
  --compile-commands  the build's compile_commands.json: the flags of the guarded module's own
                      compilation are the flags every source here is compiled with
Exit 0 when every row holds, 1 when not, 2 for bad usage.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import shutil
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "host_path_writes.py")
GUARDED = "platform/file/guarded_folder_linux.cpp"

HEAD = """#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "platform/file/whole_file.h"
"""

# (source, body of `int Road(const char* p, bool w)`, calls the check must find in Road; none: sound)
ROWS = [
    # A folder opened by path, then acted on relative to it: the folder is the path again.
    ("installer/common/a.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return openat(d, "x", O_WRONLY | O_CREAT, 0600);',
     ["openat"]),
    ("installer/common/b.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return renameat(d, "a", d, "b");', ["renameat"]),
    ("installer/common/c.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return unlinkat(d, "a", 0);', ["unlinkat"]),
    # Flags and modes in a variable count as a write.
    ("installer/common/d.cpp", "int flags = O_RDONLY; if (w) flags |= O_WRONLY | O_TRUNC; return open(p, flags);",
     ["open"]),
    ("installer/common/e.cpp", "int flags = w ? O_RDWR : O_RDONLY; return openat(3, p, flags);", ["openat"]),
    ("installer/common/f.cpp", 'const char* mode = w ? "wb" : "rb"; return std::fopen(p, mode) != nullptr;',
     ["fopen"]),
    ("installer/common/g.cpp", "std::wofstream out(p); return out.good();", ["std::basic_ofstream<wchar_t>"]),
    ("installer/common/h.cpp", "namespace disk = std::filesystem; return disk::remove(p);",
     ["std::filesystem::remove"]),
    ("installer/common/i.cpp", "return std::remove(p);", ["remove"]),
    ("installer/common/j.cpp", "return std::system(p);", ["system"]),
    ("installer/common/k.cpp", 'return pclose(popen(p, "r"));', ["popen"]),
    # Further spellings of the same calls.
    ("platform/file/l.cpp", "int (*zap)(const char*) = &::unlink; return zap(p);", ["unlink"]),
    ("platform/file/m.cpp", "auto out = std::make_unique<std::ofstream>(p); return out->good();",
     ["std::basic_ofstream<char>"]),
    ("platform/file/n.cpp", "std::filesystem::last_write_time(p, std::filesystem::file_time_type{}); return 0;",
     ["std::filesystem::last_write_time"]),
    ("platform/file/o.cpp", 'return unlinkat(AT_FDCWD, p, 0) + openat(AT_FDCWD, p, O_RDONLY);',
     ["unlinkat at the working folder"]),
    ("platform/file/p.cpp", 'return zr::WriteWholeFile(p, "bytes", 0600);', ["zr::WriteWholeFile of a path"]),
    ("platform/file/q.cpp", 'char* const argv[] = {nullptr}; return execvp(p, argv);', ["execvp"]),
    ("platform/file/r.cpp", 'std::filebuf b; return b.open(p, std::ios::in | std::ios::out) != nullptr;',
     ["std::basic_filebuf<char>::open"]),
    ("platform/file/z.cpp", "return static_cast<int>(syscall(SYS_unlink, p));", ["syscall"]),
    # Reads, and the algorithm named remove: no finding.
    ("installer/common/s.cpp", "return open(p, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);", []),
    ("installer/common/t.cpp", 'return std::fopen(p, "rb") != nullptr;', []),
    ("installer/common/u.cpp", "std::ifstream in(p); return in.good();", []),
    ("installer/common/v.cpp", "std::vector<int> v{1, 2}; v.erase(std::remove(v.begin(), v.end(), 1), v.end());"
     " return static_cast<int>(v.size());", []),
    ("installer/common/w.cpp", "return static_cast<int>(std::filesystem::last_write_time(p).time_since_epoch().count());",
     []),
    ("installer/common/x.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return openat(d, "x", O_RDONLY);', []),
    ("installer/common/y.cpp", 'std::filebuf b; return b.open(p, std::ios::in) != nullptr;', []),
    ("installer/common/zz.cpp", "return static_cast<int>(syscall(SYS_gettid));", []),
]

# Several functions, for the allow-list: a line lets exactly its call in its function through.
SEVERAL = """
int First(const char* p) { return ::unlink(p); }
int Second(const char* p) { return ::unlink(p); }
int Third(const char* p) { ::rename(p, "x"); return ::unlink(p); }
"""


def compile_flags(compile_commands):
    """The compiler's words for the guarded module, without its output and source."""
    with open(compile_commands, encoding="utf-8") as handle:
        for entry in json.load(handle):
            if entry["file"].replace(os.sep, "/").endswith(GUARDED):
                words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
                kept, skip = [], False
                for word in words[1:]:
                    if skip:
                        skip = False
                    elif word in ("-o", "-c"):
                        skip = True
                    elif not word.endswith(GUARDED):
                        kept.append(word)
                return entry["directory"], kept
    raise RuntimeError(f"{compile_commands} does not compile {GUARDED}")


class Scratch:
    """Sources written under a scratch tree, compiled to objects, with compile commands naming them."""

    def __init__(self, folder, compiler, directory, flags):
        self.folder, self.compiler, self.directory, self.flags = folder, compiler, directory, flags
        self.entries = []
        self.runs = 0
        self.lock = threading.Lock()

    def add(self, name, text):
        source = os.path.join(self.folder, name)
        os.makedirs(os.path.dirname(source), exist_ok=True)
        with open(source, "w", encoding="utf-8") as handle:
            handle.write(text)
        output = source + ".o"
        self.entries.append({"directory": self.directory, "file": source, "output": output})
        return output

    def build(self):
        def one(entry):
            return subprocess.run([*self.compiler, *self.flags, "-o", entry["output"], "-c", entry["file"]],
                                  cwd=self.directory, capture_output=True, text=True)
        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            results = list(pool.map(one, self.entries))
        failed = [f"{e['file']}: {r.stderr}" for e, r in zip(self.entries, results) if r.returncode != 0]
        commands = os.path.join(self.folder, "compile_commands.json")
        with open(commands, "w", encoding="utf-8") as handle:
            json.dump(self.entries, handle)
        return failed

    def check(self, objects, allow_lines):
        with self.lock:
            self.runs += 1
            allow = os.path.join(self.folder, f"allowed{self.runs}.txt")
        with open(allow, "w", encoding="utf-8") as handle:
            handle.write("".join(line + "\n" for line in allow_lines))
        return subprocess.run([sys.executable, CHECK, "--allow", allow, "--root", self.folder, "--compile-commands",
                               os.path.join(self.folder, "compile_commands.json"), *objects],
                              capture_output=True, text=True)


def findings(output):
    """(object, call, function) of each finding the check printed."""
    return {tuple(match.groups()) for match in re.finditer(r"^(\S+): (.+?) in (.+)$", output, re.MULTILINE)}


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    options = {}
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg in ("--compiler", "--root", "--compile-commands", "--launcher", "--scratch") and rest:
            options[arg[2:]] = rest.pop(0)
        else:
            print(f"host_path_writes_test.py: unknown or incomplete argument {arg} (see --help)", file=sys.stderr)
            return 2
    if not {"compiler", "root", "compile-commands"} <= set(options):
        print("host_path_writes_test.py: wants --compiler, --root and --compile-commands (see --help)",
              file=sys.stderr)
        return 2
    directory, flags = compile_flags(options["compile-commands"])
    failures = []
    compiler = [options["launcher"], options["compiler"]] if "launcher" in options else [options["compiler"]]
    with tempfile.TemporaryDirectory() as temporary:
        folder = temporary
        if "scratch" in options:
            folder = os.path.abspath(options["scratch"])
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        scratch = Scratch(folder, compiler, directory, flags)
        rows = [scratch.add(name, HEAD + "int Road(const char* p, bool w) {\n  (void)w;\n  " + body + "\n}\n")
                for name, body, _ in ROWS]
        with open(os.path.join(options["root"], GUARDED), encoding="utf-8") as handle:
            module = handle.read()
        guarded_sound = scratch.add("sound/" + GUARDED, module)
        # A deletion beside the module's own functions, and one by path inside a member of it.
        helper = scratch.add("helper/" + GUARDED, module + "\nnamespace zr {\nint DropName(int folder, const char* name) "
                             "{ return unlinkat(folder, name, 0); }\n}  // namespace zr\n")
        opening = "uint32_t GuardedFolder::DeleteFile(std::string_view name) const {"
        if opening not in module:
            failures.append(f"{GUARDED} no longer has {opening}: the row that adds to it needs its new form")
        member = scratch.add("member/" + GUARDED, module.replace(opening, opening + '\n  ::unlinkat(AT_FDCWD, "x", 0);'))
        several = scratch.add("installer/common/several.cpp", HEAD + SEVERAL)
        not_product = scratch.add("installer/common/tests/road_test.cpp", HEAD + "int Road(const char* p) { return ::unlink(p); }\n")
        failed = scratch.build()
        if failed:
            print("\n".join(failed))
            return 1
        # The guarded module's copies are named as the module: the check knows it by its source.
        for entry in scratch.entries:
            for prefix in ("sound/", "helper/", "member/"):
                marker = os.path.join(folder, prefix)
                if entry["file"].startswith(marker):
                    entry["file"] = os.path.join(folder, entry["file"][len(marker):])
        with open(os.path.join(folder, "compile_commands.json"), "w", encoding="utf-8") as handle:
            json.dump(scratch.entries, handle)

        def row(case):
            (name, body, calls), path = case
            result = scratch.check([path], [])
            wanted = {(name, call, "Road(char const*, bool)") for call in calls}
            if result.returncode != (1 if calls else 0) or findings(result.stdout) != wanted:
                return [f"{name}: {body}\n  wanted {sorted(wanted)}, exit {1 if calls else 0}; got exit "
                        f"{result.returncode}:\n{result.stdout}{result.stderr}"]
            # Each finding's own allow-list line lets the row through.
            if calls:
                lines = [f"{o} | {c} | {f} | the row's own reason" for o, c, f in wanted]
                result = scratch.check([path], lines)
                if result.returncode != 0:
                    return [f"{name}: not let through by its allow-list lines:\n{result.stdout}"]
            return []

        with concurrent.futures.ThreadPoolExecutor(max_workers=min(8, os.cpu_count() or 1)) as pool:
            for found in pool.map(row, zip(ROWS, rows)):
                failures.extend(found)

        result = scratch.check([guarded_sound], [])
        if result.returncode != 0:
            failures.append(f"the guarded module as it is: exit {result.returncode}\n{result.stdout}{result.stderr}")
        for path, wanted in ((helper, (GUARDED, "unlinkat", "zr::DropName(int, char const*)")),
                             (member, (GUARDED, "unlinkat at the working folder",
                                       "zr::GuardedFolder::DeleteFile(std::string_view) const"))):
            result = scratch.check([path], [])
            if result.returncode != 1 or findings(result.stdout) != {wanted}:
                failures.append(f"a deletion added to the guarded module: wanted {wanted}; got exit "
                                f"{result.returncode}:\n{result.stdout}{result.stderr}")

        # The allow-list on several functions: exactly the named call in the named function passes.
        name = "installer/common/several.cpp"
        every = {(name, "unlink", "First(char const*)"), (name, "unlink", "Second(char const*)"),
                 (name, "rename", "Third(char const*)"), (name, "unlink", "Third(char const*)")}
        result = scratch.check([several], [])
        if result.returncode != 1 or findings(result.stdout) != every:
            failures.append(f"several functions: wanted {sorted(every)}; got\n{result.stdout}{result.stderr}")
        line = f"{name} | unlink | First(char const*) | the first function's own reason"
        result = scratch.check([several], [line])
        if result.returncode != 1 or findings(result.stdout) != every - {(name, "unlink", "First(char const*)")}:
            failures.append(f"one allow-list line let more or less than its call through:\n{result.stdout}")
        lines = [f"{o} | {c} | {f} | its own reason" for o, c, f in every]
        result = scratch.check([several], lines)
        if result.returncode != 0:
            failures.append(f"every call allowed, still refused:\n{result.stdout}")
        # A line that allows nothing fails, so the list cannot go stale: another function, another call,
        # another object.
        for stale in (f"{name} | unlink | Fourth(char const*) | once needed",
                      f"{name} | rmdir | First(char const*) | once needed",
                      f"installer/common/gone.cpp | unlink | First(char const*) | once needed"):
            result = scratch.check([several], lines + [stale])
            if result.returncode != 1 or "allows nothing any more" not in result.stdout:
                failures.append(f"a stale allow-list line passed: {stale}\n{result.stdout}")

        # Tests are no product code; an object that is not built fails.
        result = scratch.check([not_product], [])
        if result.returncode != 0:
            failures.append(f"a test's object was read as product code:\n{result.stdout}")
        os.remove(several)
        result = scratch.check([several], [])
        if result.returncode != 1 or "not built" not in result.stdout:
            failures.append(f"an object not built passed:\n{result.stdout}{result.stderr}")
    for failure in failures:
        print(failure)
    print(f"{len(ROWS) + 9} checks: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
