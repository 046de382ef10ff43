#!/usr/bin/env python3
"""The host-path check on objects the build compiles with its own compiler and flags: each row a small
product source and the calls the check must find in it; copies of the guarded module with a deletion
added; and the allow-list on an object of several functions.

The sources are written by this script (--write-sources) and compiled by the build beside the
product (the zr_source_check_spellings objects), so that a run only reads objects already built.

Usage: host_path_writes_test.py --list-sources
       host_path_writes_test.py --write-sources FOLDER --root SOURCE_TREE
       host_path_writes_test.py --compile-commands FILE --spellings FOLDER [--scratch FOLDER] [--part PART]
  --list-sources      prints the sources --write-sources makes, relative to its folder, one a line
  --write-sources     writes the sources into FOLDER (a file already holding the same text is left
                      alone, so the build compiles only what changed); the guarded module's copies
                      are made from SOURCE_TREE's module
  --compile-commands  the build's compile_commands.json: names each spelling object by its source
  --spellings         the folder the build's spelling sources were written to
  --scratch           the folder the allow-lists and the compile commands a run needs are made in,
                      emptied first (default: a temporary folder)
  --part              roads (every spelling row), guarded (the guarded module's copies) or
                      allow-list (lines, stale lines, tests and objects not built); default: all
Exit 0 when every row holds, 1 when not, 2 for bad usage.
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "host_path_writes.py")
GUARDED = "platform/file/guarded_folder_linux.cpp"

HEAD = """#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <fts.h>
#include <glob.h>
#include <libintl.h>
#include <mntent.h>
#include <mqueue.h>
#include <nl_types.h>
#include <semaphore.h>
#include <spawn.h>
#include <sys/fanotify.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/swap.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utmp.h>
#include <utmpx.h>
#include <wordexp.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>
#include "installer/common/held_folder.h"
#include "platform/file/own_settings_file.h"
#include "platform/file/regular_file.h"
#include "platform/file/whole_file.h"
#include "platform/loader/module_loader.h"

// A held folder a road was given, and a module it loaded (declared only: the object is read, never
// linked); the libraries' path openers as their headers declare them.
const zr::installer::HeldFolder& Held();
zr::ModuleHandle Module();
struct sqlite3;
struct ssl_ctx_st;
extern "C" int sqlite3_open_v2(const char* file, sqlite3** db, int flags, const char* vfs);
extern "C" int SSL_CTX_load_verify_locations(ssl_ctx_st* context, const char* file, const char* folder);
extern "C" void* unzOpen2(const char* path, void* io);
extern "C" void* unzOpen2_64(const void* path, void* io);
extern "C" void* zipOpen2(const char* path, int append, const char** comment, void* io);
extern "C" void* zipOpen2_64(const void* path, int append, const char** comment, void* io);
extern "C" void* OSSL_PROVIDER_load(void* context, const char* name);
extern "C" void* OSSL_PROVIDER_try_load(void* context, const char* name, int fallbacks);
// The C library's internal and checked names of its openers, as it exports them.
extern "C" int __open(const char* path, int flags, ...);
extern "C" int __open64(const char* path, int flags, ...);
extern "C" int __open_2(const char* path, int flags);
extern "C" int __open64_2(const char* path, int flags);
extern "C" int __openat_2(int folder, const char* path, int flags);
extern "C" int __openat64_2(int folder, const char* path, int flags);
extern "C" FILE* _IO_fopen(const char* path, const char* mode);
extern "C" FILE* _IO_popen(const char* command, const char* mode);
extern "C" FILE* _IO_file_fopen(FILE* file, const char* path, const char* mode, int checked);
extern "C" FILE* _IO_file_open(FILE* file, const char* path, int flags, int mode, int access, int checked);
extern "C" FILE* _IO_proc_open(FILE* file, const char* command, const char* mode);

