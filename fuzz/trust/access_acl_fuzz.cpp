// The trust rule's reader of a file's access ACL over any bytes of the attribute
// ("system.posix_acl_access"), against the ACL library's own reading of the same bytes: the library
// reads the attribute through fgetxattr, which this program answers itself for one descriptor of
// its own with the input (every other call goes on to the C library).
//   - where the library reads the bytes, the rule reads them too, to the same entries: tag, the
//     read, write and run rights, and the user or group of a named entry;
//   - where the library refuses them, the rule refuses them as well, or holds an entry of a kind it
//     does not know, which refuses the file whatever else it says;
//   - an empty attribute the library takes for none (it goes by the mode); the rule refuses it, as
//     no file system that keeps ACLs hands one out.
#include <acl/libacl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "platform/trust/trust_lists.h"

namespace {

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The descriptor whose ACL is the input, and the input.
int answered_fd = -1;
const uint8_t* answer_data = nullptr;
size_t answer_size = 0;

using Entry = std::tuple<uint16_t, uint16_t, uint32_t>;  // tag, rights (rwx), id of a named entry

std::vector<Entry> LibraryEntries(acl_t acl) {
  std::vector<Entry> entries;
  acl_entry_t entry;
  for (int which = ACL_FIRST_ENTRY; acl_get_entry(acl, which, &entry) == 1; which = ACL_NEXT_ENTRY) {
    acl_tag_t tag;
    acl_permset_t rights;
    if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &rights) != 0)
      std::abort();
    uint16_t bits = 0;
    if (acl_get_perm(rights, ACL_READ) == 1)
      bits |= 4;
    if (acl_get_perm(rights, ACL_WRITE) == 1)
      bits |= 2;
    if (acl_get_perm(rights, ACL_EXECUTE) == 1)
      bits |= 1;
    uint32_t id = 0;
    if (tag == ACL_USER || tag == ACL_GROUP) {
      void* qualifier = acl_get_qualifier(entry);
      if (qualifier == nullptr)
        std::abort();
      id = *static_cast<const uint32_t*>(qualifier);
      acl_free(qualifier);
    }
    entries.emplace_back(static_cast<uint16_t>(tag), bits, id);
  }
  return entries;
}

void Fail(const char* what) {
  std::fprintf(stderr, "%s\n", what);
  std::abort();
}

}  // namespace

// The library's way to the attribute: answered here for the descriptor of the input alone.
extern "C" __attribute__((visibility("default"))) ssize_t fgetxattr(int fd, const char* name, void* value,
                                                                    size_t size) noexcept {
  using Real = ssize_t (*)(int, const char*, void*, size_t);
  static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "fgetxattr"));
  if (fd != answered_fd || answered_fd < 0)
    return real(fd, name, value, size);
  if (std::strcmp(name, kAccessAcl) != 0) {
    errno = ENODATA;
    return -1;
  }
  if (size == 0)
    return static_cast<ssize_t>(answer_size);
  if (size < answer_size) {
    errno = ERANGE;
    return -1;
  }
  if (answer_size > 0)
    std::memcpy(value, answer_data, answer_size);
  return static_cast<ssize_t>(answer_size);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (answered_fd < 0)
    answered_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (answered_fd < 0 || size == 0)
    return 0;
  answer_data = data;
  answer_size = size;
  const zr::AccessAcl rule =
      zr::AclFrom(std::vector<unsigned char>(data, data + size), static_cast<ssize_t>(size));
  acl_t acl = acl_get_fd(answered_fd);
  answer_data = nullptr;
  answer_size = 0;

  if (acl == nullptr) {
    const bool unknown_kind =
        std::any_of(rule.entries.begin(), rule.entries.end(), [](const zr::AclEntry& e) {
          return e.tag != ACL_USER_OBJ && e.tag != ACL_USER && e.tag != ACL_GROUP_OBJ && e.tag != ACL_GROUP &&
                 e.tag != ACL_MASK && e.tag != ACL_OTHER;
        });
    if (rule.read && !unknown_kind)
      Fail("the rule read an access ACL the ACL library refuses");
    return 0;
  }
  std::vector<Entry> by_library = LibraryEntries(acl);
  acl_free(acl);
  if (!rule.read)
    Fail("the rule refused an access ACL the ACL library reads");
  std::vector<Entry> by_rule;
  for (const zr::AclEntry& entry : rule.entries) {
    const bool named = entry.tag == ACL_USER || entry.tag == ACL_GROUP;
    by_rule.emplace_back(entry.tag, static_cast<uint16_t>(entry.rights & 7), named ? entry.id : 0);
  }
  std::sort(by_library.begin(), by_library.end());
  std::sort(by_rule.begin(), by_rule.end());
  if (by_library != by_rule)
    Fail("the rule reads other entries than the ACL library");
  return 0;
}
