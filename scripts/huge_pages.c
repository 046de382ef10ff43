// Preloaded into g++ by the test command: every large private mapping a program makes is offered
// huge pages (madvise), as glibc's malloc offers its own heap when asked. g++ keeps its compiler
// heap in anonymous mappings of its own, so the malloc setting alone does not reach it; and it maps
// a precompiled header (the tests' is over 80 MB) privately and writable at the address it was
// written for, where each 4 KB page it touches is a fault of its own. Such a mapping of a file is
// made here as an anonymous one, offered huge pages and filled from the file: the program sees the
// same bytes at the same address, its writes stay its own as they would, and the tests' sources are
// checked with a fifth of the faults. On a virtual machine, where each page fault is dear, the g++
// steps then take about half the CPU time.
//
// Only a mapping the file covers whole is copied: a page past the file's end would read as zeros
// here, where the kernel raises SIGBUS. Where the copy cannot be made the file is mapped as asked.
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugePage = 2 << 20 };

static void* system_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return (void*)syscall(SYS_mmap, addr, length, (long)prot, (long)flags, (long)fd, (long)offset);
}

// Only an offer: where the kernel has no huge pages the mapping stays as it is.
static void offer_huge_pages(void* mapped, size_t length) {
  int saved = errno;
  madvise(mapped, length, MADV_HUGEPAGE);
  errno = saved;
}

// A private, writable, non-executable mapping of at least a huge page of a regular file that holds
// every byte of it.
static int worth_copying(size_t length, int prot, int flags, int fd, off_t offset) {
  if (fd < 0 || (flags & MAP_ANONYMOUS) || (flags & MAP_TYPE) != MAP_PRIVATE ||
      (flags & MAP_HUGETLB) || !(prot & PROT_WRITE) || (prot & PROT_EXEC) ||
      length < kHugePage || offset < 0)
    return 0;
  struct stat file;
  int saved = errno;
  int known = fstat(fd, &file) == 0;
  errno = saved;
  return known && S_ISREG(file.st_mode) && file.st_size >= offset &&
         (unsigned long long)(file.st_size - offset) >= (unsigned long long)length;
}

// The file's bytes in an anonymous mapping, or MAP_FAILED where a read fell short (the mapping is
// then given back, but for one at a fixed address, which the caller's own mapping replaces).
static void* copied_mapping(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* mapped = system_mmap(addr, length, prot, flags | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED)
    return MAP_FAILED;
  offer_huge_pages(mapped, length);
  int saved = errno;
  size_t done = 0;
  while (done < length) {
    ssize_t got = pread(fd, (char*)mapped + done, length - done, offset + (off_t)done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += (size_t)got;
  }
  errno = saved;
  if (done < length) {
    if (!(flags & MAP_FIXED))
      munmap(mapped, length);
    return MAP_FAILED;
  }
  return mapped;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  if (worth_copying(length, prot, flags, fd, offset)) {
    void* copied = copied_mapping(addr, length, prot, flags, fd, offset);
    if (copied != MAP_FAILED)
      return copied;
  }
  void* mapped = system_mmap(addr, length, prot, flags, fd, offset);
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) && (flags & MAP_TYPE) == MAP_PRIVATE &&
      !(flags & (MAP_HUGETLB | MAP_STACK)) && length >= kHugePage)
    offer_huge_pages(mapped, length);
  return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