// Wrappers of a held folder's path, as the product has them: one forwards to the held folder's, one
// hands back a copy of it that it kept.
namespace zr::wrappers {
struct Forwarding {
  const std::filesystem::path& display_path() const { return Held().display_path(); }
};
struct Kept {
  const std::string& display_path() const { return path; }
  std::string path;
};
}  // namespace zr::wrappers
const zr::wrappers::Forwarding& Forwarder();
const zr::wrappers::Kept& Keeper();
"""

# The libraries' entry points that take a file name, a URL or a module by path, as their installed
# headers declare them (libpng, cairo, FreeType, minizip, libxml2, OpenSSL, SQLite): each row calls
# every one of its library with the path, and each must be found. HEAD declares them with the path
# first (the object is read, never linked: only the name it calls counts).
LIBRARY_ROADS = [
    ("platform/image/png_path.cpp", ["png_image_begin_read_from_file", "png_image_write_to_file"]),
    ("platform/gdi/cairo_path.cpp", ["cairo_image_surface_create_from_png", "cairo_pdf_surface_create",
                                     "cairo_ps_surface_create", "cairo_svg_surface_create", "cairo_script_create",
                                     "cairo_script_interpreter_run"]),
    ("platform/gdi/freetype_path.cpp", ["FT_Open_Face", "FT_Attach_File", "FT_Attach_Stream"]),
    ("platform/zip/minizip_repair.cpp", ["unzRepair"]),
    ("platform/xml/libxml_read.cpp", [
        "xmlRecoverFile", "xmlSAXParseFile", "xmlSAXParseFileWithData", "xmlSAXUserParseFile", "xmlParseEntity",
        "xmlSAXParseEntity", "xmlCreateFileParserCtxt", "xmlCreateURLParserCtxt", "xmlCreateEntityParserCtxt",
        "xmlNewInputFromFile", "xmlLoadExternalEntity", "xmlParserInputBufferCreateFilename", "xmlFileOpen",
        "xmlReaderForFile", "xmlReaderNewFile", "xmlNewTextReaderFilename", "htmlReadFile", "htmlParseFile",
        "htmlCtxtReadFile", "htmlSAXParseFile", "htmlCreateFileParserCtxt", "docbParseFile", "docbSAXParseFile",
        "docbCreateFileParserCtxt", "xmlReadFile", "xmlParseFile", "xmlCtxtReadFile"]),
    ("platform/xml/libxml_other.cpp", [
        "xmlLoadCatalog", "xmlLoadACatalog", "xmlLoadSGMLSuperCatalog", "xmlParseCatalogFile", "xmlLoadCatalogs",
        "xmlRelaxNGNewParserCtxt", "xmlSchemaNewParserCtxt", "xmlSchematronNewParserCtxt", "xmlSchemaValidateFile",
        "xmlShell", "xmlShellLoad", "xmlModuleOpen"]),
    ("platform/xml/libxml_write.cpp", [
        "xmlSaveToFilename", "xmlNewTextWriterFilename", "xmlOutputBufferCreateFilename", "xmlC14NDocSave",
        "htmlSaveFile", "htmlSaveFileEnc", "htmlSaveFileFormat", "xmlNanoHTTPFetch", "xmlNanoHTTPSave",
        "xmlShellSave", "xmlShellWrite", "xmlSaveFile", "xmlSaveFileEnc", "xmlSaveFormatFile",
        "xmlSaveFormatFileEnc"]),
    ("netscan/session/openssl_trust.cpp", [
        "SSL_CTX_set_default_verify_paths", "SSL_CTX_set_default_verify_dir", "SSL_CTX_set_default_verify_file",
        "SSL_CTX_set_default_verify_store", "SSL_CTX_use_RSAPrivateKey_file", "SSL_use_RSAPrivateKey_file",
        "SSL_CTX_use_serverinfo_file", "SSL_load_client_CA_file", "SSL_load_client_CA_file_ex",
        "SSL_add_file_cert_subjects_to_stack", "SSL_add_dir_cert_subjects_to_stack",
        "SSL_add_store_cert_subjects_to_stack", "SSL_CTX_set_ctlog_list_file", "SSL_CTX_set_default_ctlog_list_file",
        "CTLOG_STORE_load_file", "CTLOG_STORE_load_default_file", "X509_STORE_set_default_paths",
        "X509_STORE_set_default_paths_ex", "X509_STORE_load_file_ex", "X509_STORE_load_locations_ex",
        "X509_STORE_load_store_ex", "X509_LOOKUP_ctrl", "X509_LOOKUP_ctrl_ex", "X509_load_cert_file",
        "X509_load_cert_file_ex", "X509_load_crl_file", "X509_load_cert_crl_file", "X509_load_cert_crl_file_ex"]),
    ("platform/crypto/openssl_files.cpp", [
        "OSSL_PROVIDER_set_default_search_path", "OSSL_LIB_CTX_load_config", "CONF_modules_load_file",
        "CONF_modules_load_file_ex", "NCONF_load", "CONF_load", "OPENSSL_config", "OPENSSL_INIT_set_config_filename",
        "ENGINE_by_id", "RAND_load_file", "RAND_write_file", "RAND_egd", "RAND_egd_bytes", "RAND_query_egd_bytes",
        "OSSL_STORE_open", "OSSL_STORE_open_ex", "OSSL_CMP_MSG_read", "OSSL_CMP_MSG_write", "TS_CONF_load_cert",
        "TS_CONF_load_certs", "TS_CONF_load_key"]),
    ("platform/registry/sqlite_extension.cpp", ["sqlite3_load_extension"]),
]


def library_declarations():
    return "".join(f'extern "C" long {name}(const void* path, ...);\n'
                   for _, names in LIBRARY_ROADS for name in names)


HEAD += library_declarations()


def library_rows():
    return [(source, "long n = 0;" + "".join(f" n += {name}(p);" for name in names) +
             " return static_cast<int>(n != 0);", names) for source, names in LIBRARY_ROADS]

# (source, body of `int Road(const char* p, bool w)`, calls the check must find in Road; none: sound)
ROWS = [
    # A folder opened by path, then acted on relative to it: the folder is the path again.
    ("installer/common/a.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return openat(d, "x", O_WRONLY | O_CREAT, 0600);',
     ["open to read", "openat"]),
    ("installer/common/b.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return renameat(d, "a", d, "b");',
     ["open to read", "renameat"]),
    ("installer/common/c.cpp", 'int d = open(p, O_DIRECTORY | O_RDONLY); return unlinkat(d, "a", 0);',
     ["open to read", "unlinkat"]),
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
     ["unlinkat at the working folder", "openat to read at the working folder"]),
    ("platform/file/p.cpp", 'return zr::WriteWholeFile(p, "bytes", 0600);', ["zr::WriteWholeFile of a path"]),
    ("platform/file/q.cpp", 'char* const argv[] = {nullptr}; return execvp(p, argv);', ["execvp"]),
    ("platform/file/r.cpp", 'std::filebuf b; return b.open(p, std::ios::in | std::ios::out) != nullptr;',
     ["std::basic_filebuf<char>::open"]),
    ("platform/file/z.cpp", "return static_cast<int>(syscall(SYS_unlink, p));", ["syscall"]),
    # Reads by path, in every shipped folder: the name opened is whatever is at the path now.
    ("installer/common/s.cpp", "return open(p, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);", ["open to read"]),
    ("installer/common/t.cpp", 'return std::fopen(p, "rb") != nullptr;', ["fopen to read"]),
    ("installer/common/u.cpp", "std::ifstream in(p); return in.good();", ["std::basic_ifstream<char>"]),
    ("installer/common/y.cpp", 'std::filebuf b; return b.open(p, std::ios::in) != nullptr;',
     ["std::basic_filebuf<char>::open to read"]),
    ("netscan/server/copy_file.cpp", 'return std::filesystem::copy_file(p, "x");', ["std::filesystem::copy_file"]),
    ("netscan/server/copy.cpp", 'std::filesystem::copy(p, "x"); return 0;', ["std::filesystem::copy"]),
    ("scanui/profiles/stream_open.cpp", "std::wifstream in; in.open(p); return in.good();",
     ["std::basic_ifstream<wchar_t>::open"]),
    ("discovery/devprobe/result_file.cpp", 'return std::fopen(p, "wb") != nullptr;', ["fopen"]),
    ("sources/store/listing.cpp",
     "int n = 0; for (const auto& e : std::filesystem::directory_iterator(p)) n += e.is_regular_file(); return n;",
     ["std::filesystem::directory_iterator"]),
    ("sources/store/walk.cpp",
     "int n = 0; for (const auto& e : std::filesystem::recursive_directory_iterator(p)) n += e.is_regular_file();"
     " return n;", ["std::filesystem::recursive_directory_iterator"]),
    ("tools/enroll/opendir.cpp", "DIR* d = opendir(p); return d != nullptr ? closedir(d) : -1;", ["opendir"]),
    ("bridge/socket/bind.cpp", "sockaddr_un a{}; a.sun_family = AF_UNIX; std::snprintf(a.sun_path, sizeof a.sun_path, "
     '"%s", p); return bind(static_cast<int>(w), reinterpret_cast<sockaddr*>(&a), sizeof a);', ["bind"]),
    ("usbscan/device/xattr.cpp", 'return setxattr(p, "user.x", "v", 1, 0);', ["setxattr"]),
    ("scanui/modules/load.cpp", "return dlopen(p, RTLD_NOW) != nullptr;", ["dlopen"]),
    ("netscan/server/tighten.cpp", "int fd = open(p, O_RDONLY); return fchmod(fd, 0644) + fchown(fd, 0, 0);",
     ["open to read", "fchmod of a descriptor opened by path", "fchown of a descriptor opened by path"]),
    # A name read relative to a folder descriptor leaves the folder when it is absolute: only a
    # relative name the object shows is read below the folder.
    ("installer/common/openat_absolute.cpp", 'return openat(static_cast<int>(w), "/etc/shadow", O_RDONLY);',
     ["openat to read of a name that may be absolute"]),
    ("installer/common/openat_given.cpp", "return openat(static_cast<int>(w), p, O_RDONLY);",
     ["openat to read of a name that may be absolute"]),
    # The one opener is a road like openat: by path at the working folder, or a name it cannot see.
    ("installer/common/plain_read.cpp", "return zr::OpenPlainFile(AT_FDCWD, p, O_RDONLY);",
     ["zr::OpenPlainFile to read at the working folder"]),
    ("installer/common/plain_write.cpp", "return zr::OpenPlainFile(AT_FDCWD, p, O_WRONLY | O_TRUNC);",
     ["zr::OpenPlainFile at the working folder"]),
    ("installer/common/plain_given.cpp", "return zr::OpenPlainFile(static_cast<int>(w), p, O_RDONLY);",
     ["zr::OpenPlainFile to read of a name that may be absolute"]),
    ("platform/file/settings.cpp", "return zr::OpenOwnSettingsFile(p);", ["zr::OpenOwnSettingsFile of a path"]),
    # A socket reached by its name, a folder entered or listed by pattern, a file a child is given,
    # and the libraries' own opens by path.
    ("bridge/socket/connect.cpp", "sockaddr_un a{}; a.sun_family = AF_UNIX; std::snprintf(a.sun_path, "
     'sizeof a.sun_path, "%s", p); return connect(static_cast<int>(w), reinterpret_cast<sockaddr*>(&a), sizeof a);',
     ["connect"]),
    ("tools/enroll/chdir.cpp", "return chdir(p);", ["chdir"]),
    ("usbscan/device/glob.cpp", "glob_t g{}; const int r = glob(p, 0, nullptr, &g); globfree(&g); return r;",
     ["glob"]),
    ("installer/engine/spawn_open.cpp", "posix_spawn_file_actions_t a; posix_spawn_file_actions_init(&a); "
     "return posix_spawn_file_actions_addopen(&a, 0, p, O_RDONLY, 0);", ["posix_spawn_file_actions_addopen"]),
    ("platform/registry/sqlite.cpp", "sqlite3* db = nullptr; return sqlite3_open_v2(p, &db, 2, nullptr);",
     ["sqlite3_open_v2"]),
    ("netscan/session/anchors.cpp", "return SSL_CTX_load_verify_locations(nullptr, p, nullptr);",
     ["SSL_CTX_load_verify_locations"]),
    # A road found by its name is that road; a name the object does not show is dlsym's own finding.
    ("scanui/modules/found.cpp",
     'auto zap = reinterpret_cast<int (*)(const char*)>(dlsym(RTLD_DEFAULT, "unlink")); return zap(p);',
     ["unlink found by name"]),
    ("scanui/modules/found_given.cpp", "return dlsym(RTLD_DEFAULT, p) != nullptr;",
     ["dlsym of a name the object does not show"]),
    ("installer/engine/export_found.cpp",
     'auto zap = zr::GetModuleFunction<int (*)(const char*)>(Module(), "unlink"); return zap(p);',
     ["unlink found by name"]),
    # Starts: every program started by path, and from a descriptor.
    ("platform/process/spawn.cpp",
     "pid_t pid; char* const argv[] = {nullptr}; return posix_spawn(&pid, p, nullptr, nullptr, argv, nullptr);",
     ["posix_spawn"]),
    ("platform/process/spawnp.cpp",
     "pid_t pid; char* const argv[] = {nullptr}; return posix_spawnp(&pid, p, nullptr, nullptr, argv, nullptr);",
     ["posix_spawnp"]),
    ("platform/process/execv.cpp", "char* const argv[] = {nullptr}; return execv(p, argv);", ["execv"]),
    ("platform/process/execve.cpp", "char* const argv[] = {nullptr}; return execve(p, argv, nullptr);", ["execve"]),
    ("platform/process/execl.cpp", "return execl(p, p, nullptr);", ["execl"]),
    ("platform/process/execveat.cpp",
     'char* const argv[] = {nullptr}; return execveat(static_cast<int>(w), "", argv, nullptr, AT_EMPTY_PATH);',
     ["execveat"]),
    ("platform/process/fexecve.cpp",
     "char* const argv[] = {nullptr}; return fexecve(static_cast<int>(w), argv, nullptr);", ["fexecve"]),
    # A held folder's own path, taken to open what was placed in it (or only for a message).
    ("installer/engine/held_again.cpp", 'std::ifstream in(Held().display_path() / "x.dll"); return in.good();',
     ["a held folder's path", "std::basic_ifstream<char>"]),
    ("installer/engine/host_again.cpp", 'return open((Held().folder().host() / "x.dll").c_str(), O_RDONLY);',
     ["a held folder's path", "open to read"]),
    ("installer/engine/held_named.cpp", "return static_cast<int>(Held().display_path().native().size());",
     ["a held folder's path"]),
    # The same through a wrapper: its callers are charged, never the wrapper's own forwarding body.
    ("installer/sfx/forwarded_open.cpp",
     'std::ifstream in(Forwarder().display_path() / "payload.zip"); return in.good();',
     ["a held folder's path", "std::basic_ifstream<char>"]),
    ("installer/engine/kept_open.cpp", 'return open((Keeper().display_path() + "/x.dll").c_str(), O_RDONLY);',
     ["a held folder's path", "open to read"]),
    ("installer/sfx/forwarded_named.cpp", "return static_cast<int>(Forwarder().display_path().native().size());",
     ["a held folder's path"]),
    ("installer/engine/kept_named.cpp", "return static_cast<int>(Keeper().display_path().size());",
     ["a held folder's path"]),
    # No finding: reads and a mode change below a held descriptor, the algorithm named remove, a time
    # read, a raw call that names no path.
    ("installer/common/x.cpp", 'return openat(static_cast<int>(w), "x", O_RDONLY);', []),
    ("installer/engine/held_read.cpp", 'int fd = -1; return static_cast<int>(Held().folder().OpenFile("x.dll", '
     "O_RDONLY, &fd));", []),
    ("netscan/server/held_tighten.cpp", 'int fd = openat(static_cast<int>(w), "x", O_RDONLY); return fchmod(fd, 0600);',
     []),
    ("installer/common/v.cpp", "std::vector<int> v{1, 2}; v.erase(std::remove(v.begin(), v.end(), 1), v.end());"
     " return static_cast<int>(v.size());", []),
    ("installer/common/w.cpp", "return static_cast<int>(std::filesystem::last_write_time(p).time_since_epoch().count());",
     []),
    ("installer/common/zz.cpp", "return static_cast<int>(syscall(SYS_gettid));", []),
    # No finding either: the one opener given a relative name below a held descriptor, and a function
    # found by a name that is no road.
    ("installer/common/plain_held.cpp", 'return zr::OpenPlainFile(static_cast<int>(w), "x.inf", O_RDONLY);', []),
    ("scanui/modules/found_export.cpp", 'return dlsym(RTLD_DEFAULT, "GetSnmpRequestRaw") != nullptr;', []),
    ("installer/engine/export_named.cpp",
     'return zr::GetModuleFunction<int (*)()>(Module(), "ZRSCNInit") != nullptr;', []),
    # A datagram to a socket's name, words a shell expands, a folder watched, mounted or unmounted,
    # accounting, a handle by path, and a raw call of one of them.
    ("platform/net/sendto_path.cpp", "sockaddr_un a{}; a.sun_family = AF_UNIX; std::snprintf(a.sun_path, "
     'sizeof a.sun_path, "%s", p); return static_cast<int>(sendto(static_cast<int>(w), "x", 1, 0, '
     "reinterpret_cast<sockaddr*>(&a), sizeof a));", ["sendto"]),
    ("tools/enroll/wordexp.cpp", "wordexp_t e{}; const int r = wordexp(p, &e, 0); wordfree(&e); return r;",
     ["wordexp"]),
    ("platform/file/kernel_paths.cpp",
     "return inotify_add_watch(3, p, IN_MODIFY) + fanotify_mark(3, FAN_MARK_ADD, FAN_MODIFY, AT_FDCWD, p) + "
     'mount(p, "/mnt", "none", MS_BIND, nullptr) + umount(p) + umount2(p, 0) + acct(p) + swapon(p, 0) + swapoff(p);',
     ["inotify_add_watch", "fanotify_mark", "mount", "umount", "umount2", "acct", "swapon", "swapoff"]),
    ("platform/sync/named_objects.cpp", 'return shm_open(p, O_RDWR | O_CREAT, 0600) + shm_unlink(p) + '
     '(sem_open(p, O_CREAT, 0600, 1) != SEM_FAILED) + sem_unlink(p) + mq_open(p, O_RDONLY) + mq_unlink(p);',
     ["shm_open", "shm_unlink", "sem_open", "sem_unlink", "mq_open", "mq_unlink"]),
    ("platform/sysinfo/system_tables.cpp", 'FILE* t = setmntent(p, "r"); utmp u{}; updwtmp(p, &u); utmpx x{}; '
     "updwtmpx(p, &x); char* paths[] = {const_cast<char*>(p), nullptr}; "
     "return (t != nullptr) + (fts_open(paths, FTS_PHYSICAL, nullptr) != nullptr);",
     ["setmntent", "updwtmp", "updwtmpx", "fts_open"]),
    ("platform/sysinfo/login_records.cpp", "utmpname(p); utmp u{}; int n = pututline(&u) != nullptr; utmpxname(p); "
     "utmpx x{}; n += pututxline(&x) != nullptr; n += catopen(p, NL_CAT_LOCALE) != reinterpret_cast<nl_catd>(-1); "
     'return n + (bindtextdomain("zr", p) != nullptr);',
     ["utmpname", "pututline", "utmpxname", "pututxline", "catopen", "bindtextdomain"]),
    ("platform/file/handles.cpp", "int m = 0; file_handle* h = nullptr; return name_to_handle_at(AT_FDCWD, p, h, &m, 0)"
     " + open_by_handle_at(static_cast<int>(w), h, O_RDONLY);",
     ["name_to_handle_at at the working folder", "open_by_handle_at"]),
    ("platform/file/raw_mount.cpp", 'return static_cast<int>(syscall(SYS_mount, p, "/mnt", "none", MS_BIND, nullptr));',
     ["syscall"]),
    ("scanui/modules/sendto_found.cpp", 'return dlsym(RTLD_DEFAULT, "sendto") != nullptr;', ["sendto found by name"]),
    # The C library's internal and checked openers: a read or a write as their flags or mode say.
    ("platform/file/checked_open.cpp", "return __open_2(p, O_RDONLY) + __open64_2(p, O_WRONLY) + "
     "__openat_2(AT_FDCWD, p, O_RDONLY) + __openat64_2(static_cast<int>(w), p, O_RDONLY) + "
     "__open(p, O_WRONLY | O_CREAT, 0600) + __open64(p, O_RDONLY);",
     ["__open_2 to read", "__open64_2", "__openat_2 to read at the working folder",
      "__openat64_2 to read of a name that may be absolute", "__open", "__open64 to read"]),
    ("installer/common/old_stdio.cpp", 'int n = _IO_fopen(p, "w") != nullptr; n += _IO_popen(p, "r") != nullptr; '
     'n += _IO_file_fopen(nullptr, p, "r", 0) != nullptr; n += _IO_file_open(nullptr, p, 0, 0, 0, 0) != nullptr; '
     'return n + (_IO_proc_open(nullptr, p, "r") != nullptr);',
     ["_IO_fopen", "_IO_popen", "_IO_file_fopen", "_IO_file_open", "_IO_proc_open"]),
    ("installer/common/old_stdio_read.cpp", 'return _IO_fopen(p, "rb") != nullptr;', ["_IO_fopen to read"]),
    # minizip with an I/O of the caller's given "" opens nothing by path; a name, or the default I/O
    # (a null), opens by path.
    ("platform/zip/own_io.cpp", 'char io[64] = {}; return unzOpen2_64("", io) != nullptr;', []),
    ("platform/zip/own_io_writer.cpp", 'char io[64] = {}; return zipOpen2_64("", 0, nullptr, io) != nullptr;', []),
    ("platform/zip/default_io.cpp", 'return unzOpen2_64("", nullptr) != nullptr;', ["unzOpen2_64"]),
    ("platform/zip/default_io_writer.cpp", 'return zipOpen2_64("", 0, nullptr, nullptr) != nullptr;', ["zipOpen2_64"]),
    ("platform/zip/named_own_io.cpp", "char io[64] = {}; return (unzOpen2(p, io) != nullptr) + "
     "(zipOpen2(p, 0, nullptr, io) != nullptr);", ["unzOpen2", "zipOpen2"]),
    # A provider built into OpenSSL by its literal name loads no module; another name, or one in a
    # variable, loads one.
    ("platform/crypto/builtin_provider.cpp", 'return (OSSL_PROVIDER_load(nullptr, "default") != nullptr) + '
     '(OSSL_PROVIDER_try_load(nullptr, "base", 1) != nullptr) + (OSSL_PROVIDER_load(nullptr, "null") != nullptr);', []),
    ("platform/crypto/module_provider.cpp", 'return OSSL_PROVIDER_load(nullptr, "legacy") != nullptr;',
     ["OSSL_PROVIDER_load"]),
    ("platform/crypto/named_provider.cpp", "return OSSL_PROVIDER_try_load(nullptr, p, 1) != nullptr;",
     ["OSSL_PROVIDER_try_load"]),
] + library_rows()

# Several functions, for the allow-list: a line lets exactly its call in its function through.
SEVERAL = """
int First(const char* p) { return ::unlink(p); }
int Second(const char* p) { return ::unlink(p); }
int Third(const char* p) { ::rename(p, "x"); return ::unlink(p); }
"""
SEVERAL_NAME = "installer/common/several.cpp"
# Two calls of one road in one function, for a line that counts the calls it allows.
TWICE = "int Twice(const char* p) { ::unlink(p); return ::unlink(p); }\n"
TWICE_NAME = "installer/common/twice.cpp"
NOT_PRODUCT = ["installer/common/tests/road_test.cpp", "netscan/server/tests/road_test.cpp"]
OPENING = "uint32_t GuardedFolder::DeleteFile(std::string_view name) const {"


def sources(root):
    """{relative source: text} of every object the build compiles for this test; the guarded module's
    copies only when `root` is given."""
    made = {name: HEAD + "int Road(const char* p, bool w) {\n  (void)w;\n  " + body + "\n}\n"
            for name, body, _ in ROWS}
    made[SEVERAL_NAME] = HEAD + SEVERAL
    made[TWICE_NAME] = HEAD + TWICE
    for name in NOT_PRODUCT:
        made[name] = HEAD + "int Road(const char* p) { return ::unlink(p); }\n"
    names = ["sound/" + GUARDED, "helper/" + GUARDED, "member/" + GUARDED]
    if root is None:
        return dict.fromkeys(list(made) + names, "")
    with open(os.path.join(root, GUARDED), encoding="utf-8") as handle:
        module = handle.read()
    made[names[0]] = module
    # A deletion beside the module's own functions, and one by path inside a member of it.
    made[names[1]] = (module + "\nnamespace zr {\nint DropName(int folder, const char* name) "
                      "{ return unlinkat(folder, name, 0); }\n}  // namespace zr\n")
    made[names[2]] = module.replace(OPENING, OPENING + '\n  ::unlinkat(AT_FDCWD, "x", 0);')
    return made


def write_sources(folder, made):
    """Writes `made` ({relative source: text}) into `folder`; a file already holding its text is only
    made newer than what it was made from, so that the build does not write it again."""
    for name, text in made.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if os.path.exists(path):
            with open(path, encoding="utf-8") as handle:
                same = handle.read() == text
            if same:
                os.utime(path)
                continue
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)


def spelling_objects(compile_commands, spellings):
    """{relative source: object} of the build's spelling objects."""
    with open(compile_commands, encoding="utf-8") as handle:
        entries = json.load(handle)
    found = {}
    prefix = os.path.normpath(spellings) + os.sep
    for entry in entries:
        directory = entry.get("directory", ".")
        source = os.path.normpath(os.path.join(directory, entry["file"]))
        if not source.startswith(prefix):
            continue
        output = entry.get("output")
        if output is None:
            words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            output = words[words.index("-o") + 1]
        found[source[len(prefix):].replace(os.sep, "/")] = os.path.normpath(os.path.join(directory, output))
    return found


