#!/usr/bin/env python3
"""Fails on every call in the product's compiled objects that reads, lists, writes, renames, deletes,
makes, loads or runs by host path, outside the guarded folder.

What the product does below a folder that outside text names goes through the held folder's
descriptor (platform/file/guarded_folder_linux.cpp), never a path again: a check followed by a use of
the path leaves a window in which another user swaps a folder for a link, and a read through a link,
a FIFO or another user's file at the name hands on what that user chose. The check reads what the
build calls, not how the source spells it: an alias, a wrapper lambda, a mode in a variable or a
function taken by address all end as the same relocation in the object.

How it reads an object:
  - `objdump -drw` once per object that refers to a road at all (one `nm` over every object picks
    those); every relocation inside a function that names a road is a call of that road from that
    function, whether it is called, or its address taken. A road named only from data (a table of
    function pointers) is a finding in "(data)".
  - Functions of the standard library compiled into the object (templates, inline members) are not
    product code: what they call is charged to the product function that calls them, as the road
    it reaches (a std::make_unique<std::ofstream> is the stream's constructor in its caller).
  - The roads: the C library's path calls (open, openat, creat, fopen, freopen, unlink*, remove,
    rename*, mkdir*, rmdir, link*, symlink*, chmod, fchmodat, chown*, truncate, mknod*, mkfifo*,
    utime*, mkstemp and mkdtemp), the listings by path (opendir, scandir, ftw, nftw, the
    std::filesystem directory iterators, glob), bind and connect (a socket's name is made in a
    folder, or reached by it), chdir and chroot, the extended attribute calls by path (*xattr),
    dlopen, the std::filesystem writers (last_write_time only when it sets the time; copy and
    copy_file, which also read by path), the streams (basic_ifstream, basic_ofstream and
    basic_fstream of any character, their open, basic_filebuf::open), commands and programs run
    (system, popen, every exec* including execveat and fexecve, posix_spawn*, and the file actions
    that open or enter a folder by path for the child), a raw syscall (unless its number is an
    immediate of no path-writing call), the libraries' own opens by path (sqlite3_open* and its
    extensions, OpenSSL's trust-anchor, certificate, key, configuration and seed files, its default
    trust store and its provider modules, gSOAP's TLS context, FreeType's faces, cairo's PNG and
    document files, libpng's, libxml2's, zlib's and minizip's files), a datagram sent to a socket's
    name (sendto), wordexp (runs a shell), a folder watched, mounted or unmounted, accounting,
    handles by path, named shared memory, semaphores and message queues (shm_open, sem_open, mq_open
    and their unlinks), a mount table (setmntent), a login record (updwtmp, and the one utmpname or
    utmpxname names for pututline and pututxline, which write it), a message catalog (catopen) and the
    folder gettext reads a domain's catalogs from (bindtextdomain), a tree walk (fts_open),
    the C library's internal and checked names of its openers (__open_2,
    _IO_fopen, ...), the whole-file writer's path forms
    (WriteWholeFile, CopyWholeFile and ReplacementFile of a path) and its folder makers (MakeFolders, MakeFoldersClosed),
    whose own body is one allow-list line while each caller needs its own, and the product's own openers: OpenPlainFile, a road like
    openat, and OpenOwnSettingsFile of a path, which follows a link at the name.
  - A road found by name is called like any other: dlsym, dlvsym or the product's GetModuleExport
    (GetModuleFunction) given the literal name of a road is that road ("unlink found by name"); dlsym
    given a name the object does not show is a finding of its own.
  - fchmod, fchown, fsetxattr and fremovexattr act on a descriptor: a finding ("... of a descriptor
    opened by path") in a function that also opens by path (open, creat, fopen, freopen, an *at
    call at the working folder), where the descriptor is most likely that path's.
  - A held folder's own path (every display_path() of ours, GuardedFolder::host()): a road handed that
    path opens whatever is at the path now, not the folder held, and what the path is handed to (a
    product function in another object that opens it) is past what one object shows. So taking it
    is the finding ("a held folder's path"); its line says it goes into a message or a step only.
    A wrapper's display_path() (forwarding to a held folder's, or handing back a copy it kept) is
    the same marker: its callers are the findings, its own body none.
  - A read is a finding too, told from a write by the argument set right before the call (the
    build is unoptimised, so each argument is loaded just before it), and named "... to read":
      open, open64: the flags (second argument), openat, openat64: the flags (third argument), when
      an immediate without O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND or O_TMPFILE;
      fopen, fopen64, freopen: the mode, when a string literal of the object without w, a or +;
      basic_filebuf::open: the mode, when an immediate without out, app or trunc.
    An openat (or OpenPlainFile) that reads relative to a folder descriptor (not AT_FDCWD) reads
    below a folder its caller holds only when its name is a relative one the object shows (a string
    literal not starting with "/"): no finding then; a name in a variable may be absolute, which
    leaves the folder, and is a finding ("... to read of a name that may be absolute"). Flags or a
    mode in a variable count as a write: the allow-list says why, or the code gives the constant at
    the call.
  - minizip's unzOpen2*/zipOpen2* given the literal "" and an I/O of the caller's (not a null) name
    no file: the I/O opens what it holds; OSSL_PROVIDER_load given the literal name of a provider
    built into the library (default, base, null) loads no module. Either is a finding otherwise.
  - An *at call whose folder argument is the immediate AT_FDCWD is a call by path ("at the working
    folder"), not through a held descriptor.
  - In the guarded module every road is a finding too, except the descriptor-relative (*at) calls
    made in GuardedFolder's own member functions: a deletion added to a helper beside them, or a
    path call added to a member, fails like anywhere else.

Every exception is one line of the allow-list: "object | call | function | reason", the object named
by its source (as below), the call and the function as the check prints them; a read's reason says
why its name cannot come from outside or be swapped by another user. A line lets exactly
that call from that function of that object through; a line that allows nothing any more fails too,
so the list stays short and true. A call written "call (N calls)" lets exactly N calls of it in that
function through: a reason written for the calls that are there holds for no call added beside them. An object that is missing or older than its source fails: the
check reads the build, so it runs after it.

Usage: host_path_writes.py [--allow FILE] [--root DIR] [--compile-commands FILE] [--list FILE] [--inventory]
                           [--only FOLDERS] [OBJECT ...]
  --only FOLDERS      reads only the objects, and the allow-list lines, of these top folders (comma-
                      separated): a part of the check that runs beside the others
  --inventory         also prints every call the allow-list lets through, with its reason, and how many
                      calls each reason covers
  --list              a file naming the product objects, one a line (the build generates it)
  --compile-commands  the build's compile_commands.json: names each object by its source, relative
                      to --root; objects whose source is no product code (tests, testing, fuzz,
                      bench, outside the shipped folders: installer, platform, netscan, bridge,
                      usbscan, scanui, sources, tools, discovery) are left out
  --root              the source tree (default: two folders above this script's folder's parent)
  --allow             the allow-list (default: host_path_writes_allowed.txt beside this script)
  OBJECT              more objects to read, named by their source when the compile commands know it
Exit 0 when every finding is allowed, 1 when not (or an object is missing), 2 for bad usage.
"""
import bisect
import concurrent.futures
import json
import os
import re
import shlex
import struct
import subprocess
import sys

