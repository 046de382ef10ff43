// Preloaded into g++ by the test command: every large private anonymous mapping a program makes is
// offered huge pages (madvise), as glibc's malloc offers its own heap when asked. g++ keeps its
// compiler heap in such mappings of its own, so the malloc setting alone does not reach it; and it
// maps a precompiled header (the tests' is over 80 MB) privately and writable at the address it was
// written for, where each 4 KB page it touches is a fault of its own. Such a mapping of a file is
// made here as an anonymous one, offered huge pages and filled from the file: the program sees the
// same bytes at the same address, its writes stay its own as they would, and the tests' sources are
// checked with about a fifth of the faults. On a virtual machine, where each page fault is dear, the
// g++ steps then take about a third less CPU time, and the check, which reads the header for every
// test source, about half.
//
// Only a mapping the file covers whole is copied: a page past the file's end would read as zeros
// here, where the kernel raises SIGBUS. The file is mapped as asked first, so that every mapping the
// system refuses (an offset off a page, a descriptor not open for reading, a file system that maps
// nothing, a flag files do not take) is refused alike and one at a fixed address is left as it was;
// the copy then takes the place of the file's mapping, which is made again where a read falls short.
// The copy is the file as it was when mapped: a page given back (MADV_DONTNEED) would read as zeros
// and later writes to the file are not seen; g++ does neither with its header.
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

// The flags that map again over the mapping just made at the address it was given.
static int in_place(int flags) { return (flags & ~MAP_FIXED_NOREPLACE) | MAP_FIXED; }

// Only an offer: where the kernel has no huge pages the mapping stays as it is.
static void offer_huge_pages(void* mapped, size_t length) {
  int saved = errno;
  madvise(mapped, length, MADV_HUGEPAGE);
  errno = saved;
}

// A private, writable, non-executable mapping of at least a huge page of a regular file that holds
// every byte of it is copied: the bytes to read are those of the file in the pages the mapping
// spans (the kernel shows the file's own bytes up to the end of the last page, and zeros past the
// file's end there). 0 for a mapping not copied.
static size_t bytes_to_copy(size_t length, int prot, int flags, int fd, off_t offset) {
  if (fd < 0 || (flags & MAP_ANONYMOUS) || (flags & MAP_TYPE) != MAP_PRIVATE ||
      (flags & MAP_HUGETLB) || !(prot & PROT_WRITE) || (prot & PROT_EXEC) ||
      length < kHugePage || offset < 0)
    return 0;
  struct stat file;
  int saved = errno;
  int known = fstat(fd, &file) == 0;
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  errno = saved;
  if (!known || !S_ISREG(file.st_mode) || file.st_size < offset ||
      (unsigned long long)(file.st_size - offset) < (unsigned long long)length)
    return 0;
  unsigned long long held = (unsigned long long)(file.st_size - offset);
  size_t spanned = (length + page - 1) / page * page;
  return held < spanned ? (size_t)held : spanned;
}

// Maps the file as asked in place of what the copy left at `mapped`; where even that fails, the
// range is given back, as the kernel leaves it after a fixed mapping that fails late.
static void* file_mapped_again(void* mapped, size_t length, int prot, int flags, int fd, off_t offset) {
  void* again = system_mmap(mapped, length, prot, in_place(flags), fd, offset);
  if (again == MAP_FAILED) {
    int failure = errno;
    munmap(mapped, length);
    errno = failure;
  }
  return again;
}

// The file's first `size` bytes from `offset` in an anonymous mapping in place of the file's own
// mapping at `mapped`, or the file's mapping again where a read fell short.
static void* copied_in_place(void* mapped, size_t length, size_t size, int prot, int flags, int fd,
                             off_t offset) {
  int saved = errno;
  if (system_mmap(mapped, length, prot, in_place(flags) | MAP_ANONYMOUS, -1, 0) == MAP_FAILED) {
    errno = saved;
    return file_mapped_again(mapped, length, prot, flags, fd, offset);
  }
  offer_huge_pages(mapped, length);
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, (char*)mapped + done, size - done, offset + (off_t)done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += (size_t)got;
  }
  errno = saved;
  if (done < size)
    return file_mapped_again(mapped, length, prot, flags, fd, offset);
  return mapped;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* mapped = system_mmap(addr, length, prot, flags, fd, offset);
  if (mapped == MAP_FAILED)
    return mapped;
  size_t size = bytes_to_copy(length, prot, flags, fd, offset);
  if (size > 0)
    return copied_in_place(mapped, length, size, prot, flags, fd, offset);
  if ((flags & MAP_ANONYMOUS) && (flags & MAP_TYPE) == MAP_PRIVATE &&
      !(flags & (MAP_HUGETLB | MAP_STACK)) && length >= kHugePage)
    offer_huge_pages(mapped, length);
  return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));
