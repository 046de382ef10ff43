// Preloaded into g++ by the test command: every large private anonymous mapping a program makes is
// offered huge pages (madvise), as glibc's malloc offers its own heap when asked. g++ keeps its
// compiler heap in such mappings of its own, so the malloc setting alone does not reach it; on a
// virtual machine, where each page fault is dear, the g++ steps then take about a third less CPU.
#define _GNU_SOURCE
#include <errno.h>
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugePage = 2 << 20 };

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* mapped = (void*)syscall(SYS_mmap, addr, length, (long)prot, (long)flags, (long)fd, (long)offset);
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) && (flags & MAP_TYPE) == MAP_PRIVATE &&
      !(flags & (MAP_HUGETLB | MAP_STACK)) && length >= kHugePage) {
    // Only an offer: where the kernel has no huge pages the mapping stays as it is, and the caller
    // sees the errno of its own call.
    int saved = errno;
    madvise(mapped, length, MADV_HUGEPAGE);
    errno = saved;
  }
  return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
