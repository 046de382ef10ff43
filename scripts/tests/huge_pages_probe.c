// Maps a scratch file in every form the test command's g++ preload tells apart and prints, a line
// each, what a program sees: a checksum of the bytes, whether a write through the mapping reaches
// the file, whether the pages past the file's end fault, and what backs the mapping
// (/proc/self/maps: the file, or nothing); for a mapping refused, the error and what is left at a
// fixed address asked for. Some forms are moved or grown with mremap before they are looked at,
// one maps a sparse file. huge_pages_test.sh runs it with and without the preload, under a
// compiler's name and under its own.
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <setjmp.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

enum { kMiB = 1 << 20, kFileSize = 5 * kMiB, kSparseFileSize = 16 * kMiB };

static sigjmp_buf fault_jump;

// The preload reads the file with pread, and its call reaches this program's own first (the probe
// is linked to export it): while `reads_fall_short` is set, every read ends at once, as where the
// file shrank under the copy, so that what the preload does then can be seen.
static int reads_fall_short;
ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  if (reads_fall_short) return 0;
  return syscall(SYS_pread64, fd, buffer, count, offset);
}
static void on_fault(int signal_number) { siglongjmp(fault_jump, signal_number); }

static uint64_t checksum(const unsigned char* bytes, size_t length) {
  uint64_t sum = 1469598103934665603ull;
  for (size_t i = 0; i < length; ++i) sum = (sum ^ bytes[i]) * 1099511628211ull;
  return sum;
}

static const char* backing(const void* mapped, const char* path) {
  static char line[4096];
  char start[32];
  snprintf(start, sizeof start, "%lx-", (unsigned long)(uintptr_t)mapped);
  FILE* maps = fopen("/proc/self/maps", "r");
  const char* found = "unmapped";
  while (maps && fgets(line, sizeof line, maps)) {
    if (strncmp(line, start, strlen(start)) != 0) continue;
    found = strstr(line, path) ? "file" : "anonymous";
    break;
  }
  if (maps) fclose(maps);
  return found;
}

static unsigned char file_byte(int fd, off_t at) {
  unsigned char byte = 0;
  if (pread(fd, &byte, 1, at) != 1) exit(1);
  return byte;
}

struct form {
  const char* name;
  size_t length;
  off_t offset;
  int prot;
  int flags;
  int fixed;  // mapped over a reservation at a fixed address
  int open_flags;
  const char* system_file;  // a file of the system's, read only, instead of the scratch file
  int reads_fall_short;     // the preload's reads of the file end at once
  size_t grown_to;          // grown with mremap to this length after a write (0: not grown)
  int moved;                // moved with mremap to an address of the probe's choosing first
  int sparse;               // the scratch file is sparse: kSparseFileSize long, one page written
};

enum { kReserved = 0xa5 };

// What a refused mapping left at the fixed address asked for: the reservation's bytes, others or
// nothing.
static const char* left_at(volatile unsigned char* want) {
  if (sigsetjmp(fault_jump, 1) != 0) return "nothing";
  return *want == kReserved ? "the-reservation" : "other-bytes";
}

