// Owner-only folders for the Unix sockets the transports listen on (windows, USB, pipes, services).
//
// A socket's folder is the only guard on who may connect, so it is made with mode 0700 and
// refused when it is a link, belongs to someone else or is open to others. Each side of a
// connection also checks its peer's credentials.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/base/export.h"
#include "platform/trust/trust_rule.h"  // the rule the runtime folders judge the folders above theirs by

namespace zr {

// `folder` made with mode 0700, or found as a real folder owned by this user with no rights for
// others; empty when it is neither, with a debugger line that names the folder and who holds it.
// Its parent must exist.
ZR_VISIBLE std::filesystem::path OwnerOnlyFolder(const std::filesystem::path& folder);

// The owner-only folder "<prefix>-<uid>" in the user's runtime folder: $XDG_RUNTIME_DIR, else
// /run/user/<uid>, each only when it is a real folder of the user's own with no rights for others,
// in folders no other user can change (taken by its canonical path; one refused is named in a
// debugger line); else "~/.zr-runtime" (the home from the user
// database), which no other user can make first. Never in a folder others may write, as /tmp.
// The runtime folder is chosen once per process (for each value of the variable and each user),
// so that all of a process's sockets stay in one folder. Empty when it cannot be had (see
// OwnerOnlyFolder).
ZR_VISIBLE std::filesystem::path RuntimeSocketFolder(std::string_view prefix);

// Why RuntimeSocketFolder(prefix) is empty: ERROR_PATH_NOT_FOUND when the user has no runtime
// folder, ERROR_ACCESS_DENIED when "<prefix>-<uid>" there is refused (another user's, a link, open
// to others); ERROR_SUCCESS when it can be had.
ZR_VISIBLE uint32_t RuntimeSocketFolderError(std::string_view prefix);

// Where a socket named `name` in `folder` goes: there when the path fits sun_path; otherwise, for
// a runtime folder too long for an address (a long $XDG_RUNTIME_DIR or home), the same file named
// through a descriptor this process holds on the folder ("/proc/self/fd/<n>/<name>", the name
// hashed when even that is too long), so that every process of the user finds it in the same
// folder and no short folder elsewhere is needed. Empty when `folder` is empty or not this user's
// owner-only folder.
ZR_VISIBLE std::string FittingSocketPath(const std::filesystem::path& folder, std::string_view name);

// Fills `address` for the socket file `path`; returns the length to pass to bind or connect, 0
// when the path is empty or does not fit sun_path.
ZR_VISIBLE socklen_t FillSocketAddress(std::string_view path, sockaddr_un* address);

// Whether the peer of a connected socket runs as this user or as root.
bool SocketPeerIsTrusted(int fd);

}  // namespace zr
