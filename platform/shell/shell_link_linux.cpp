#include "platform/shell/shell_link.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <iterator>
#include <mutex>

#include "platform/base/win_error.h"
#include "platform/file/guarded_folder.h"
#include "platform/file/held_replacement.h"
#include "platform/file/regular_file.h"
#include "platform/machine/windows_path.h"
#include "platform/text/text.h"

namespace zr {
namespace {

constexpr char kHeader[] = "ZRLINK 1";
constexpr size_t kMaxLinkSize = 64 * 1024;

uint32_t ParseShellLink(const std::string& text, ShellLink* link);

struct Notices {
  std::mutex mutex;
  std::vector<std::pair<uint32_t, std::u16string>> list;
};

Notices& AllNotices() {
  static Notices* notices = new Notices;  // never destroyed
  return *notices;
}

bool HasLineBreak(std::u16string_view text) {
  return text.find_first_of(u"\r\n") != std::u16string_view::npos;
}

}  // namespace

uint32_t SaveShellLink(std::u16string_view link_path, const ShellLink& link) {
  for (const auto* field :
       {&link.target, &link.arguments, &link.description, &link.icon_location, &link.working_folder}) {
    if (HasLineBreak(*field))
      return ERROR_INVALID_DATA;
  }
  // The folder is reached without passing a link and the file is written beside its name and
  // renamed over it through the folder's descriptor: a link at the name is replaced, never written
  // through, and a folder swapped for a link receives nothing where the link leads.
  GuardedFolder folder;
  GuardedFolder::Entry entry;
  if (const uint32_t error = GuardedFolder::OpenParent(link_path, &folder, &entry); error != ERROR_SUCCESS)
    return error;
  std::string text = std::string(kHeader) + "\r\n";
  auto line = [&text](const char* name, std::u16string_view value) {
    text += std::string(name) + "=" + Utf16ToUtf8(value) + "\r\n";
  };
  line("Target", link.target);
  line("Arguments", link.arguments);
  line("Description", link.description);
  line("IconLocation", link.icon_location);
  line("IconIndex", Utf8ToUtf16(std::to_string(link.icon_index)));
  line("WorkingDirectory", link.working_folder);
  return WriteFileIn(folder, entry.name, text, 0644);
}

uint32_t LoadShellLink(std::u16string_view link_path, ShellLink* link) {
  const std::filesystem::path host = MapWindowsPath(link_path);
  if (host.empty())
    return ERROR_FILE_NOT_FOUND;
  // As the held form answers: a link out of the machine root, a pipe or a folder is no shortcut.
  std::string text;
  const int error = ReadRegularFile(host, kMaxLinkSize, &text);
  if (error == EFBIG)
    return ERROR_BAD_FORMAT;
  return error != 0 ? ERROR_FILE_NOT_FOUND : ParseShellLink(text, link);
}

uint32_t LoadShellLinkIn(const GuardedFolder& folder, std::string_view name, ShellLink* link) {
  int fd = -1;
  if (const uint32_t error = folder.OpenFile(name, O_RDONLY, &fd); error != ERROR_SUCCESS)
    return error == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : error;
  std::string text;
  char buffer[4096];
  bool too_big = false;
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxLinkSize) {
      too_big = true;
      break;
    }
  }
  close(fd);
  return too_big ? ERROR_BAD_FORMAT : ParseShellLink(text, link);
}

namespace {

// A number as the writer writes it; anything else (also one past the 32 bits a shortcut keeps,
// which atoi would leave undefined) is 0, the program's first icon.
int32_t IconIndexOf(std::string_view text) {
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

uint32_t ParseShellLink(const std::string& text, ShellLink* link) {
  // A CR ends a line as a LF does (the writer ends each with both), so that no value read holds a
  // line break: one would end its field early when the shortcut is written again.
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find_first_of("\r\n", at), text.size());
    lines.push_back(text.substr(at, end - at));
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  if (lines.empty() || lines.front().rfind(kHeader, 0) != 0)
    return ERROR_BAD_FORMAT;
  *link = ShellLink();
  for (const std::string& line : lines) {
    const size_t equals = line.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = line.substr(0, equals);
    const std::u16string value = Utf8ToUtf16(std::string_view(line).substr(equals + 1));
    if (name == "Target")
      link->target = value;
    if (name == "Arguments")
      link->arguments = value;
    if (name == "Description")
      link->description = value;
    if (name == "IconLocation")
      link->icon_location = value;
    if (name == "IconIndex")
      link->icon_index = IconIndexOf(std::string_view(line).substr(equals + 1));
    if (name == "WorkingDirectory")
      link->working_folder = value;
  }
  return ERROR_SUCCESS;
}

}  // namespace

void NotifyShellChange(uint32_t event, std::u16string_view path) {
  Notices& notices = AllNotices();
  std::lock_guard lock(notices.mutex);
  notices.list.emplace_back(event, std::u16string(path));
}

std::vector<std::pair<uint32_t, std::u16string>> ShellChangeNotices() {
  Notices& notices = AllNotices();
  std::lock_guard lock(notices.mutex);
  return notices.list;
}

}  // namespace zr
