/*
 * Replaces the global operator new and delete with malloc and free, and has the delete forms here
 * scan a block before releasing it. The constructor loads the patterns into thread-local storage
 * and then turns the scan on; Search marks the patterns it meets, and Found turns the marks into
 * indexes. That storage belongs to the thread, not the object, so a thread can hold one watch at a
 * time, and must itself query and destroy it.
 */
#include "testing/secret_watch/freed_secret_watch.h"

#include <malloc.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zr::testing {
namespace {

constexpr size_t kMaxSecrets = 8;
constexpr size_t kMaxSecretSize = 128;

// Fixed storage: the search runs inside operator delete and must not allocate.
struct Watched {
  std::array<char, kMaxSecretSize> bytes{};
  size_t size = 0;
  bool found = false;
};

thread_local bool t_watching = false;
thread_local std::array<Watched, kMaxSecrets> t_secrets;
thread_local size_t t_count = 0;

void Search(const void* block) {
  if (!t_watching || block == nullptr)
    return;
  // The heap's own size for the block, which may exceed the size requested, so bytes past a
  // string's current end are searched too.
  const size_t size = malloc_usable_size(const_cast<void*>(block));
  for (size_t i = 0; i < t_count; ++i) {
    Watched& secret = t_secrets[i];
    if (!secret.found && memmem(block, size, secret.bytes.data(), secret.size) != nullptr)
      secret.found = true;
  }
}

}  // namespace

FreedSecretWatch::FreedSecretWatch(const std::vector<std::string>& secrets) {
  t_count = 0;
  for (const std::string& secret : secrets) {
    if (t_count == kMaxSecrets || secret.size() < 8 || secret.size() > kMaxSecretSize)
      std::abort();  // a mistake in the test itself
    // Searched from its second byte on: emptying a string writes the terminator over the first
    // byte and leaves the rest where it was.
    Watched& watched = t_secrets[t_count++];
    // An 8-byte secret is kept as its last 7 bytes, so those 7 alone count as a find.
    std::memcpy(watched.bytes.data(), secret.data() + 1, secret.size() - 1);
    watched.size = secret.size() - 1;
    watched.found = false;
  }
  t_watching = true;
}

FreedSecretWatch::~FreedSecretWatch() {
  t_watching = false;
  t_count = 0;
}

std::vector<size_t> FreedSecretWatch::Found() const {
  const bool was = t_watching;
  t_watching = false;  // the list below allocates
  std::vector<size_t> found;
  for (size_t i = 0; i < t_count; ++i) {
    if (t_secrets[i].found)
      found.push_back(i);
  }
  // Restores the earlier state, so a call midway does not end the watch.
  t_watching = was;
  return found;
}

}  // namespace zr::testing

void* operator new(size_t size) {
  // malloc(0) may return null, which would look like exhausted memory here.
  if (void* block = std::malloc(size == 0 ? 1 : size))
    return block;
  throw std::bad_alloc();
}

void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* block) noexcept {
  zr::testing::Search(block);
  std::free(block);
}

// The size passed is not needed: Search asks the heap.
void operator delete(void* block, size_t) noexcept {
  zr::testing::Search(block);
  std::free(block);
}

void operator delete(void* block, const std::nothrow_t&) noexcept {
  zr::testing::Search(block);
  std::free(block);
}

void* operator new[](size_t size) {
  return operator new(size);
}

void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return std::malloc(size == 0 ? 1 : size);
}

void operator delete[](void* block) noexcept {
  zr::testing::Search(block);
  std::free(block);
}

void operator delete[](void* block, size_t) noexcept {
  zr::testing::Search(block);
  std::free(block);
}

void operator delete[](void* block, const std::nothrow_t&) noexcept {
  zr::testing::Search(block);
  std::free(block);
}