GUARDED_SOURCE = "platform/file/guarded_folder_linux.cpp"
GUARDED_OWN = "zr::GuardedFolder::"
PRODUCT_FOLDERS = ("installer", "platform", "netscan", "bridge", "usbscan", "scanui", "sources", "tools", "discovery")
NOT_PRODUCT = {"tests", "testing", "fuzz", "bench"}

C_WRITERS = {
    "open", "open64", "openat", "openat64", "creat", "creat64", "fopen", "fopen64", "freopen", "freopen64",
    "unlink", "unlinkat", "remove", "rename", "renameat", "renameat2", "mkdir", "mkdirat", "rmdir",
    "link", "linkat", "symlink", "symlinkat", "chmod", "lchmod", "fchmodat", "chown", "lchown", "fchownat",
    "truncate", "truncate64", "mknod", "mknodat", "mkfifo", "mkfifoat", "utime", "utimes", "lutimes",
    "futimesat", "utimensat", "mkstemp", "mkstemp64", "mkstemps", "mkostemp", "mkostemps", "mkdtemp",
    "system", "popen", "execl", "execle", "execlp", "execv", "execve", "execvp", "execvpe", "fexecve",
    "execveat", "posix_spawn", "posix_spawnp", "syscall",
    # Reads and listings by path, a socket's name made in a folder, extended attributes by path, code
    # loaded by name.
    "opendir", "scandir", "scandir64", "nftw", "nftw64", "ftw", "ftw64", "bind",
    "setxattr", "lsetxattr", "getxattr", "lgetxattr", "listxattr", "llistxattr", "removexattr", "lremovexattr",
    "dlopen", "dlmopen",
    # A folder entered, listed by pattern, or given to a child by path; a socket reached by its name.
    "chdir", "chroot", "glob", "glob64", "connect",
    "posix_spawn_file_actions_addopen", "posix_spawn_file_actions_addchdir_np",
    # Libraries' own opens by path: a database, trust anchors and keys, a font, a picture, a document.
    "sqlite3_open", "sqlite3_open_v2", "sqlite3_open16",
    "SSL_CTX_load_verify_locations", "SSL_CTX_load_verify_file", "SSL_CTX_load_verify_dir",
    "SSL_CTX_load_verify_store", "SSL_CTX_use_certificate_file", "SSL_CTX_use_certificate_chain_file",
    "SSL_CTX_use_PrivateKey_file", "SSL_use_certificate_file", "SSL_use_certificate_chain_file",
    "SSL_use_PrivateKey_file", "X509_STORE_load_locations", "X509_STORE_load_file", "X509_STORE_load_path",
    "X509_STORE_load_store", "BIO_new_file", "soap_ssl_client_context", "soap_ssl_server_context",
    "FT_New_Face", "cairo_surface_write_to_png", "xmlReadFile", "xmlParseFile", "xmlCtxtReadFile",
    "xmlSaveFile", "xmlSaveFileEnc", "xmlSaveFormatFile", "xmlSaveFormatFileEnc", "gzopen", "gzopen64",
    "unzOpen", "unzOpen64", "zipOpen", "zipOpen64",
    # More of the same libraries' path entry points, as their installed headers declare them.
    # libpng's simplified reader and writer:
    "png_image_begin_read_from_file", "png_image_write_to_file",
    # cairo's PNG reader, its document surfaces written to a file, its script recorder and player:
    "cairo_image_surface_create_from_png", "cairo_pdf_surface_create", "cairo_ps_surface_create",
    "cairo_svg_surface_create", "cairo_script_create", "cairo_script_interpreter_run",
    # FreeType: a face or its extra metrics by path, and the open arguments that may name a path:
    "FT_Open_Face", "FT_Attach_File", "FT_Attach_Stream",
    # minizip with its own I/O (a path unless the name is "" and the I/O the caller's: CUSTOM_IO), and
    # its repair, which writes two files by path:
    "unzOpen2", "unzOpen2_64", "zipOpen2", "zipOpen2_64", "unzRepair",
    # libxml2: documents read and written by file name or URL, its reader and writer, catalogs,
    # schemas, the HTTP fetcher's saves, the debug shell, and modules loaded by path:
    "xmlRecoverFile", "xmlSAXParseFile", "xmlSAXParseFileWithData", "xmlSAXUserParseFile", "xmlParseEntity",
    "xmlSAXParseEntity", "xmlCreateFileParserCtxt", "xmlCreateURLParserCtxt", "xmlCreateEntityParserCtxt",
    "xmlNewInputFromFile", "xmlLoadExternalEntity", "xmlParserInputBufferCreateFilename", "xmlFileOpen",
    "xmlOutputBufferCreateFilename", "xmlReaderForFile", "xmlReaderNewFile", "xmlNewTextReaderFilename",
    "xmlSaveToFilename", "xmlNewTextWriterFilename", "xmlC14NDocSave", "htmlReadFile", "htmlParseFile",
    "htmlCtxtReadFile", "htmlSAXParseFile", "htmlCreateFileParserCtxt", "htmlSaveFile", "htmlSaveFileEnc",
    "htmlSaveFileFormat", "docbParseFile", "docbSAXParseFile", "docbCreateFileParserCtxt", "xmlLoadCatalog",
    "xmlLoadACatalog", "xmlLoadSGMLSuperCatalog", "xmlParseCatalogFile", "xmlLoadCatalogs",
    "xmlRelaxNGNewParserCtxt", "xmlSchemaNewParserCtxt", "xmlSchematronNewParserCtxt", "xmlSchemaValidateFile",
    "xmlNanoHTTPFetch", "xmlNanoHTTPSave", "xmlShell", "xmlShellLoad", "xmlShellSave", "xmlShellWrite",
    "xmlModuleOpen",
    # OpenSSL: trust anchors, certificates, keys and lists by path, the default trust store (its
    # compiled-in files, or those the environment names), configuration files, random seed files,
    # stores by URI, and providers loaded as modules (a built-in one by its literal name loads none:
    # BUILTIN_PROVIDERS):
    "SSL_CTX_set_default_verify_paths", "SSL_CTX_set_default_verify_dir", "SSL_CTX_set_default_verify_file",
    "SSL_CTX_set_default_verify_store", "SSL_CTX_use_RSAPrivateKey_file", "SSL_use_RSAPrivateKey_file",
    "SSL_CTX_use_serverinfo_file", "SSL_load_client_CA_file", "SSL_load_client_CA_file_ex",
    "SSL_add_file_cert_subjects_to_stack", "SSL_add_dir_cert_subjects_to_stack",
    "SSL_add_store_cert_subjects_to_stack", "SSL_CTX_set_ctlog_list_file", "SSL_CTX_set_default_ctlog_list_file",
    "CTLOG_STORE_load_file", "CTLOG_STORE_load_default_file", "X509_STORE_set_default_paths",
    "X509_STORE_set_default_paths_ex", "X509_STORE_load_file_ex", "X509_STORE_load_locations_ex",
    "X509_STORE_load_store_ex", "X509_LOOKUP_ctrl", "X509_LOOKUP_ctrl_ex", "X509_load_cert_file",
    "X509_load_cert_file_ex", "X509_load_crl_file", "X509_load_cert_crl_file", "X509_load_cert_crl_file_ex",
    "OSSL_PROVIDER_load", "OSSL_PROVIDER_try_load", "OSSL_PROVIDER_set_default_search_path",
    "OSSL_LIB_CTX_load_config", "CONF_modules_load_file", "CONF_modules_load_file_ex", "NCONF_load", "CONF_load",
    "OPENSSL_config", "OPENSSL_INIT_set_config_filename", "ENGINE_by_id", "RAND_load_file", "RAND_write_file",
    "RAND_egd", "RAND_egd_bytes", "RAND_query_egd_bytes", "OSSL_STORE_open", "OSSL_STORE_open_ex",
    "OSSL_CMP_MSG_read", "OSSL_CMP_MSG_write", "TS_CONF_load_cert", "TS_CONF_load_certs", "TS_CONF_load_key",
    # SQLite's extensions, loaded as modules by path:
    "sqlite3_load_extension",
    # A datagram sent to a socket's name; words expanded by a shell; a folder watched, mounted or
    # unmounted, accounting written, a file reached by a handle made from its path.
    "sendto", "wordexp", "inotify_add_watch", "fanotify_mark", "mount", "umount", "umount2", "acct",
    "swapon", "swapoff", "name_to_handle_at", "open_by_handle_at",
    # Named objects that are files below /dev/shm or /dev/mqueue, made, opened or removed by their
    # name; a mount table and a login record opened by path (the record utmpname names is written by
    # pututline); a message catalog and the folder of a domain's catalogs, read by path; a tree walked
    # by path.
    "shm_open", "shm_unlink", "sem_open", "sem_unlink", "mq_open", "mq_unlink", "setmntent", "updwtmp",
    "updwtmpx", "utmpname", "utmpxname", "pututline", "pututxline", "catopen", "bindtextdomain", "fts_open",
    "fts64_open",
    # The C library's other names of its openers and starters (the checked forms of the build with
    # _FORTIFY_SOURCE, the internal and old stdio ones).
    "__open", "__open64", "__open_2", "__open64_2", "__openat_2", "__openat64_2", "_IO_fopen", "_IO_popen",
    "_IO_file_fopen", "_IO_file_open", "_IO_proc_open",
}
# minizip's openers with their own I/O: (the name's register, the I/O's register). The name goes to
# the I/O's own open; a literal "" handed to an I/O of the caller's names no file. Any other name, or
# the default I/O (a null the object shows), opens by path. An I/O in a variable counts as the
# caller's (under the sanitizer even a local's address is loaded from a variable); the default I/O
# given "" would open nothing either.
CUSTOM_IO = {"unzOpen2": ("di", "si"), "unzOpen2_64": ("di", "si"), "zipOpen2": ("di", "cx"),
             "zipOpen2_64": ("di", "cx")}