class Checker:
    """Runs the check on spelling objects, each named by the source it stands for."""

    def __init__(self, folder, spellings, objects):
        self.folder, self.spellings = folder, spellings
        self.objects = objects
        self.runs = 0
        self.lock = threading.Lock()

    def run(self, names, allow_lines, named=None, extra=()):
        """The check on the objects of `names` (relative sources); `named` gives an object another
        source's name (the guarded module's copies stand for the module)."""
        named = named or {}
        with self.lock:
            self.runs += 1
            run = self.runs
        entries, objects = [], []
        for name in names:
            path = self.objects.get(name, os.path.join(self.folder, f"missing{run}", name + ".o"))
            entries.append({"directory": self.folder, "file": os.path.join(self.spellings, named.get(name, name)),
                            "output": path})
            objects.append(path)
        commands = os.path.join(self.folder, f"compile_commands{run}.json")
        with open(commands, "w", encoding="utf-8") as handle:
            json.dump(entries, handle)
        allow = os.path.join(self.folder, f"allowed{run}.txt")
        with open(allow, "w", encoding="utf-8") as handle:
            handle.write("".join(line + "\n" for line in allow_lines))
        return subprocess.run([sys.executable, CHECK, *extra, "--allow", allow, "--root", self.spellings,
                               "--compile-commands", commands, *objects], capture_output=True, text=True)


