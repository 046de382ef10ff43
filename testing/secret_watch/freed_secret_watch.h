// Finds secrets left behind in freed memory. A test program that links this replaces the global
// operator new and delete: while a thread watches, every block that thread frees through operator
// delete (std::string, std::vector, streams ...) is searched for the watched byte patterns before
// it goes back to the heap. A pattern found there means a secret was freed without being wiped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zr::testing {

// Watches the calling thread for `secrets` (each at least 8 bytes) until the object goes.
class FreedSecretWatch {
 public:
  explicit FreedSecretWatch(const std::vector<std::string>& secrets);
  ~FreedSecretWatch();
  FreedSecretWatch(const FreedSecretWatch&) = delete;
  FreedSecretWatch& operator=(const FreedSecretWatch&) = delete;

  // The watched secrets found in freed blocks so far, by their index in the list given.
  std::vector<size_t> Found() const;
};

}  // namespace zr::testing