# OpenSSL's providers compiled into the library: loading one of these by its literal name loads no
# module; any other name (or a name in a variable) loads one from the module folder.
PROVIDER_LOADS = {"OSSL_PROVIDER_load": "si", "OSSL_PROVIDER_try_load": "si"}
BUILTIN_PROVIDERS = {"default", "base", "null"}
# The product's own openers, by symbol: the one opener of a plain file (a road like openat: relative to
# a folder descriptor, or at the working folder), and the reader of a settings file of the caller's
# own, which follows a link at the name: each caller of either needs its own line.
PRODUCT_ROADS = {
    "_ZN2zr13OpenPlainFileEiPKci": "zr::OpenPlainFile",
    ("_ZN2zr19OpenOwnSettingsFileERKNSt10filesystem7__cxx114pathEPNSt7__cxx1112basic_stringIcSt11char_traitsIcE"
     "SaIcEEE"): "zr::OpenOwnSettingsFile of a path",
}
OPEN_PLAIN_FILE = "_ZN2zr13OpenPlainFileEiPKci"
# Lookups of a function by its name: a road found this way is called like any other. A literal name
# of a road is that road ("unlink found by name"); a name in a variable is a finding of dlsym itself,
# unless it is the product's own lookup, whose callers give the literal.
LOOKUPS = {"dlsym": "si", "dlvsym": "si", "_ZN2zr15GetModuleExportEPNS_12LoadedModuleEPKc": "si"}
MODULE_FUNCTION = re.compile(r"^_ZN2zr17GetModuleFunctionI")
C_LOOKUPS = {"dlsym", "dlvsym"}
# Calls on a descriptor that act as the path it was opened by: a finding in a function that opens by path.
ON_DESCRIPTOR = {"fchmod", "fchown", "fsetxattr", "fremovexattr"}
# What opens by path: a function that reaches one of these and one of ON_DESCRIPTOR acts on a path.
PATH_OPENS = re.compile(r"^(open|open64|creat|creat64|fopen|fopen64|freopen|freopen64|__open|__open64|__open_2|"
                        r"__open64_2|_IO_fopen)( to read)?$|"
                        r"^(openat|openat64|__openat_2|__openat64_2)( to read)? at the working folder$")
