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
// Only g++'s compilers (cc1plus, cc1) are served: every other program the build steps start
// (cmake, ninja, python3, the assembler, the linker, generators) inherits the preload and is left
// to the system, each of its calls passed on as made.
//
// Only a mapping the file covers whole is copied: a page past the file's end would read as zeros
// here, where the kernel raises SIGBUS. A file whose allocated blocks fall far short of its size (a
// sparse file) is not copied either: the copy would cost its whole size at once, where the system
// maps its holes as they are read. The file is mapped as asked first, so that every mapping the
// system refuses (an offset off a page, a descriptor not open for reading, a file system that maps
// nothing, a flag files do not take) is refused alike and one at a fixed address is left as it
// was; the copy then takes the place of the file's mapping, which is made again where a read falls
// short. The copy is the file as it was when mapped: a page given back (MADV_DONTNEED) would read
// as zeros and later writes to the file are not seen; g++ does neither with its header.
//
// A copy is kept in a table with a descriptor of its file, so that a copy grown with mremap shows
// what the file's mapping would past its first size: the file's bytes, read in where the file
// covers the part added and mapped there otherwise (its pages past the file's end then fault as
// they would). munmap, mremap and a fixed mapping over a copy keep the table as the kernel keeps
// the mappings. Where the table is full, a mapping is left to the system.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

enum { kHugePage = 2 << 20, kCopies = 32 };

// Whether this program is one of g++'s compilers, decided before its main.
static int serving;

__attribute__((constructor)) static void decide_whom_to_serve(void) {
  char program[4096];
  int saved = errno;
  ssize_t got = readlink("/proc/self/exe", program, sizeof program - 1);
  errno = saved;
  if (got <= 0)
    return;
  program[got] = '\0';
  const char* name = strrchr(program, '/');
  name = name ? name + 1 : program;
  serving = strcmp(name, "cc1plus") == 0 || strcmp(name, "cc1") == 0;
}

static void* system_mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  return (void*)syscall(SYS_mmap, addr, length, (long)prot, (long)flags, (long)fd, (long)offset);
}

static int system_munmap(void* addr, size_t length) { return (int)syscall(SYS_munmap, addr, length); }

static void* system_mremap(void* old, size_t old_size, size_t new_size, int flags, void* new_address) {
  return (void*)syscall(SYS_mremap, old, old_size, new_size, (long)flags, new_address);
}

static size_t pages_of(size_t length) {
  size_t page = (size_t)sysconf(_SC_PAGESIZE);
  return (length + page - 1) / page * page;
}

// The flags that map again over the mapping just made at the address it was given.
static int in_place(int flags) { return (flags & ~MAP_FIXED_NOREPLACE) | MAP_FIXED; }

// Only an offer: where the kernel has no huge pages the mapping stays as it is.
static void offer_huge_pages(void* mapped, size_t length) {
  int saved = errno;
  madvise(mapped, length, MADV_HUGEPAGE);
  errno = saved;
}

// The copies made, each with the file offset of its first page and a descriptor of its file of its
// own; an entry whose start is its end is free. Kept under the lock.
struct copy {
  uintptr_t start, end;
  off_t offset;
  int prot;
  int fd;
};
static struct copy copies[kCopies];
static pthread_mutex_t copies_lock = PTHREAD_MUTEX_INITIALIZER;

// Enters the pages [start, end) as a copy of the file `fd` from `offset`; 0 where the table is full
// or the descriptor cannot be had.
static int keep(uintptr_t start, uintptr_t end, off_t offset, int prot, int fd) {
  for (size_t i = 0; i < kCopies; ++i) {
    if (copies[i].start != copies[i].end)
      continue;
    int saved = errno;
    int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    errno = saved;
    if (own < 0)
      return 0;
    copies[i] = (struct copy){start, end, offset, prot, own};
    return 1;
  }
  return 0;
}

// The pages [start, start + length) hold no copy any more (unmapped, mapped over, moved away).
static void forget(uintptr_t start, size_t length) {
  uintptr_t end = start + pages_of(length);
  for (size_t i = 0; i < kCopies; ++i) {
    struct copy* entry = &copies[i];
    if (entry->start == entry->end || entry->end <= start || end <= entry->start)
      continue;
    if (entry->start < start && end < entry->end) {
      // Cut in two: the part after the hole gets an entry of its own.
      keep(end, entry->end, entry->offset + (off_t)(end - entry->start), entry->prot, entry->fd);
      entry->end = start;
    } else if (entry->start < start) {
      entry->end = start;
    } else if (end < entry->end) {
      entry->offset += (off_t)(end - entry->start);
      entry->start = end;
    } else {
      int saved = errno;
      close(entry->fd);
      errno = saved;
      *entry = (struct copy){0, 0, 0, 0, -1};
    }
  }
}

