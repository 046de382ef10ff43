// The trust rule's reader of the groups' shadow entries (/etc/gshadow) over any bytes, against the
// C library's own reading of the same file (fgetsgent_r on the file itself, with a buffer no line
// outgrows), asked about every group the file names and one it does not:
//   - a file that holds a NUL byte or a backslash at a line's end (the shadow tools read those
//     lines otherwise than the C library) is not judged: the rule says so and names no member;
//   - else the members the rule hands back are every member of those entries, in the file's order;
//     a password that lets anybody in (anything but empty, "x", or one that begins with "!" or "*")
//     makes the rule answer that the group can be joined with it; else the first administrator the
//     run does not trust, or cannot look up, is named; else the rule answers nothing.
#include <gshadow.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/trust/trust_lists.h"
#include "platform/trust/trust_rule.h"

namespace {

struct Entry {
  std::string name;
  std::string password;
  bool has_password = false;
  std::vector<std::string> administrators;
  std::vector<std::string> members;
};

std::vector<std::string> Names(char** list) {
  std::vector<std::string> names;
  for (; list != nullptr && *list != nullptr; ++list)
    names.emplace_back(*list);
  return names;
}

// The entries as the C library reads the file at `path`.
std::vector<Entry> LibraryEntries(const std::string& path, size_t size) {
  FILE* file = std::fopen(path.c_str(), "re");
  if (file == nullptr) {
    std::perror("shadow groups fuzz: fopen");
    std::abort();
  }
  std::vector<char> buffer(10 * size + 4096);  // room for any line and a pointer for each of its names
  std::vector<Entry> entries;
  for (;;) {
    struct sgrp entry {};
    struct sgrp* found = nullptr;
    const int result = fgetsgent_r(file, &entry, buffer.data(), buffer.size(), &found);
    if (result == ERANGE) {  // the line is read again, whole this time
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (result != 0 || found == nullptr) {
      if (result != ENOENT && result != 0) {
        std::fprintf(stderr, "the C library could not read the file: %s\n", std::strerror(result));
        std::abort();
      }
      break;
    }
    Entry read;
    read.name = found->sg_namp != nullptr ? found->sg_namp : "";
    read.has_password = found->sg_passwd != nullptr;
    read.password = read.has_password ? found->sg_passwd : "";
    read.administrators = Names(found->sg_adm);
    read.members = Names(found->sg_mem);
    entries.push_back(std::move(read));
  }
  std::fclose(file);
  return entries;
}

bool LetsAnybodyIn(const Entry& entry) {
  return entry.has_password && !entry.password.empty() && entry.password[0] != '!' &&
         entry.password[0] != '*' && entry.password != "x";
}

void Fail(const std::string& what, const std::string& answer) {
  std::fprintf(stderr, "%s; the rule answered \"%s\"\n", what.c_str(), answer.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = [] {
    char name[] = "/tmp/zr-fuzz-gshadow-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0)
      std::abort();
    close(fd);
    return std::string(name);
  }();
  static const struct Remover {
    ~Remover() { unlink(path.c_str()); }
  } remover;
  (void)remover;
  const std::string text(reinterpret_cast<const char*>(data), size);
  FILE* out = std::fopen(path.c_str(), "we");
  if (out == nullptr || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
    std::abort();

  const std::string label = "group 1";
  const std::vector<Entry> entries = LibraryEntries(path, size);
  std::vector<std::string> names = {"zr-fuzz-named-by-no-entry"};
  for (const Entry& entry : entries) {
    if (std::find(names.begin(), names.end(), entry.name) == names.end())
      names.push_back(entry.name);
  }
  std::vector<std::string> members;
  const std::string answer = zr::OthersLetInByShadow(label, names, &members, path.c_str());

  const bool read_apart = text.find('\0') != std::string::npos || text.find("\\\n") != std::string::npos ||
                          text.find("\\\r\n") != std::string::npos;
  if (read_apart) {
    if (answer.find("holds lines its readers read apart") == std::string::npos || !members.empty())
      Fail("a file the shadow tools read otherwise was judged", answer);
    return 0;
  }
  std::vector<std::string> expected_members;
  std::vector<std::string> administrators;
  bool password = false;
  for (const Entry& entry : entries) {
    password = password || LetsAnybodyIn(entry);
    administrators.insert(administrators.end(), entry.administrators.begin(), entry.administrators.end());
    expected_members.insert(expected_members.end(), entry.members.begin(), entry.members.end());
  }
  if (members != expected_members)
    Fail("the members differ from the C library's reading", answer);
  if (password) {
    if (answer != label + " can be joined with its password")
      Fail("a password that lets anybody in was missed", answer);
    return 0;
  }
  for (const std::string& name : administrators) {
    passwd account{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwnam_r(name.c_str(), &account, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) {
      if (answer != label + " is run by " + name + ", who cannot be looked up")
        Fail("the administrator " + name + ", who cannot be looked up, was not named", answer);
      return 0;
    }
    if (!zr::RunTrustsUser(found->pw_uid)) {
      if (answer.rfind(label + " is run by ", 0) != 0 ||
          answer.find("(uid " + std::to_string(found->pw_uid) + ")") == std::string::npos)
        Fail("the administrator " + name + " was not named", answer);
      return 0;
    }
  }
  if (!answer.empty())
    Fail("nobody else is let in", answer);
  return 0;
}