# The x86-64 numbers of the system calls that write, make or run by path: a raw system call of another
# number given as an immediate reads (gettid); one of these, or a number in a variable, is a finding.
PATH_SYSCALLS = {2, 59, 76, 82, 83, 84, 85, 86, 87, 88, 90, 92, 94, 132, 133, 235, 257, 258, 259, 260, 261, 263,
                 264, 265, 266, 268, 280, 304, 316, 322, 437,
                 # connect, sendto, bind, chdir, pivot_root, chroot, acct, mount, umount2, swapon, swapoff,
                 # the *xattr calls by path, inotify_add_watch, fanotify_mark, name_to_handle_at, and the
                 # new mount calls (open_tree, move_mount, fsopen, fsconfig, fsmount, mount_setattr)
                 42, 44, 49, 80, 155, 161, 163, 165, 166, 167, 168, 188, 189, 191, 192, 194, 195, 197, 198, 254,
                 301, 303, 428, 429, 430, 431, 432, 442}
# The argument that tells a read from a write: (register, kind).
READ_OR_WRITE = {
    "open": ("si", "flags"), "open64": ("si", "flags"), "__open": ("si", "flags"), "__open64": ("si", "flags"),
    "__open_2": ("si", "flags"), "__open64_2": ("si", "flags"),
    "openat": ("dx", "flags"), "openat64": ("dx", "flags"), "__openat_2": ("dx", "flags"),
    "__openat64_2": ("dx", "flags"), OPEN_PLAIN_FILE: ("dx", "flags"),
    "fopen": ("si", "mode"), "fopen64": ("si", "mode"), "freopen": ("si", "mode"), "freopen64": ("si", "mode"),
    "_IO_fopen": ("si", "mode"),
}
FILEBUF_OPEN = re.compile(r"^_ZNSt13basic_filebufI.*E4openE")
# O_WRONLY, O_RDWR, O_CREAT, O_TRUNC, O_APPEND, __O_TMPFILE
WRITE_FLAGS = 0o1 | 0o2 | 0o100 | 0o1000 | 0o2000 | 0o20000000
# std::ios_base::app, out, trunc (libstdc++)
WRITE_OPENMODE = 0x1 | 0x10 | 0x20
AT_FDCWD = 0xFFFFFF9C
# The folder arguments of the *at calls: registers of the first, and of the second folder.
FOLDER_ARGUMENTS = {
    "openat": ("di",), "openat64": ("di",), "unlinkat": ("di",), "mkdirat": ("di",), "fchmodat": ("di",),
    "fchownat": ("di",), "mknodat": ("di",), "mkfifoat": ("di",), "utimensat": ("di",), "futimesat": ("di",),
    "renameat": ("di", "dx"), "renameat2": ("di", "dx"), "linkat": ("di", "dx"), "symlinkat": ("si",),
    "execveat": ("di",), OPEN_PLAIN_FILE: ("di",), "__openat_2": ("di",), "__openat64_2": ("di",),
    "name_to_handle_at": ("di",),
}
# The name argument of the calls that read relative to a folder descriptor: a read below the folder
# only when the object shows the name, and it is relative (an absolute name leaves the folder).
NAME_ARGUMENTS = {"openat": "si", "openat64": "si", "__openat_2": "si", "__openat64_2": "si", OPEN_PLAIN_FILE: "si"}

# A held folder's own path: a road that opens by it again opens whatever is at that path now, not the
# folder it holds. The object cannot show where the returned path goes, so every call of these is a
# finding, and its allow-list line says the path goes into a message or a step name only.
# The accessors, by member and the class that must hold it (None: any class of ours): every
# display_path() counts, since a wrapper that forwards to a held folder's, or hands back a copy it
# kept, would otherwise take the finding on itself (forwarding) or none at all (a copy), and its own
# callers would go unseen. A marker's own body is no finding: its callers are.
HELD_PATH_MEMBERS = {"display_path": None, "host": "GuardedFolder"}


def held_path_patterns():
    """The accessors as the demangler prints them, and as their symbols are spelt."""
    shown, spelt = [], []
    for member, owner in HELD_PATH_MEMBERS.items():
        if owner is None:
            shown.append(r"(?:(?:\w+|\(anonymous namespace\))::)*" + member)
            spelt.append(r"(?:\d+\w+?)*?" + f"{len(member)}{member}")
        else:
            shown.append(f"{owner}::{member}")
            spelt.append(f"{len(owner)}{owner}{len(member)}{member}")
    return (re.compile(r"^zr::(?:" + "|".join(shown) + r")(?:\[abi:cxx11\])?\(\)(?: const)?$"),
            re.compile(r"^_ZNK?2zr(?:" + "|".join(spelt) + r")(?:B5cxx11)?Ev$"))


HELD_PATH, HELD_PATH_SYMBOL = held_path_patterns()
DIRECTORY_ITERATOR = re.compile(r"^std::filesystem::(?:__cxx11::)?(recursive_directory_iterator|directory_iterator)::"
                                r"\1\(std::filesystem::(?:__cxx11::)?path const&")
READING_STREAM = re.compile(r"^std::(basic_ifstream)<(\w+), std::char_traits<\w+> >::(basic_ifstream|open)"
                            r"\((?!\)|std::basic_ifstream)")
FILESYSTEM = re.compile(
    r"^std::filesystem::(create_directory|create_directories|create_directory_symlink|create_hard_link|"
    r"create_symlink|copy|copy_file|copy_symlink|remove|remove_all|rename|resize_file|permissions|"
    r"last_write_time)\((.*)\)$")
STREAM = re.compile(r"^std::(basic_ofstream|basic_fstream|basic_filebuf)<(\w+), std::char_traits<\w+> >::"
                    r"(basic_ofstream|basic_fstream|open)\b")
WHOLE_FILE = re.compile(
    r"^zr::(WriteWholeFile)\(std::filesystem::__cxx11::path const&|"
    r"^zr::(CopyWholeFile)\(std::filesystem::__cxx11::path const&, std::filesystem::__cxx11::path const&\)|"
    r"^zr::ReplacementFile::(ReplacementFile)\(std::filesystem::__cxx11::path const&|"
    r"^zr::(MakeFolders|MakeFoldersClosed)\(std::filesystem::__cxx11::path const&")
LIBRARY = re.compile(r"^_Z(?:N|NK)?(?:St|9__gnu_cxx)")

