#!/usr/bin/env python3
"""The unjudged-roads check on objects the build compiles with its own compiler and flags: an
opening planted without the judgement, one whose reason is no constant, deletions planted beside the
held folder's members (in a road and in a copy of the guarded module), an owner, bits, attributes,
a size and times changed through a descriptor of what a road found, and a road that changes its
folder through the held folder's own members, which the check leaves alone; then the list's lines and
the page's list.

The sources are written by this script (--write-sources) and compiled by the build beside the
product (the zr_unjudged_roads_spellings objects), so that a run only reads objects already built.

Usage: unjudged_roads_test.py --list-sources
       unjudged_roads_test.py --write-sources FOLDER --root SOURCE_TREE
       unjudged_roads_test.py --compile-commands FILE --spellings FOLDER [--scratch FOLDER]
  --list-sources      prints the sources --write-sources makes, relative to its folder, one a line
  --write-sources     writes the sources into FOLDER (one already holding the same text is left
                      alone); the guarded module's copy and the header the check reads the reasons
                      from are made from SOURCE_TREE's
  --compile-commands  the build's compile_commands.json: names each spelling object by its source
  --spellings         the folder the build's spelling sources were written to
  --scratch           the folder the lists, pages and compile commands of a run are made in,
                      emptied first (default: a temporary folder)
Exit 0 when every case holds, 1 when not, 2 for bad usage.
"""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "unjudged_roads.py")
sys.path.insert(0, HERE)
from host_path_writes_test import spelling_objects, write_sources  # noqa: E402

GUARDED = "platform/file/guarded_folder_linux.cpp"
HEADER = "platform/file/guarded_folder.h"

HEAD = """#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <filesystem>
#include "platform/file/guarded_folder.h"
using zr::GuardedFolder;
"""

OPENING = "installer/engine/planted_opening.cpp"
VARIABLE = "installer/engine/reason_in_variable.cpp"
DELETIONS = "installer/engine/planted_deletion.cpp"
JUDGED = "installer/engine/judged_road.cpp"
WRITES = "installer/engine/planted_write.cpp"
DESCRIPTORS = "installer/engine/planted_descriptor_change.cpp"
HELPER = "helper/" + GUARDED