def findings(output):
    """(object, call, function) of each finding the check printed."""
    return {tuple(match.groups())
            for match in re.finditer(r"^(\S+): (.+?) in (.+?)(?: \(\d+ calls\))?$", output, re.MULTILINE)}


def check_roads(checker):
    """Every row at once: exactly its calls are found in it, and its own lines let them through."""
    failures = []
    road = "Road(char const*, bool)"
    wanted = {(name, call, road) for name, _, calls in ROWS for call in calls}
    lines = [f"{o} | {c} | {f} | the reason of {o}'s {c}" for o, c, f in sorted(wanted)]
    names = [name for name, _, _ in ROWS]
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        bare = pool.submit(checker.run, names, [])
        allowed = pool.submit(checker.run, names, lines, None, ["--inventory"])
        result, with_lines = bare.result(), allowed.result()
    got = findings(result.stdout)
    for name, body, calls in ROWS:
        mine = {finding for finding in got if finding[0] == name}
        if mine != {(name, call, road) for call in calls}:
            got_here = sorted(f[1] if f[2] == road else f"{f[1]} in {f[2]}" for f in mine)
            failures.append(f"{name}: {body}\n  wanted {sorted(calls)}; got {got_here}")
    if result.returncode != 1 or got != wanted:
        failures.append(f"the rows together: exit {result.returncode}\n{result.stdout}{result.stderr}")
    # Each finding's own allow-list line lets the rows through; the inventory shows each with its reason.
    shown = {line for line in with_lines.stdout.split("\n") if line.count(" | ") == 3}
    if with_lines.returncode != 0 or shown != set(lines):
        failures.append(f"the rows, each allowed: not let through, or not each in the inventory with its reason:\n"
                        f"{with_lines.stdout}{with_lines.stderr}")
    return failures