FUNCTION_LINE = re.compile(r"^[0-9a-f]+ <(.+)>:$")
INSTRUCTION_LINE = re.compile(r"^\s*([0-9a-f]+):\t(\S+)\s*(.*?)(?:\s+#.*)?$")
RELOCATION_LINE = re.compile(r"^\s*([0-9a-f]+): (R_X86_64_\w+)\t(.+?)(?:([+-])0x([0-9a-f]+))?$")


def writer_label(name, demangled):
    """The writer a symbol is, as the check names it, or None."""
    if name in C_WRITERS:
        return name
    if name in PRODUCT_ROADS:
        return PRODUCT_ROADS[name]
    if name in C_LOOKUPS:
        return name
    text = demangled.get(name, name)
    match = FILESYSTEM.match(text)
    if match:
        if match.group(1) == "last_write_time" and "time_point" not in match.group(2):
            return None
        return "std::filesystem::" + match.group(1)
    match = STREAM.match(text)
    if match:
        if match.group(3) == "open":
            return f"std::{match.group(1)}<{match.group(2)}>::open"
        return f"std::{match.group(1)}<{match.group(2)}>"
    match = READING_STREAM.match(text)
    if match:
        if match.group(3) == "open":
            return f"std::{match.group(1)}<{match.group(2)}>::open"
        return f"std::{match.group(1)}<{match.group(2)}>"
    match = DIRECTORY_ITERATOR.match(text)
    if match:
        return "std::filesystem::" + match.group(1)
    match = WHOLE_FILE.match(text)
    if match:
        return "zr::" + next(g for g in match.groups() if g) + " of a path"
    if HELD_PATH.match(text):
        return "a held folder's path"
    return None


def might_be_writer(name, demangled):
    return writer_label(name, demangled) is not None or name in LOOKUPS


class Elf:
    """Just enough of an ELF64 relocatable object: its sections, symbols and relocations."""

    def __init__(self, path):
        with open(path, "rb") as handle:
            self.data = handle.read()
        data = self.data
        if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
            raise ValueError(f"{path}: not a little-endian ELF64 object")
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        # (name, type, flags, offset, size, link, info)
        self.sections = []
        raw = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
        names_offset = raw[shstrndx][4]
        for fields in raw:
            self.sections.append((self.c_string(names_offset + fields[0]), fields[1], fields[2], fields[4],
                                  fields[5], fields[6], fields[7]))
        self.section_index = {}
        for index, section in enumerate(self.sections):
            self.section_index.setdefault(section[0], index)
        # (name, type, section, value, size) by index
        self.symbols = []
        for section in self.sections:
            if section[1] == 2:  # SHT_SYMTAB
                strings = self.sections[section[5]][3]
                for st_name, st_info, _, st_shndx, st_value, st_size in struct.iter_unpack(
                        "<IBBHQQ", data[section[3]:section[3] + section[4]]):
                    name = self.c_string(strings + st_name) if st_name else ""
                    if not name and st_info & 0xF == 3 and st_shndx < len(self.sections):  # STT_SECTION
                        name = self.sections[st_shndx][0]
                    self.symbols.append((name, st_info & 0xF, st_shndx, st_value, st_size))
                break
        self.by_name = {}
        for symbol in self.symbols:
            if symbol[0] and 0 < symbol[2] < len(self.sections):
                self.by_name.setdefault(symbol[0], symbol)

    def c_string(self, offset):
        end = self.data.find(b"\0", offset)
        return self.data[offset:end].decode("latin-1")

    def relocations(self):
        """(section index it applies to, offset, type, symbol) for every relocation."""
        for section in self.sections:
            if section[1] != 4:  # SHT_RELA
                continue
            target = section[6]
            for r_offset, r_info, _ in struct.iter_unpack("<QQq", self.data[section[3]:section[3] + section[4]]):
                yield target, r_offset, r_info & 0xFFFFFFFF, self.symbols[r_info >> 32]

    def string_at(self, symbol, addend):
        if symbol in self.section_index:
            index, value = self.section_index[symbol], 0
        elif symbol in self.by_name:
            index, value = self.by_name[symbol][2], self.by_name[symbol][3]
        else:
            return None
        section = self.sections[index]
        if section[1] == 8:  # SHT_NOBITS
            return None
        offset = value + addend
        if not 0 <= offset < section[4]:
            return None
        return self.c_string(section[3] + offset)


def register_names(register):
    """Every name of a general register ("si", "ax", "r8"), as objdump spells its parts."""
    if register.startswith("r") and register[1:].isdigit():
        return ("%" + register, "%" + register + "d", "%" + register + "w", "%" + register + "b")
    low = {"si": "%sil", "di": "%dil"}.get(register, "%" + register[0] + "l")
    return ("%e" + register, "%r" + register, "%" + register, low)


GENERAL_REGISTER = re.compile(r"^%(?:[re]?(ax|bx|cx|dx|si|di)|([abcd])l|(si|di)l|(r\d+)[dwb]?)$")


def argument_value(instructions, register, elf):
    """What the last instruction before the call put in the argument register: ('immediate', n),
    ('string', text) or None when it is anything else (a variable). A value moved in from another
    register is that register's (the unoptimised build passes a null so: xor %eax,%eax, mov %eax,%esi)."""
    names = register_names(register)
    for mnemonic, operands, relocation, _ in reversed(instructions):
        parts = [p.strip() for p in re.split(r",(?![^(]*\))", operands)] if operands else []
        if not parts or parts[-1] not in names:
            continue
        if mnemonic.startswith("xor") and len(parts) == 2 and parts[0] == parts[1]:
            return ("immediate", 0)
        if mnemonic.startswith("mov") and parts[0].startswith("$"):
            return ("immediate", int(parts[0][1:], 16) & 0xFFFFFFFF)
        source = GENERAL_REGISTER.match(parts[0]) if mnemonic.startswith("mov") and len(parts) == 2 else None
        if source is not None:
            name = next(group for group in source.groups() if group)
            names = register_names(name + "x" if len(name) == 1 else name)
            continue
        if mnemonic.startswith("lea") and relocation is not None and elf is not None:
            kind, symbol, addend = relocation[:3]
            if kind in ("R_X86_64_PC32", "R_X86_64_PC64") and "(%rip)" in parts[0]:
                text = elf.string_at(symbol, addend + 4)
                if text is not None:
                    return ("string", text)
        return None
    return None


