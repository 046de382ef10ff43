// Preloaded into g++ by the test command: every large private anonymous mapping a program makes is
// offered huge pages (madvise), as glibc's malloc offers its own heap when asked. g++ keeps its
// compiler heap in such mappings of its own, so the malloc setting alone does not reach it; on a
// virtual machine, where each page fault is dear, the g++ steps then take about a third less CPU.
#define _GNU_SOURCE
#include <stddef.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugePage = 2 << 20 };

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* mapped = (void*)syscall(SYS_mmap, addr, length, prot, flags, fd, offset);
  if (mapped != MAP_FAILED && (flags & MAP_ANONYMOUS) && (flags & MAP_PRIVATE) && length >= kHugePage) {
    madvise(mapped, length, MADV_HUGEPAGE);
  }
  return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