ROWS = {
    # An opening that skips the judgement: found with the reason it names.
    OPENING: ("GuardedFolder Road() {\n"
              "  return GuardedFolder::OpenUnjudged(GuardedFolder::Unjudged::kMachineLock, u\"C:\\\\x\",\n"
              "                                     GuardedFolder::kCreate);\n}\n",
              {(OPENING, "unjudged opening: kMachineLock", "Road()")}),
    # A reason handed in from elsewhere: no line can say what it is.
    VARIABLE: ("GuardedFolder Road(GuardedFolder::Unjudged why) {\n"
               "  return GuardedFolder::OpenUnjudged(why, u\"C:\\\\x\");\n}\n",
               {(VARIABLE, "unjudged opening of a reason the object does not show",
                 "Road(zr::GuardedFolder::Unjudged)")}),
    # Deletions through a held folder's descriptor and by path, past its members.
    DELETIONS: ("int Road(const GuardedFolder& folder) { return unlinkat(folder.fd(), \"x\", 0); }\n"
                "bool Gone(const std::filesystem::path& p) { return std::filesystem::remove(p); }\n"
                "int Moved(const GuardedFolder& folder) { return renameat(folder.fd(), \"a\", folder.fd(), \"b\"); }\n",
                {(DELETIONS, "unlinkat", "Road(zr::GuardedFolder const&)"),
                 (DELETIONS, "std::filesystem::remove", "Gone(std::filesystem::path const&)"),
                 (DELETIONS, "renameat", "Moved(zr::GuardedFolder const&)")}),
    # A file written or made, a link made, bits changed through a held folder's descriptor, past its
    # members: each found. A read there, and an open by path (the host-path check's), are not.
    WRITES: ("int Written(const GuardedFolder& folder) {\n"
             "  return openat(folder.fd(), \"x\", O_WRONLY | O_CREAT | O_TRUNC, 0644);\n}\n"
             "int Flagged(const GuardedFolder& folder, int flags) { return openat(folder.fd(), \"x\", flags); }\n"
             "int Linked(const GuardedFolder& folder) { return linkat(folder.fd(), \"a\", folder.fd(), \"b\", 0); }\n"
             "int Pointed(const GuardedFolder& folder) { return symlinkat(\"/etc\", folder.fd(), \"c\"); }\n"
             "int Opened(const GuardedFolder& folder) { return fchmodat(folder.fd(), \"d\", 0666, 0); }\n"
             "int Read(const GuardedFolder& folder) { return openat(folder.fd(), \"r\", O_RDONLY | O_CLOEXEC); }\n"
             "int ByPath() { return openat(AT_FDCWD, \"/tmp/x\", O_WRONLY | O_CREAT, 0600); }\n",
             {(WRITES, "openat to write", "Written(zr::GuardedFolder const&)"),
              (WRITES, "openat to write", "Flagged(zr::GuardedFolder const&, int)"),
              (WRITES, "linkat", "Linked(zr::GuardedFolder const&)"),
              (WRITES, "symlinkat", "Pointed(zr::GuardedFolder const&)"),
              (WRITES, "fchmodat", "Opened(zr::GuardedFolder const&)")}),
    # What a road found at a name (a folder or a file it did not make) changed through the descriptor
    # it opened, past the held folder's members: handed to another owner, opened to others, given
    # attributes, cut short or given other times. Each is found where the road calls it.
    DESCRIPTORS: ("int Found(const GuardedFolder& folder) {\n"
                  "  return openat(folder.fd(), \"found\", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);\n}\n"
                  "int HandedOver(const GuardedFolder& folder) { return fchown(Found(folder), 1000, 1000); }\n"
                  "int Opened(const GuardedFolder& folder) { return fchmod(Found(folder), 0777); }\n"
                  "int Marked(const GuardedFolder& folder) {\n"
                  "  return fsetxattr(Found(folder), \"user.x\", \"y\", 1, 0);\n}\n"
                  "int Unmarked(const GuardedFolder& folder) { return fremovexattr(Found(folder), \"user.x\"); }\n"
                  "int Cut(const GuardedFolder& folder) {\n"
                  "  return ftruncate(openat(folder.fd(), \"f\", O_RDONLY | O_CLOEXEC), 0);\n}\n"
                  "int Touched(const GuardedFolder& folder) { return futimens(Found(folder), nullptr); }\n"
                  "int TouchedByName(const GuardedFolder& folder) {\n"
                  "  return utimensat(folder.fd(), \"found\", nullptr, AT_SYMLINK_NOFOLLOW);\n}\n",
                  {(DESCRIPTORS, "fchown", "HandedOver(zr::GuardedFolder const&)"),
                   (DESCRIPTORS, "fchmod", "Opened(zr::GuardedFolder const&)"),
                   (DESCRIPTORS, "fsetxattr", "Marked(zr::GuardedFolder const&)"),
                   (DESCRIPTORS, "fremovexattr", "Unmarked(zr::GuardedFolder const&)"),
                   (DESCRIPTORS, "ftruncate", "Cut(zr::GuardedFolder const&)"),
                   (DESCRIPTORS, "futimens", "Touched(zr::GuardedFolder const&)"),
                   (DESCRIPTORS, "utimensat", "TouchedByName(zr::GuardedFolder const&)")}),
    # The held folder's own members judge: nothing to list.
    JUDGED: ("unsigned Road() {\n"
             "  const GuardedFolder folder = GuardedFolder::Open(u\"C:\\\\x\", GuardedFolder::kCreate);\n"
             "  folder.Rename(\"a\", folder, \"b\");\n  folder.RemoveFolder(\"c\");\n"
             "  return folder.DeleteFile(\"y\");\n}\n", set()),
}


def sources(root):
    """{relative source: text} of every object the build compiles for this test, and the header the
    check reads; the copies of the tree's files only when `root` is given."""
    made = {name: HEAD + body for name, (body, _) in ROWS.items()}
    if root is None:
        return dict.fromkeys(list(made) + [HELPER, HEADER], "")
    with open(os.path.join(root, GUARDED), encoding="utf-8") as handle:
        module = handle.read()
    with open(os.path.join(root, HEADER), encoding="utf-8") as handle:
        made[HEADER] = handle.read()
    # A deletion in a helper beside the members: only the members judge.
    made[HELPER] = (module + "\nnamespace zr {\nint DropName(int folder, const char* name) "
                    "{ return unlinkat(folder, name, 0); }\n}  // namespace zr\n")
    return made


FINDING = re.compile(r"^(\S+): (.+?) in (.+?)(?: \(\d+ calls\))?, unjudged$", re.M)


def findings(output):
    return set(FINDING.findall(output))


def run_check(folder, spellings, objects, tag, names, lines, page=None, extra=(), named=None):
    """The check on the objects of `names`, with `lines` as its list; `page` the text of a page to
    compare (written first); `named` gives an object another source's name."""
    named = named or {}
    entries = [{"directory": folder, "file": os.path.join(spellings, named.get(name, name)), "output": objects[name]}
               for name in names]
    commands = os.path.join(folder, f"compile_commands-{tag}.json")
    with open(commands, "w", encoding="utf-8") as handle:
        json.dump(entries, handle)
    allow = os.path.join(folder, f"allowed-{tag}.txt")
    with open(allow, "w", encoding="utf-8") as handle:
        handle.write("".join(line + "\n" for line in lines))
    arguments = [sys.executable, CHECK, "--allow", allow, "--root", spellings, "--compile-commands", commands]
    docs = None
    if page is not None:
        docs = os.path.join(folder, f"page-{tag}.md")
        with open(docs, "w", encoding="utf-8") as handle:
            handle.write(page)
        arguments += ["--docs", docs]
    result = subprocess.run(arguments + list(extra) + [objects[name] for name in names], capture_output=True,
                            text=True)
    return result, docs