def looked_up(name, instructions, elf):
    """(target, suffix) of a lookup by name: the road a literal name gives, found by name; dlsym's own
    finding for a name the object does not show; None when it finds no road."""
    shown = argument_value(instructions, LOOKUPS[name], elf)
    if shown is not None and shown[0] == "string":
        road = shown[1]
        return (road, " found by name") if road in C_WRITERS or road in ON_DESCRIPTOR else None
    return (name, " of a name the object does not show") if name in C_LOOKUPS else None


def classify(name, instructions, elf):
    """None when the call is no finding (a read relative to a held descriptor); otherwise the suffix the
    finding carries: '' for a write, ' to read' for a read by path, either with ' at the working folder'
    for an *at call given AT_FDCWD."""
    at_working_folder = False
    for register in FOLDER_ARGUMENTS.get(name, ()):
        if argument_value(instructions, register, elf) == ("immediate", AT_FDCWD):
            at_working_folder = True
    place = " at the working folder" if at_working_folder else ""
    if name in CUSTOM_IO:
        path, io = CUSTOM_IO[name]
        names_nothing = argument_value(instructions, path, elf) == ("string", "") and \
            argument_value(instructions, io, elf) != ("immediate", 0)
        return None if names_nothing else place
    if name in PROVIDER_LOADS:
        shown = argument_value(instructions, PROVIDER_LOADS[name], elf)
        return None if shown is not None and shown[0] == "string" and shown[1] in BUILTIN_PROVIDERS else place
    if name == "syscall":
        value = argument_value(instructions, "di", elf)
        return None if value is not None and value[0] == "immediate" and value[1] not in PATH_SYSCALLS else place
    if name in READ_OR_WRITE or FILEBUF_OPEN.match(name):
        register, kind = READ_OR_WRITE.get(name, ("dx", "openmode"))
        value = argument_value(instructions, register, elf)
        reads = value is not None and (
            (kind == "flags" and value[0] == "immediate" and not value[1] & WRITE_FLAGS) or
            (kind == "openmode" and value[0] == "immediate" and not value[1] & WRITE_OPENMODE) or
            (kind == "mode" and value[0] == "string" and not set(value[1]) & set("wa+")))
        if not reads:
            return place
        # A read relative to a folder descriptor reads below a folder the caller holds when its name
        # is a relative one the object shows; every other read opens by path.
        if name in FOLDER_ARGUMENTS and not at_working_folder:
            shown = argument_value(instructions, NAME_ARGUMENTS[name], elf)
            if shown is not None and shown[0] == "string" and not shown[1].startswith("/"):
                return None
            return " to read of a name that may be absolute"
        return " to read" + place
    return place


def disassemble(path, section, start, stop):
    """The instructions from start up to stop in a section: (mnemonic, operands, the relocation it
    carries, address)."""
    output = subprocess.run(["objdump", "-dr", "--no-show-raw-insn", "-j", section, f"--start-address={start}",
                             f"--stop-address={stop}", path], capture_output=True, text=True, errors="replace")
    if output.returncode != 0:
        raise RuntimeError(f"objdump {path}: {output.stderr.strip()}")
    instructions = []
    for line in output.stdout.split("\n"):
        match = RELOCATION_LINE.match(line)
        if match:
            if instructions and instructions[-1][2] is None:
                addend = int(match.group(5), 16) * (-1 if match.group(4) == "-" else 1) if match.group(5) else 0
                mnemonic, operands, _, address = instructions[-1]
                instructions[-1] = (mnemonic, operands, (match.group(2), match.group(3), addend,
                                                         int(match.group(1), 16)), address)
            continue
        match = INSTRUCTION_LINE.match(line)
        if match:
            instructions.append((match.group(2), match.group(3), None, int(match.group(1), 16)))
    return instructions


def read_object(path):
    """The object's functions: {function: [(target, suffix)]}, the suffix None for a call that only reads,
    and the symbols named from data."""
    elf = Elf(path)
    code = {}  # section index -> sorted [(start, end, name)]
    for name, kind, section, value, size in elf.symbols:
        if kind == 2 and 0 < section < len(elf.sections):  # STT_FUNC
            code.setdefault(section, []).append((value, value + size, name))
    for spans in code.values():
        spans.sort()
    starts = {section: [span[0] for span in spans] for section, spans in code.items()}
    functions = {span[2]: [] for spans in code.values() for span in spans}
    from_data = set()
    checks = {}  # (section, function start, function name) -> [(index in calls, offset, target)]
    for section, offset, kind, symbol in elf.relocations():
        target = symbol[0]
        if not target or symbol[1] == 3:
            continue
        flags = elf.sections[section][2]
        spans = code.get(section)
        at = bisect.bisect_right(starts[section], offset) - 1 if spans else -1
        if not flags & 0x4 or at < 0 or offset >= spans[at][1]:  # SHF_EXECINSTR
            # A function of another object whose address a table of this one holds; debug information
            # (not loaded) and the sanitizers' and unwinder's tables (no calls) are no such table.
            if symbol[2] == 0 and flags & 0x2 and not elf.sections[section][0].startswith(
                    ("__sancov", ".eh_frame", ".gcc_except_table", "asan_globals", ".debug")):
                from_data.add(target)
            continue
        if target == spans[at][2]:
            continue  # the function's own address (the sanitizer's description of its frame): no call
        calls = functions[spans[at][2]]
        calls.append((target, ""))
        if (target in READ_OR_WRITE or target in FOLDER_ARGUMENTS or target == "syscall" or target in LOOKUPS or
                target in CUSTOM_IO or target in PROVIDER_LOADS or MODULE_FUNCTION.match(target) or
                FILEBUF_OPEN.match(target)):
            checks.setdefault((section, spans[at][0], spans[at][2]), []).append((len(calls) - 1, offset, target))
    # One objdump per section, over the functions that call a road whose arguments tell what it does.
    by_section = {}
    for (section, start, function), sites in checks.items():
        by_section.setdefault(section, []).append((start, function, sites))
    for section, entries in by_section.items():
        instructions = disassemble(path, elf.sections[section][0], min(start for start, _, _ in entries),
                                   max(o for _, _, sites in entries for _, o, _ in sites) + 4)
        for start, function, sites in entries:
            own = [instruction for instruction in instructions if instruction[3] >= start]
            for index, offset, target in sites:
                site = instructions_to(own, offset)
                if target in LOOKUPS or MODULE_FUNCTION.match(target):
                    found = None
                    if site and site[-1][0].startswith(("call", "jmp")):
                        found = looked_up("dlsym" if MODULE_FUNCTION.match(target) else target, site[:-1], elf)
                        if found is not None and found[0] in LOOKUPS and target not in C_LOOKUPS:
                            found = None
                    elif target in C_LOOKUPS:
                        found = (target, " of a name the object does not show")  # its address taken
                    functions[function][index] = found if found is not None else (target, None)
                    continue
                suffix = ""
                if site and site[-1][0].startswith(("call", "jmp")):
                    suffix = classify(target, site[:-1], elf)
                functions[function][index] = (target, suffix)
    return functions, from_data


