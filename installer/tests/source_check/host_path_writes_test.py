#!/usr/bin/env python3
"""The host-path check on small source trees: each row a line of product code and whether the check
must refuse it. The refused rows are the roads mended to act through a held folder, put back to a
host path; the sound rows are the same acts through the held descriptor.

Usage: host_path_writes_test.py   (no arguments; --help prints this)
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "host_path_writes.py")

# (file, line, refused)
ROWS = [
    # The staged writer's disk calls and temporary, as they were before they took the held folder.
    ("installer/common/disk_calls.cpp", "return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;", True),
    ("installer/common/staged_file_writer.cpp",
     "const int fd = open(path->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);", True),
    ("installer/common/staged_file_writer.cpp", "if (!temporary_.empty()) unlink(temporary_.c_str());", True),
    ("platform/file/whole_file_linux.cpp", "if (rename(temp_.c_str(), target_.c_str()) != 0)", True),
    ("installer/engine/script/folder_verbs.cpp", "fs::rename(source, target, ec);", True),
    ("platform/shell/shell_link_linux.cpp", "std::ofstream file(host, std::ios::binary);", True),
    ("platform/file/file_ops_linux.cpp", "std::filesystem::copy_file(from, to, ec);", True),
    ("installer/common/qvapi_files.cpp", 'std::FILE* file = std::fopen(path.c_str(), "wb");', True),
    ("installer/common/qvapi_files.cpp", "fd = openat(AT_FDCWD, path.c_str(), O_RDONLY);", True),
    ("installer/common/qvapi_files.cpp", "std::filesystem::create_directories(host, ec);", True),
    ("installer/common/qvapi_files.cpp", "::mkdir(host.c_str(), 0700);", True),
    # The whole-file writer's path forms: the copy of a CopyFiles line, QVAPI's LZ copy and the profile
    # writer as they were before they took the held folder.
    ("platform/file/file_ops_linux.cpp", "return CopyWholeFile(from, to);", True),
    ("installer/common/qvapi_files.cpp", "if (WriteWholeFile(host, std::string_view(data, size)) != 0)", True),
    ("installer/common/qvapi_files.cpp", "ReplacementFile file(host);", True),
    ("platform/profile/profile_linux.cpp", "ReplacementFile written(path, 0600);", True),
    ("platform/profile/profile_linux.cpp", "auto file = std::make_unique<ReplacementFile>(target, new_mode);", True),
    ("platform/spooler/driver_package_linux.cpp", "std::filesystem::last_write_time(target, stamp, ec);", True),
    ("platform/spooler/driver_package_linux.cpp", "fs::last_write_time(target, source_time);", True),
    # Through the held descriptor, or reading only: no finding.
    ("platform/spooler/driver_package_linux.cpp", "const auto installed = fs::last_write_time(target, time_error);", False),
    ("platform/file/file_ops_linux.cpp", "return CopyWholeFile(from, folder, entry.name);", False),
    ("installer/common/qvapi_files.cpp", "ReplacementFile file(folder, entry.name);", False),
    ("platform/profile/profile_linux.cpp", "ReplacementFile written(folder, Name(entry, 1), 0600);", False),
    ("installer/common/disk_calls.cpp",
     "if (renameat(folder.fd(), from.c_str(), folder.fd(), to.c_str()) != 0) return errno;", False),
    ("installer/common/staged_file_writer.cpp",
     "const int fd = openat(folder.fd(), text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);", False),
    ("installer/common/staged_file_writer.cpp", "unlinkat(folder.fd(), name.c_str(), 0);", False),
    ("installer/common/zip_reader.cpp", "const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);", False),
    ("installer/common/zip_reader.cpp", 'std::FILE* file = std::fopen(path.c_str(), "rb");', False),
    ("installer/common/zip_reader.cpp", "names.erase(std::remove(names.begin(), names.end(), u'x'), names.end());", False),
    ("installer/common/zip_reader.cpp", "// a comment may say rename(a, b) or fs::remove(x)", False),
    ("installer/tests/zip_test.cpp", "fs::remove_all(folder);", False),  # tests are not product code
]


def run_check(root, allow):
    return subprocess.run([sys.executable, CHECK, "--allow", allow, root], capture_output=True, text=True)


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    if argv:
        print("host_path_writes_test.py: takes no arguments (see --help)", file=sys.stderr)
        return 2
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        empty_allow = os.path.join(scratch, "allowed.txt")
        open(empty_allow, "w").close()
        for number, (name, line, refused) in enumerate(ROWS):
            root = os.path.join(scratch, f"tree{number}")
            path = os.path.join(root, name)
            os.makedirs(os.path.dirname(path))
            with open(path, "w", encoding="utf-8") as handle:
                handle.write("void Road() {\n  " + line + "\n}\n")
            result = run_check(root, empty_allow)
            if (result.returncode == 1) != refused or result.returncode not in (0, 1):
                failures.append(f"{name}: {line}: exit {result.returncode}, wanted {1 if refused else 0}\n"
                                f"{result.stdout}{result.stderr}")
            if refused:
                # One allow-list line with its reason lets exactly that line through.
                allow = os.path.join(root, "allowed.txt")
                with open(allow, "w", encoding="utf-8") as handle:
                    handle.write(f"{name} | {line.strip()[:40]} | the row's own reason\n")
                if run_check(root, allow).returncode != 0:
                    failures.append(f"{name}: {line}: not let through by its allow-list line")
        # A line of the allow-list that allows nothing fails, so the list cannot go stale.
        root = os.path.join(scratch, "stale")
        os.makedirs(os.path.join(root, "installer"))
        allow = os.path.join(root, "allowed.txt")
        with open(allow, "w", encoding="utf-8") as handle:
            handle.write("installer/gone.cpp | rename(a, b) | once needed\n")
        if run_check(root, allow).returncode != 1:
            failures.append("a stale allow-list line passed")
    for failure in failures:
        print(failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