def cases(folder, spellings, objects):
    """[(what, holds(result, page path))] with the run each is judged on."""
    runs = []
    for name, (_, expected) in ROWS.items():
        runs.append((f"{name}: found other than planted", [name], [], None, (), {},
                     lambda r, _, e=expected: r.returncode == (1 if e else 0) and findings(r.stdout) == e))
        if expected:
            lines = [f"{o} | {c} | {f} | its own reason" for o, c, f in expected]
            runs.append((f"{name}: its lines did not let it through", [name], lines, None, (), {},
                         lambda r, _: r.returncode == 0))
    # The guarded module's copy with a helper that deletes: the helper is found, the members are not.
    runs.append(("a helper of the guarded module that deletes", [HELPER], [], None, (), {HELPER: GUARDED},
                 lambda r, _: r.returncode == 1 and findings(r.stdout) == {
                     (GUARDED, "unlinkat", "zr::DropName(int, char const*)")}))
    # A line that allows nothing fails.
    stale = f"{JUDGED} | unlinkat | Road() | once needed"
    runs.append(("a stale line passed", [JUDGED], [stale], None, (), {},
                 lambda r, _: r.returncode == 1 and "allows nothing any more" in r.stdout))
    # The page's list follows from the lines: a page that says otherwise fails, --write-docs makes it
    # say the same, and a page without the list fails.
    reason = "the lock folder is made owner-only and checked at each lock"
    line = f"{OPENING} | unjudged opening: kMachineLock | Road() | {reason}"
    begin = "<!-- roads that skip the judgement: made by installer/tests/source_check/unjudged_roads.py -->"
    end = "<!-- end of the roads that skip the judgement -->"
    stale_page = f"# Rules\n\n{begin}\n\n| Where | What | Why |\n|---|---|---|\n{end}\n\nMore.\n"
    runs.append(("a page whose list differs passed", [OPENING], [line], stale_page, (), {},
                 lambda r, _: r.returncode == 1 and "differs from the check's list" in r.stdout))
    runs.append(("a page without the list passed", [OPENING], [line], "# Rules\n", (), {},
                 lambda r, _: r.returncode == 1 and "no list of the roads" in r.stdout))

    def written(result, page):
        with open(page, encoding="utf-8") as handle:
            text = handle.read()
        row = f"| `{OPENING}`: `Road` | opens its folder unjudged (`kMachineLock`) | {reason} |"
        return result.returncode == 0 and row in text and text.startswith("# Rules\n\n") and text.endswith(
            f"{end}\n\nMore.\n")
    runs.append(("--write-docs did not write the list from the lines", [OPENING], [line], stale_page,
                 ("--write-docs",), {}, written))
    return runs


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    if argv == ["--list-sources"]:
        print("\n".join(name for name in sources(None) if name.endswith(".cpp")))
        return 0
    options = {}
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg in ("--write-sources", "--root", "--compile-commands", "--spellings", "--scratch") and rest:
            options[arg[2:]] = rest.pop(0)
        else:
            print(f"unjudged_roads_test.py: unknown or incomplete argument {arg} (see --help)", file=sys.stderr)
            return 2
    if "write-sources" in options:
        if "root" not in options:
            print("unjudged_roads_test.py: --write-sources wants --root (see --help)", file=sys.stderr)
            return 2
        write_sources(options["write-sources"], sources(options["root"]))
        return 0
    if not {"compile-commands", "spellings"} <= set(options):
        print("unjudged_roads_test.py: wants --compile-commands and --spellings (see --help)", file=sys.stderr)
        return 2
    spellings = os.path.abspath(options["spellings"])
    objects = spelling_objects(options["compile-commands"], spellings)
    missing = [name for name in sources(None) if name.endswith(".cpp") and
               (name not in objects or not os.path.exists(objects[name]))]
    if missing:
        print(f"spelling objects not built (build zr_unjudged_roads_spellings first): {', '.join(missing)}")
        return 1
    with tempfile.TemporaryDirectory() as temporary:
        folder = temporary
        if "scratch" in options:
            folder = os.path.abspath(options["scratch"])
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        runs = cases(folder, spellings, objects)
        with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
            results = list(pool.map(lambda item: run_check(folder, spellings, objects, item[0], *item[1]),
                                    enumerate((names, lines, page, extra, named)
                                              for _, names, lines, page, extra, named, _ in runs)))
        failures = [f"{what}:\n{result.stdout}{result.stderr}"
                    for (what, *_, holds), (result, page) in zip(runs, results) if not holds(result, page)]
    for failure in failures:
        print(failure)
    print("failed" if failures else "passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