def check_guarded(checker):
    """The module as it is passes with its own lines of the allow-list (the folders the guard starts
    from); a deletion added beside its members, or one by path inside a member, fails."""
    failures = []
    with open(os.path.join(HERE, "host_path_writes_allowed.txt"), encoding="utf-8") as handle:
        own = [line.strip() for line in handle if line.startswith(GUARDED + " | ")]
    module = {"sound/" + GUARDED: GUARDED, "helper/" + GUARDED: GUARDED, "member/" + GUARDED: GUARDED}
    runs = [("sound/" + GUARDED, set()),
            ("helper/" + GUARDED, {(GUARDED, "unlinkat", "zr::DropName(int, char const*)")}),
            ("member/" + GUARDED, {(GUARDED, "unlinkat at the working folder",
                                    "zr::GuardedFolder::DeleteFile(std::string_view) const")})]
    with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
        results = list(pool.map(lambda run: checker.run([run[0]], own, module), runs))
    for (name, wanted), result in zip(runs, results):
        if result.returncode != (1 if wanted else 0) or findings(result.stdout) != wanted:
            failures.append(f"{name.split('/')[0]} copy of the guarded module: wanted {sorted(wanted)}; got exit "
                            f"{result.returncode}:\n{result.stdout}{result.stderr}")
    return failures