// A private, writable, non-executable mapping of at least a huge page of a regular file that holds
// every byte of it, and holds them on its disk, is copied: the bytes to read are those of the file
// in the pages the mapping spans (the kernel shows the file's own bytes up to the end of the last
// page, and zeros past the file's end there). 0 for a mapping not copied.
static size_t bytes_to_copy(size_t length, int prot, int flags, int fd, off_t offset) {
  if (fd < 0 || (flags & MAP_ANONYMOUS) || (flags & MAP_TYPE) != MAP_PRIVATE ||
      (flags & MAP_HUGETLB) || !(prot & PROT_WRITE) || (prot & PROT_EXEC) ||
      length < kHugePage || offset < 0)
    return 0;
  struct stat file;
  int saved = errno;
  int known = fstat(fd, &file) == 0;
  errno = saved;
  if (!known || !S_ISREG(file.st_mode) || file.st_size < offset ||
      (unsigned long long)(file.st_size - offset) < (unsigned long long)length ||
      (unsigned long long)file.st_blocks * 512 < (unsigned long long)file.st_size / 2)
    return 0;
  unsigned long long held = (unsigned long long)(file.st_size - offset);
  size_t spanned = pages_of(length);
  return held < spanned ? (size_t)held : spanned;
}

// Reads `size` bytes of the file from `offset` to `into`; whether all came.
static int read_whole(int fd, char* into, size_t size, off_t offset) {
  int saved = errno;
  size_t done = 0;
  while (done < size) {
    ssize_t got = pread(fd, into + done, size - done, offset + (off_t)done);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    done += (size_t)got;
  }
  errno = saved;
  return done == size;
}

// Maps the file as asked in place of what the copy left at `mapped`; where even that fails, the
// range is given back, as the kernel leaves it after a fixed mapping that fails late.
static void* file_mapped_again(void* mapped, size_t length, int prot, int flags, int fd, off_t offset) {
  void* again = system_mmap(mapped, length, prot, in_place(flags), fd, offset);
  if (again == MAP_FAILED) {
    int failure = errno;
    system_munmap(mapped, length);
    errno = failure;
  }
  return again;
}

// The file's first `size` bytes from `offset` in an anonymous mapping in place of the file's own
// mapping at `mapped` (1), or the file's mapping again where a read fell short (0); -1 where even
// that failed.
static int copied_in_place(void* mapped, size_t length, size_t size, int prot, int flags, int fd, off_t offset) {
  int saved = errno;
  if (system_mmap(mapped, length, prot, in_place(flags) | MAP_ANONYMOUS, -1, 0) != MAP_FAILED) {
    offer_huge_pages(mapped, length);
    if (read_whole(fd, mapped, size, offset))
      return 1;
  }
  errno = saved;
  return file_mapped_again(mapped, length, prot, flags, fd, offset) == MAP_FAILED ? -1 : 0;
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  void* mapped = system_mmap(addr, length, prot, flags, fd, offset);
  if (mapped == MAP_FAILED || !serving)
    return mapped;
  pthread_mutex_lock(&copies_lock);
  if (flags & MAP_FIXED)
    forget((uintptr_t)mapped, length);
  size_t size = bytes_to_copy(length, prot, flags, fd, offset);
  if (size > 0 && keep((uintptr_t)mapped, (uintptr_t)mapped + pages_of(length), offset, prot, fd)) {
    int copied = copied_in_place(mapped, length, size, prot, flags, fd, offset);
    if (copied != 1)
      forget((uintptr_t)mapped, length);
    if (copied < 0)
      mapped = MAP_FAILED;
  } else if ((flags & MAP_ANONYMOUS) && (flags & MAP_TYPE) == MAP_PRIVATE &&
             !(flags & (MAP_HUGETLB | MAP_STACK)) && length >= kHugePage) {
    offer_huge_pages(mapped, length);
  }
  pthread_mutex_unlock(&copies_lock);
  return mapped;
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off_t offset)
    __attribute__((alias("mmap")));

