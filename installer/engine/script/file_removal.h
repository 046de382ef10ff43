// Whether a file a package or its caller names may be deleted by the run.
#pragma once

#include <cstdint>
#include <string_view>

namespace zr::installer::engine {

// ERROR_SUCCESS when the folder that holds `path` is one nobody but the users the run trusts could
// change (or there is no such folder); ERROR_ACCESS_DENIED otherwise. In another user's folder a
// name the run is asked to delete may be theirs, so it stays, now and at the restart.
uint32_t FolderRefusedForRemoval(std::u16string_view path);

}  // namespace zr::installer::engine