def check_allow_list(checker):
    """Exactly the named call in the named function passes; a stale line fails; tests are no product
    code; an object not built fails."""
    failures = []
    name = SEVERAL_NAME
    every = {(name, "unlink", "First(char const*)"), (name, "unlink", "Second(char const*)"),
             (name, "rename", "Third(char const*)"), (name, "unlink", "Third(char const*)")}
    lines = [f"{o} | {c} | {f} | its own reason" for o, c, f in every]
    one = f"{name} | unlink | First(char const*) | the first function's own reason"
    runs = [([name], [], lambda r: r.returncode == 1 and findings(r.stdout) == every, "several functions"),
            ([name], [one], lambda r: r.returncode == 1 and findings(r.stdout) == every - {
                (name, "unlink", "First(char const*)")}, "one allow-list line let more or less than its call through")]
    # A line that allows nothing fails, so the list cannot go stale: another function, another call,
    # another object; each is named, and every line that still allows its call passes.
    stale = [f"{name} | unlink | Fourth(char const*) | once needed",
             f"{name} | rmdir | First(char const*) | once needed",
             f"installer/common/gone.cpp | unlink | First(char const*) | once needed"]
    runs.append(([name], lines + stale, lambda r: r.returncode == 1 and not findings(r.stdout) and all(
        f"allows nothing any more: {line.rsplit(' | ', 1)[0]}" in r.stdout for line in stale) and r.stdout.count(
        "allows nothing any more") == len(stale), "stale allow-list lines not each refused, or a line in use refused"))
    # A wrapper's path with a line saying it only goes into a message: the message passes, the open beside
    # it is still found.
    shown = "a held folder's path"
    message = [f"{o} | {shown} | Road(char const*, bool) | the path goes into a message only"
               for o in ("installer/engine/kept_open.cpp", "installer/engine/kept_named.cpp")]
    runs.append((["installer/engine/kept_open.cpp", "installer/engine/kept_named.cpp"], message,
                 lambda r: r.returncode == 1 and "allows nothing" not in r.stdout and findings(r.stdout) == {
                     ("installer/engine/kept_open.cpp", "open to read", "Road(char const*, bool)")},
                 "a wrapper's path: a message-only line let more or less than the message through"))
    # A line that counts its calls allows exactly that many: a second call of the road in the same
    # function is a finding; without a count, a line allows any number.
    twice = f"{TWICE_NAME} | unlink{{}} | Twice(char const*) | the reason of its calls"
    runs.append(([TWICE_NAME], [twice.format(" (1 call)")],
                 lambda r: r.returncode == 1 and f"{TWICE_NAME}: 2 calls of unlink in Twice(char const*), where" in
                 r.stdout and "allows 1" in r.stdout, "a line that allows one call let a second through"))
    runs.append(([TWICE_NAME], [twice.format(" (2 calls)")], lambda r: r.returncode == 0,
                 "a line that allows two calls refused them"))
    runs.append(([TWICE_NAME], [], lambda r: r.returncode == 1 and
                 f"{TWICE_NAME}: unlink in Twice(char const*) (2 calls)" in r.stdout,
                 "two calls of a road not named as two"))
    runs.append(([TWICE_NAME], [twice.format("")], lambda r: r.returncode == 0,
                 "a line without a count refused the calls of its road"))
    # Tests are no product code, and an object not built fails: of the two, only the second is named.
    runs.append((NOT_PRODUCT + ["installer/common/never_built.cpp"], [],
                 lambda r: r.returncode == 1 and not findings(r.stdout) and r.stdout.count("not built") == 1,
                 "a test's object read as product code, or an object not built passed"))
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        results = list(pool.map(lambda run: checker.run(run[0], run[1]), runs))
    for (_, _, holds, what), result in zip(runs, results):
        if not holds(result):
            failures.append(f"{what}:\n{result.stdout}{result.stderr}")
    return failures