int main(int argc, char** argv) {
  if (argc == 2 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h"))) {
    puts("usage: huge_pages_probe <scratch file>\nMaps the file in every form and prints what is seen.");
    return 0;
  }
  if (argc != 2) {
    fprintf(stderr, "huge_pages_probe: one scratch file path is needed (see --help)\n");
    return 2;
  }
  const char* path = argv[1];
  const struct form forms[] = {
      {"private-writable", 3 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-writable-at-offset", 3 * kMiB, 2 * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-writable-fixed", 4 * kMiB, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, 1, O_RDONLY},
      {"private-writable-to-the-end", 5 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-writable-past-the-end", 6 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-writable-part-of-a-page", 3 * kMiB + 100, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-writable-small", kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-read-only", 3 * kMiB, 0, PROT_READ, MAP_PRIVATE, 0, O_RDONLY},
      {"private-executable", 3 * kMiB, 0, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE, 0, O_RDONLY},
      {"shared-writable", 3 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_SHARED, 0, O_RDWR},
      // Mappings the system refuses, a fixed one with the reservation left as it was.
      {"private-writable-off-a-page", 3 * kMiB, 100, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY},
      {"private-writable-growing-down", 3 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_GROWSDOWN, 0,
       O_RDONLY},
      {"private-writable-write-only-fixed", 4 * kMiB, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, 1,
       O_WRONLY},
      {"private-writable-path-only-fixed", 4 * kMiB, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, 1,
       O_PATH},
      {"private-writable-of-a-file-that-maps-nothing", 2 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0,
       O_RDONLY, "/sys/kernel/btf/vmlinux"},
      // A copy cut short: the file is mapped there after all.
      {"private-writable-read-cut-short", 3 * kMiB, 0, PROT_READ | PROT_WRITE, MAP_PRIVATE, 0, O_RDONLY, NULL, 1},
      {"private-writable-fixed-read-cut-short", 4 * kMiB, kMiB, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_FIXED, 1,
       O_RDONLY, NULL, 1},
      // Where nothing is mapped yet: made there, and copied.
      {"private-writable-fixed-no-replace", 4 * kMiB, kMiB, PROT_READ | PROT_WRITE,
       MAP_PRIVATE | MAP_FIXED_NOREPLACE, 2, O_RDONLY},
      // Grown: the part added shows the file's bytes, and faults past the file's end.
      {.name = "private-writable-grown", .length = 3 * kMiB, .prot = PROT_READ | PROT_WRITE,
       .flags = MAP_PRIVATE, .open_flags = O_RDONLY, .grown_to = 4 * kMiB},
      {.name = "private-writable-grown-past-the-end", .length = 3 * kMiB, .prot = PROT_READ | PROT_WRITE,
       .flags = MAP_PRIVATE, .open_flags = O_RDONLY, .grown_to = 6 * kMiB},
      {.name = "private-writable-moved-then-grown", .length = 3 * kMiB, .offset = kMiB,
       .prot = PROT_READ | PROT_WRITE, .flags = MAP_PRIVATE, .open_flags = O_RDONLY, .grown_to = 4 * kMiB,
       .moved = 1},
      {.name = "private-writable-of-a-sparse-file", .length = 8 * kMiB, .prot = PROT_READ | PROT_WRITE,
       .flags = MAP_PRIVATE, .open_flags = O_RDONLY, .sparse = 1},
  };
  struct sigaction fault = {0};
  fault.sa_handler = on_fault;
  sigaction(SIGBUS, &fault, NULL);
  sigaction(SIGSEGV, &fault, NULL);
  for (size_t i = 0; i < sizeof forms / sizeof forms[0]; ++i) {
    const struct form* f = &forms[i];
    const char* file = f->system_file ? f->system_file : path;
    if (!f->system_file) {
      // A fresh file each time: every form starts from the same bytes, whatever the one before wrote.
      int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0600);
      if (fd < 0) return 1;
      if (f->sparse && ftruncate(fd, kSparseFileSize) != 0) return 1;
      for (off_t at = 0; at < (f->sparse ? 4096 : kFileSize); at += 4096) {
        unsigned char page[4096];
        for (size_t b = 0; b < sizeof page; ++b) page[b] = (unsigned char)((at / 4096) * 31 + b * 7);
        if (pwrite(fd, page, sizeof page, at) != (ssize_t)sizeof page) return 1;
      }
      close(fd);
    }
    int fd = open(file, f->open_flags);
    struct stat status;
    if (fd < 0 || fstat(fd, &status) != 0) {
      if (!f->system_file) return 1;
      status.st_size = 0;
    }
    if (f->system_file && (size_t)status.st_size < f->length) {
      // A system without that file, or with a smaller one, has nothing to show in this form.
      printf("%s: not-on-this-system backing=none\n", f->name);
      if (fd >= 0) close(fd);
      continue;
    }
    off_t file_size = status.st_size;
    void* want = NULL;
    if (f->fixed) {
      // A reservation holding bytes of its own, given back first where the form maps only where
      // nothing is.
      want = mmap(NULL, f->length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
      if (want == MAP_FAILED) return 1;
      memset(want, kReserved, f->length);
      if (f->fixed == 2) munmap(want, f->length);
    }
    errno = 0;
    reads_fall_short = f->reads_fall_short;
    unsigned char* mapped = mmap(want, f->length, f->prot, f->flags, fd, f->offset);
    reads_fall_short = 0;
    if (mapped == MAP_FAILED) {
      int error = errno;
      printf("%s: refused errno=%d left=%s backing=none\n", f->name, error,
             f->fixed == 1 ? left_at(want) : "none");
      if (f->fixed == 1) munmap(want, f->length);
      close(fd);
      continue;
    }
    size_t length = f->length;
    if (f->grown_to) {
      // A write first: it goes with the pages wherever they move.
      mapped[200] = (unsigned char)(mapped[200] + 1);
      if (f->moved) {
        // A place the length asked for, with room behind it to grow into.
        unsigned char* place = mmap(NULL, f->grown_to, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (place == MAP_FAILED || munmap(place + length, f->grown_to - length) != 0) return 1;
        mapped = mremap(mapped, length, length, MREMAP_MAYMOVE | MREMAP_FIXED, place);
        if (mapped != place) return 1;
      }
      mapped = mremap(mapped, length, f->grown_to, MREMAP_MAYMOVE);
      if (mapped == MAP_FAILED) return 1;
      length = f->grown_to;
    }
    size_t inside = (size_t)(file_size - f->offset) < length ? (size_t)(file_size - f->offset) : length;
    // What reads without a fault: every page of the mapping that holds some of the file.
    size_t seen = (inside + 4095) / 4096 * 4096;
    // Past the end: the first whole page after the file's last one.
    const char* past_end = "none";
    if (inside < length) {
      volatile unsigned char* beyond = mapped + ((inside + 4095) / 4096) * 4096;
      if (sigsetjmp(fault_jump, 1) == 0) {
        past_end = *beyond == 0 ? "zeros" : "bytes";
      } else {
        past_end = "fault";
      }
    }
    unsigned long long sum = (unsigned long long)checksum(mapped, seen);
    const char* written = "not-tried";
    if (f->prot & PROT_WRITE) {
      unsigned char before = file_byte(fd, f->offset + 100);
      mapped[100] = (unsigned char)(before + 1);
      if (f->flags & MAP_SHARED) msync(mapped, 4096, MS_SYNC);
      written = file_byte(fd, f->offset + 100) == before ? "stays-private" : "reaches-the-file";
    }
    printf("%s: at-asked-address=%s sum=%016llx write=%s past-end=%s backing=%s\n", f->name,
           !f->fixed || mapped == want ? "yes" : "no", sum, written, past_end, backing(mapped, file));
    munmap(mapped, length);
    close(fd);
  }
  unlink(path);
  return 0;
}