int munmap(void* addr, size_t length) {
  int result = system_munmap(addr, length);
  if (result == 0 && serving) {
    pthread_mutex_lock(&copies_lock);
    forget((uintptr_t)addr, length);
    pthread_mutex_unlock(&copies_lock);
  }
  return result;
}

// The part a copy at `start` gained in growing from `old_size` to `new_size` bytes (the file from
// `offset` at `start`) gets what the file's mapping would show there: the file's bytes, where the
// file covers the mapping whole, else the file mapped there (a page past its end faults). Whether
// the part is a copy.
static int grown(uintptr_t start, size_t old_size, size_t new_size, off_t offset, int prot, int fd) {
  size_t from = pages_of(old_size), to = pages_of(new_size);
  struct stat file;
  int saved = errno;
  if (fstat(fd, &file) == 0 && file.st_size >= offset &&
      (unsigned long long)(file.st_size - offset) >= (unsigned long long)new_size) {
    unsigned long long held = (unsigned long long)(file.st_size - offset);
    size_t size = (held < to ? (size_t)held : to) - from;
    if (read_whole(fd, (char*)start + from, size, offset + (off_t)from))
      return 1;
  }
  errno = saved;
  system_mmap((char*)start + from, to - from, prot, MAP_PRIVATE | MAP_FIXED, fd, offset + (off_t)from);
  errno = saved;
  return 0;
}

void* mremap(void* old, size_t old_size, size_t new_size, int flags, ...) {
  void* wanted = NULL;
  if (flags & MREMAP_FIXED) {
    va_list more;
    va_start(more, flags);
    wanted = va_arg(more, void*);
    va_end(more);
  }
  if (!serving)
    return system_mremap(old, old_size, new_size, flags, wanted);
  pthread_mutex_lock(&copies_lock);
  // The copy the pages moved or grown belong to, with a descriptor of its file of this call's own.
  uintptr_t from = (uintptr_t)old;
  struct copy piece = {0, 0, 0, 0, -1};
  for (size_t i = 0; i < kCopies && old_size > 0; ++i) {
    const struct copy* entry = &copies[i];
    if (entry->start == entry->end || from < entry->start || entry->end < from + pages_of(old_size))
      continue;
    int saved = errno;
    piece = (struct copy){from, from + pages_of(old_size), entry->offset + (off_t)(from - entry->start),
                          entry->prot, fcntl(entry->fd, F_DUPFD_CLOEXEC, 0)};
    errno = saved;
    if (piece.fd < 0) {
      // Without its file the copy could not grow as the file's mapping does.
      pthread_mutex_unlock(&copies_lock);
      errno = ENOMEM;
      return MAP_FAILED;
    }
    break;
  }
  void* result = system_mremap(old, old_size, new_size, flags, wanted);
  if (result != MAP_FAILED) {
    uintptr_t to = (uintptr_t)result;
    int moved = to != from || (flags & MREMAP_DONTUNMAP);
    if (moved) {
      forget(from, old_size);
      forget(to, new_size);
    } else if (new_size < old_size) {
      forget(from + pages_of(new_size), old_size - pages_of(new_size));
    }
    if (piece.fd >= 0) {
      int saved = errno;
      // What stays behind a move that keeps the old pages mapped reads the file again.
      if (flags & MREMAP_DONTUNMAP)
        system_mmap(old, old_size, piece.prot, MAP_PRIVATE | MAP_FIXED, piece.fd, piece.offset);
      size_t kept = new_size < old_size ? new_size : old_size;
      int whole = new_size <= old_size || grown(to, old_size, new_size, piece.offset, piece.prot, piece.fd);
      size_t size = whole ? new_size : kept;
      if (moved) {
        keep(to, to + pages_of(size), piece.offset, piece.prot, piece.fd);
      } else if (whole) {
        for (size_t i = 0; i < kCopies; ++i)
          if (copies[i].start != copies[i].end && copies[i].end == from + pages_of(old_size) &&
              copies[i].start <= from)
            copies[i].end = from + pages_of(new_size);
      }
      errno = saved;
    }
  }
  if (piece.fd >= 0) {
    int saved = errno;
    close(piece.fd);
    errno = saved;
  }
  pthread_mutex_unlock(&copies_lock);
  return result;
}