PARTS = {"roads": check_roads, "guarded": check_guarded, "allow-list": check_allow_list}


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    if argv == ["--list-sources"]:
        print("\n".join(sources(None)))
        return 0
    options = {}
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg in ("--write-sources", "--root", "--compile-commands", "--spellings", "--scratch", "--part") and rest:
            options[arg[2:]] = rest.pop(0)
        else:
            print(f"host_path_writes_test.py: unknown or incomplete argument {arg} (see --help)", file=sys.stderr)
            return 2
    if "write-sources" in options:
        if "root" not in options:
            print("host_path_writes_test.py: --write-sources wants --root (see --help)", file=sys.stderr)
            return 2
        write_sources(options["write-sources"], sources(options["root"]))
        return 0
    if not {"compile-commands", "spellings"} <= set(options) or options.get("part", "roads") not in PARTS:
        print("host_path_writes_test.py: wants --compile-commands and --spellings, and a known --part (see --help)",
              file=sys.stderr)
        return 2
    spellings = os.path.abspath(options["spellings"])
    objects = spelling_objects(options["compile-commands"], spellings)
    missing = [name for name in sources(None) if name not in objects or not os.path.exists(objects[name])]
    if missing:
        print(f"spelling objects not built (build zr_source_check_spellings first): {', '.join(missing)}")
        return 1
    parts = [options["part"]] if "part" in options else list(PARTS)
    with tempfile.TemporaryDirectory() as temporary:
        folder = temporary
        if "scratch" in options:
            folder = os.path.abspath(options["scratch"])
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder)
        checker = Checker(folder, spellings, {name: path for name, path in objects.items()})
        failures = [failure for part in parts for failure in PARTS[part](checker)]
    for failure in failures:
        print(failure)
    print(f"{', '.join(parts)}: {'failed' if failures else 'passed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