def instructions_to(instructions, offset):
    """The instructions up to and including the one that holds the relocation at offset."""
    for i, instruction in enumerate(instructions):
        relocation = instruction[2]
        if relocation is not None and relocation[3] == offset:
            return instructions[:i + 1]
    return None


def undefined_symbols(objects):
    """{object: set of undefined symbols, with the held-folder path accessors it defines inline}, one nm
    for all."""
    found = {path: set() for path in objects}
    chunk = 200
    for start in range(0, len(objects), chunk):
        part = objects[start:start + chunk]
        output = subprocess.run(["nm", "-A", *part], capture_output=True, text=True, errors="replace")
        if output.returncode != 0:
            raise RuntimeError(f"nm: {output.stderr.strip()}")
        for line in output.stdout.split("\n"):
            match = re.match(r"^(.*?):(?:[0-9a-f]+)?\s+([UWw]) (\S+)$", line)
            if match and match.group(1) in found and (match.group(2) == "U" or HELD_PATH_SYMBOL.match(match.group(3))):
                found[match.group(1)].add(match.group(3))
    return found


def demangle(names):
    names = sorted(set(names))
    if not names:
        return {}
    output = subprocess.run(["c++filt"], input="\n".join(names) + "\n", capture_output=True, text=True,
                            errors="replace")
    if output.returncode != 0:
        raise RuntimeError(f"c++filt: {output.stderr.strip()}")
    return dict(zip(names, output.stdout.split("\n")))


def writers_reached(function, functions, demangled, seen):
    """The writers a library function defined in the object reaches, through the library functions it calls."""
    reached = []
    for target, suffix in functions.get(function, []):
        label = writer_label(target, demangled)
        if label is not None:
            if suffix is not None:
                reached.append(label + suffix)
        elif target in ON_DESCRIPTOR:
            reached.append(target + " of a descriptor opened by path")
        elif target in functions and LIBRARY.match(target) and target not in seen:
            seen.add(target)
            reached.extend(writers_reached(target, functions, demangled, seen))
    return reached


def findings_in(name, functions, from_data, demangled):
    """{(object, call, function): how many calls} for every writer this object's own functions reach."""
    found = {}
    for function, calls in functions.items():
        if LIBRARY.match(function) or HELD_PATH.match(demangled.get(function, function)):
            continue
        shown = show(demangled.get(function, function))
        own = name == GUARDED_SOURCE and shown.startswith(GUARDED_OWN)
        reached = writers_reached(function, functions, demangled, {function})
        opens_by_path = any(PATH_OPENS.match(label) for label in reached)
        for label in reached:
            if label.endswith(" of a descriptor opened by path") and not opens_by_path:
                continue
            if own and label.split(" ")[0].endswith(("at", "at64", "renameat2", "zr::OpenPlainFile")) and \
                    " at the " not in label:
                continue
            found[(name, label, shown)] = found.get((name, label, shown), 0) + 1
    for symbol in from_data:
        label = writer_label(symbol, demangled)
        if label is not None:
            found[(name, label, "(data)")] = found.get((name, label, "(data)"), 0) + 1
    return found


# The standard library's long spellings, as a reader writes them.
SHORTER = [
    ("std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"),
    ("std::__cxx11::basic_string<char16_t, std::char_traits<char16_t>, std::allocator<char16_t> >",
     "std::u16string"),
    ("std::__cxx11::basic_string<wchar_t, std::char_traits<wchar_t>, std::allocator<wchar_t> >", "std::wstring"),
    ("std::basic_string_view<char, std::char_traits<char> >", "std::string_view"),
    ("std::basic_string_view<char16_t, std::char_traits<char16_t> >", "std::u16string_view"),
    ("std::basic_string_view<wchar_t, std::char_traits<wchar_t> >", "std::wstring_view"),
    ("std::filesystem::__cxx11::path", "std::filesystem::path"),
]


def show(name):
    for long, short in SHORTER:
        name = name.replace(long, short)
    return name


COUNTED = re.compile(r"^(.*) \((\d+) calls?\)$")


def read_allow_list(path):
    """Lines "object | call | function | reason"; '#' starts a comment line. A call written
    "call (N calls)" allows exactly N calls of it in the function; without a count, any number."""
    allowed = []
    problems = []
    with open(path, encoding="utf-8") as handle:
        for number, raw in enumerate(handle, 1):
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [field.strip() for field in line.split(" | ", 3)]
            if len(fields) < 4 or not all(fields):
                problems.append(f"{path}:{number}: wants 'object | call | function | reason'")
                continue
            counted = COUNTED.match(fields[1])
            count = int(counted.group(2)) if counted else None
            if counted:
                fields[1] = counted.group(1)
            allowed.append({"key": tuple(fields[:3]), "count": count, "reason": fields[3], "line": number,
                            "used": False})
    return allowed, problems


def print_inventory(entries):
    """Every by-path call let through, as "object | call | function | reason", then how many lines
    each reason covers."""
    print("inventory: every by-path call let through, as object, call, function and reason:")
    by_reason = {}
    for entry in sorted(entries, key=lambda e: e["key"]):
        call = entry["key"][1] + (f" ({entry['count']} call{'s' if entry['count'] != 1 else ''})"
                                  if entry["count"] is not None else "")
        print(" | ".join((entry["key"][0], call, entry["key"][2], entry["reason"])))
        by_reason[entry["reason"]] = by_reason.get(entry["reason"], 0) + 1
    print(f"inventory: {len(entries)} calls let through, by reason:")
    for reason, count in sorted(by_reason.items(), key=lambda item: (-item[1], item[0])):
        print(f"{count:4} {reason}")


def object_sources(compile_commands):
    """{object path: source path} from the build's compile commands."""
    with open(compile_commands, encoding="utf-8") as handle:
        entries = json.load(handle)
    sources = {}
    for entry in entries:
        directory = entry.get("directory", ".")
        output = entry.get("output")
        if output is None:
            words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
            if "-o" not in words:
                continue
            output = words[words.index("-o") + 1]
        source = os.path.join(directory, entry["file"])
        sources[os.path.normpath(os.path.join(directory, output))] = os.path.normpath(source)
    return sources


