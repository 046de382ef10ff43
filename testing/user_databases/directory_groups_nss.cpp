// A directory service's stand-in for the C library's name service: it answers a group looked up by
// number or by name from /etc/zr-directory-groups (lines as /etc/group has them) and lists none, as
// a directory that does not enumerate its groups answers. A test's child, in a mount namespace of its
// own, mounts it over the module of a source the machine does not use and names that source in its
// nsswitch.conf. Test infrastructure only; never installed.
#include <grp.h>
#include <nss.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kGroups[] = "/etc/zr-directory-groups";

// The line of kGroups whose group `matches`, copied into `result` and `buffer`.
template <typename Matches>
nss_status FindGroup(Matches matches, struct group* result, char* buffer, size_t length, int* error) {
  FILE* groups = std::fopen(kGroups, "re");
  if (groups == nullptr) {
    *error = ENOENT;
    return NSS_STATUS_UNAVAIL;
  }
  char line[4096];
  nss_status status = NSS_STATUS_NOTFOUND;
  while (status == NSS_STATUS_NOTFOUND && std::fgets(line, sizeof line, groups) != nullptr) {
    std::string text(line);
    if (!text.empty() && text.back() == '\n')
      text.pop_back();
    std::vector<std::string> fields;
    for (size_t at = 0;;) {
      const size_t colon = text.find(':', at);
      fields.push_back(text.substr(at, colon == std::string::npos ? std::string::npos : colon - at));
      if (colon == std::string::npos)
        break;
      at = colon + 1;
    }
    if (fields.size() != 4)
      continue;
    const gid_t gid = static_cast<gid_t>(std::strtoul(fields[2].c_str(), nullptr, 10));
    if (!matches(fields[0], gid))
      continue;
    std::vector<std::string> members;
    for (size_t at = 0; !fields[3].empty();) {
      const size_t comma = fields[3].find(',', at);
      members.push_back(fields[3].substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos)
        break;
      at = comma + 1;
    }
    // The member pointers first, aligned, then the strings.
    size_t need = (members.size() + 1) * sizeof(char*) + alignof(char*);
    need += fields[0].size() + 1 + fields[1].size() + 1;
    for (const std::string& member : members)
      need += member.size() + 1;
    if (need > length) {
      *error = ERANGE;
      status = NSS_STATUS_TRYAGAIN;
      break;
    }
    const size_t skip =
        (alignof(char*) - reinterpret_cast<uintptr_t>(buffer) % alignof(char*)) % alignof(char*);
    char** pointers = reinterpret_cast<char**>(buffer + skip);
    char* strings = reinterpret_cast<char*>(pointers + members.size() + 1);
    const auto keep = [&strings](const std::string& value) {
      char* kept = strings;
      std::memcpy(kept, value.c_str(), value.size() + 1);
      strings += value.size() + 1;
      return kept;
    };
    result->gr_name = keep(fields[0]);
    result->gr_passwd = keep(fields[1]);
    result->gr_gid = gid;
    for (size_t i = 0; i < members.size(); ++i)
      pointers[i] = keep(members[i]);
    pointers[members.size()] = nullptr;
    result->gr_mem = pointers;
    status = NSS_STATUS_SUCCESS;
  }
  std::fclose(groups);
  if (status == NSS_STATUS_NOTFOUND)
    *error = ENOENT;
  return status;
}

}  // namespace

extern "C" {

// The source's name is the one of the module it is mounted over.
__attribute__((visibility("default"))) nss_status _nss_hesiod_getgrgid_r(gid_t gid, struct group* result,
                                                                         char* buffer, size_t length,
                                                                         int* error) {
  return FindGroup([gid](const std::string&, gid_t found) { return found == gid; }, result, buffer, length,
                   error);
}

__attribute__((visibility("default"))) nss_status _nss_hesiod_getgrnam_r(const char* name,
                                                                         struct group* result, char* buffer,
                                                                         size_t length, int* error) {
  return FindGroup([name](const std::string& found, gid_t) { return found == name; }, result, buffer, length,
                   error);
}

// Lists nothing.
__attribute__((visibility("default"))) nss_status _nss_hesiod_setgrent() {
  return NSS_STATUS_UNAVAIL;
}
__attribute__((visibility("default"))) nss_status _nss_hesiod_endgrent() {
  return NSS_STATUS_SUCCESS;
}
__attribute__((visibility("default"))) nss_status _nss_hesiod_getgrent_r(struct group*, char*, size_t,
                                                                         int* error) {
  *error = ENOENT;
  return NSS_STATUS_UNAVAIL;
}

}  // extern "C"
