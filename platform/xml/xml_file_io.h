// Whole-file reading and replacing for the XML engine.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace zr::xml::internal {

enum class ReadResult { kRead, kMissing, kUnreadable };

// Opens a regular file for reading; the descriptor (closed by the caller) in *fd on kRead, and its
// size in *size.
ReadResult OpenForReading(const std::filesystem::path& file, int* fd, size_t* size);

// Reads the whole file into `bytes`.
ReadResult ReadWholeFile(const std::filesystem::path& file, std::string* bytes);

// Replaces `file` with `bytes`: a new file beside it (never following a link), flushed to the disk,
// then renamed over the target, and the folder flushed; the target keeps its permissions. A target
// without any write permission is left alone. Returns false, with a reason, when nothing changed.
bool ReplaceWholeFile(const std::filesystem::path& file, std::string_view bytes, std::string* reason);

}  // namespace zr::xml::internal