def within(relative, folders):
    """Whether a source lies in one of `folders` (top folders of the tree; None: any)."""
    return folders is None or relative.split("/")[0] in folders


def is_product(relative):
    parts = relative.split("/")
    return parts[0] in PRODUCT_FOLDERS and not NOT_PRODUCT & set(parts[:-1])


def named_objects(options, root, problems, keep=lambda relative: True):
    """{object: name} of the objects named on the command line and in the build's list: each by its
    source relative to `root` where the compile commands know it (only those `keep` takes), or else by
    its own path. An object not built, or older than its source, adds to `problems`."""
    objects = [os.path.normpath(os.path.abspath(o)) for o in options["objects"]]
    if options["list"]:
        with open(options["list"], encoding="utf-8") as handle:
            objects += [os.path.normpath(line.strip()) for line in handle if line.strip()]
    sources = object_sources(options["compile-commands"]) if options["compile-commands"] else {}
    names = {}
    for path in dict.fromkeys(objects):
        source = sources.get(path)
        if source is None:
            names[path] = os.path.relpath(path, root) if path.startswith(root + os.sep) else path
            continue
        relative = os.path.relpath(source, root).replace(os.sep, "/")
        if not is_product(relative) or not keep(relative):
            continue
        names[path] = relative
        if not os.path.exists(path):
            problems.append(f"{path}: not built (the check reads the build: build first)")
        elif os.path.exists(source) and os.path.getmtime(source) > os.path.getmtime(path):
            problems.append(f"{path}: older than {relative} (the check reads the build: build first)")
    return names


def allow_list_problems(findings, allowed, allow_path, unlisted):
    """What the list says of `findings` ({(object, call, function): calls}): each one no line allows
    (`unlisted(finding, " (N calls)" or "")` words it), each count other than its line's, and each
    line that allows nothing any more. Marks the lines used."""
    problems = []
    for finding, count in sorted(findings.items()):
        entry = next((a for a in allowed if a["key"] == finding), None)
        if entry is not None:
            entry["used"] = True
            if entry["count"] is None or entry["count"] == count:
                continue
            problems.append(f"{finding[0]}: {count} calls of {finding[1]} in {finding[2]}, where "
                            f"{allow_path}:{entry['line']} allows {entry['count']}")
            continue
        problems.append(unlisted(finding, f" ({count} calls)" if count > 1 else ""))
    for entry in allowed:
        if not entry["used"]:
            problems.append(f"{allow_path}:{entry['line']}: allows nothing any more: {' | '.join(entry['key'])}")
    return problems


def parse_arguments(argv):
    options = {"allow": os.path.join(os.path.dirname(os.path.abspath(__file__)), "host_path_writes_allowed.txt"),
               "root": os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")),
               "compile-commands": None, "list": None, "objects": [], "inventory": False, "only": None}
    rest = list(argv)
    while rest:
        arg = rest.pop(0)
        if arg == "--inventory":
            options["inventory"] = True
        elif arg == "--only":
            if not rest:
                raise ValueError(f"{arg} wants a value")
            options["only"] = tuple(folder for folder in rest.pop(0).split(",") if folder)
        elif arg.startswith("--") and arg[2:] in ("allow", "root", "compile-commands", "list"):
            if not rest:
                raise ValueError(f"{arg} wants a value")
            options[arg[2:]] = rest.pop(0)
        elif arg.startswith("-"):
            raise ValueError(f"unknown option {arg}")
        else:
            options["objects"].append(arg)
    if not options["objects"] and not options["list"]:
        raise ValueError("wants objects to read (--list FILE or OBJECT ...)")
    return options


def main(argv):
    if "--help" in argv or "-h" in argv:
        print(__doc__.strip())
        return 0
    try:
        options = parse_arguments(argv)
    except ValueError as error:
        print(f"host_path_writes.py: {error} (see --help)", file=sys.stderr)
        return 2
    problems = []
    root = os.path.abspath(options["root"])
    names = named_objects(options, root, problems, keep=lambda relative: within(relative, options["only"]))
    if options["list"] and within(GUARDED_SOURCE, options["only"]) and GUARDED_SOURCE not in names.values():
        # The build's list without the guarded module reads nothing of what the module may do.
        problems.append(f"{options['list']}: names no object of {GUARDED_SOURCE} (the guarded module moved?)")
    allowed, list_problems = read_allow_list(options["allow"])
    allowed = [entry for entry in allowed if within(entry["key"][0], options["only"])]
    problems += list_problems
    present = [path for path in names if os.path.exists(path)]
    undefined = undefined_symbols(present)
    demangled = demangle(symbol for symbols in undefined.values() for symbol in symbols
                         if symbol not in C_WRITERS and symbol.startswith("_Z"))
    guarded = {path for path in present if names[path] == GUARDED_SOURCE}
    candidates = [path for path in present
                  if path in guarded or any(might_be_writer(s, demangled) for s in undefined[path])]
    # A few objects are read in threads (their time is objdump's); many in processes, whose parsing
    # would otherwise share one interpreter.
    pool_kind = (concurrent.futures.ProcessPoolExecutor if len(candidates) > 16
                 else concurrent.futures.ThreadPoolExecutor)
    with pool_kind(max_workers=min(8, os.cpu_count() or 1)) as pool:
        read = dict(zip(candidates, pool.map(read_object, candidates)))
    wanted = set()
    for functions, from_data in read.values():
        for function, calls in functions.items():
            wanted.add(function)
            wanted.update(target for target, _ in calls)
        wanted |= from_data
    demangled.update(demangle(name for name in wanted if name.startswith("_Z") and name not in demangled))
    findings = {}
    for path, (functions, from_data) in read.items():
        findings.update(findings_in(names[path], functions, from_data, demangled))
    problems += allow_list_problems(
        findings, allowed, options["allow"],
        lambda finding, calls: f"{finding[0]}: {finding[1]} in {finding[2]}{calls}\n"
        f"    allow-list form: {finding[0]} | {finding[1]} | {finding[2]} | "
        "<why no other user can make or swap a folder on this path>")
    for problem in problems:
        print(problem)
    if options["inventory"]:
        print_inventory([entry for entry in allowed if entry["used"]])
    print(f"host path check: {len(names)} objects, {len(candidates)} read, {len(findings)} calls, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
