// The command of a CTest entry that runs several tests of a test program in one start
// (cmake/ZrTestGroups.cmake): it runs the program and passes only when the program ended with every
// test of its filter reported. A test that ends the process with status 0 (exit, _exit, a product
// call that exits) would otherwise end the entry "Passed" before the tests after it ran, a failing
// one among them. The check is made out here, because no handler inside the process runs at _exit.
//
//   zr_test_entry <number of tests the filter names> <program> [<argument>...]
//
// GoogleTest writes the premature-exit file given in TEST_PREMATURE_EXIT_FILE as it starts its tests
// and removes it when they are done; this command makes the file before the program starts, so a
// program that ends before it reaches its tests leaves it too. The program also writes its report
// (--gtest_output=xml), which must hold every test the filter names.
//
// Built without the sanitizers: it starts once per entry, and it only waits.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

static volatile sig_atomic_t child_pid = 0;

// CTest and a user at the terminal stop the entry, and so the tests, through this process.
static void PassOn(int signal_number) {
  if (child_pid > 0)
    kill((pid_t)child_pid, signal_number);
}

static void Usage(FILE* out) {
  fprintf(out,
          "usage: zr_test_entry <number of tests> <test program> [<argument>...]\n"
          "Runs a GoogleTest program and fails unless it ended with status 0 having reported every\n"
          "one of the number of tests given (its premature-exit file and its XML report).\n");
}

// How many tests the report at `path` names, or -1 when it cannot be read.
static long ReportedTests(const char* path) {
  FILE* report = fopen(path, "r");
  if (report == NULL)
    return -1;
  static const char kTag[] = "<testcase ";
  const size_t tag_length = sizeof kTag - 1;
  char buffer[65536];
  size_t kept = 0;
  long count = 0;
  for (;;) {
    const size_t got = fread(buffer + kept, 1, sizeof buffer - kept, report);
    if (got == 0)
      break;
    const size_t filled = kept + got;
    size_t at = 0;
    for (; at + tag_length <= filled; ++at) {
      if (memcmp(buffer + at, kTag, tag_length) == 0) {
        ++count;
        at += tag_length - 1;
      }
    }
    // A tag cut by the end of this read is found in the next one.
    kept = filled - at;
    memmove(buffer, buffer + at, kept);
  }
  const int failed = ferror(report);
  fclose(report);
  return failed ? -1 : count;
}

int main(int argc, char** argv) {
  if (argc >= 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    Usage(stdout);
    return 0;
  }
  char* end = NULL;
  errno = 0;
  const long expected = argc >= 3 ? strtol(argv[1], &end, 10) : -1;
  if (argc < 3 || errno != 0 || end == argv[1] || *end != '\0' || expected < 0) {
    fprintf(stderr, "zr_test_entry: %s\n",
            argc < 3 ? "a number of tests and a program are needed" : "the number of tests is not a number");
    Usage(stderr);
    return 2;
  }

  const char* tmp = getenv("TMPDIR");
  char folder[4096];
  if (snprintf(folder, sizeof folder, "%s/zr-test-entry-XXXXXX",
               tmp != NULL && *tmp != '\0' ? tmp : "/tmp") >= (int)sizeof folder ||
      mkdtemp(folder) == NULL) {
    fprintf(stderr, "zr_test_entry: cannot make a folder for the program's reports: %s\n", strerror(errno));
    return 1;
  }
  char running[4200], report[4200], output_flag[4300];
  snprintf(running, sizeof running, "%s/running", folder);
  snprintf(report, sizeof report, "%s/report.xml", folder);
  snprintf(output_flag, sizeof output_flag, "--gtest_output=xml:%s", report);
  const int marker = open(running, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (marker < 0 || close(marker) != 0 || setenv("TEST_PREMATURE_EXIT_FILE", running, 1) != 0) {
    fprintf(stderr, "zr_test_entry: cannot make %s: %s\n", running, strerror(errno));
    rmdir(folder);
    return 1;
  }

  // The program's arguments, then its report.
  char** args = calloc((size_t)argc, sizeof *args);
  if (args == NULL) {
    fprintf(stderr, "zr_test_entry: out of memory\n");
    unlink(running);
    rmdir(folder);
    return 1;
  }
  for (int i = 2; i < argc; ++i)
    args[i - 2] = argv[i];
  args[argc - 2] = output_flag;

  struct sigaction pass_on;
  memset(&pass_on, 0, sizeof pass_on);
  pass_on.sa_handler = PassOn;
  sigemptyset(&pass_on.sa_mask);
  const int passed_on[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};
  for (size_t i = 0; i < sizeof passed_on / sizeof passed_on[0]; ++i)
    sigaction(passed_on[i], &pass_on, NULL);

  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid < 0) {
    fprintf(stderr, "zr_test_entry: cannot start %s: %s\n", args[0], strerror(errno));
    free(args);
    unlink(running);
    rmdir(folder);
    return 1;
  }
  if (pid == 0) {
    // Killed with this process (CTest's time limit kills only the command it started), so that no
    // test runs on unseen after its entry ended.
    struct sigaction plain;
    memset(&plain, 0, sizeof plain);
    plain.sa_handler = SIG_DFL;
    for (size_t i = 0; i < sizeof passed_on / sizeof passed_on[0]; ++i)
      sigaction(passed_on[i], &plain, NULL);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent)
      _exit(127);
    execvp(args[0], args);
    fprintf(stderr, "zr_test_entry: cannot run %s: %s\n", args[0], strerror(errno));
    _exit(127);
  }
  child_pid = pid;
  free(args);

  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fprintf(stderr, "zr_test_entry: cannot wait for %s: %s\n", argv[2], strerror(errno));
      status = 1 << 8;
      break;
    }
  }
  child_pid = 0;

  const int ended_early = access(running, F_OK) == 0;
  const long reported = ReportedTests(report);
  unlink(running);
  unlink(report);
  rmdir(folder);

  if (WIFSIGNALED(status)) {
    // Ended as the program ended, so that CTest reports the signal as it would for the program.
    const int signal_number = WTERMSIG(status);
    const struct rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    signal(signal_number, SIG_DFL);
    raise(signal_number);
    return 128 + signal_number;
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  if (code != 0)
    return code;
  if (ended_early) {
    fprintf(stderr,
            "\nzr_test_entry: %s ended with status 0 before its tests were done (a test ended the "
            "process, by exit or _exit, or the program never ran them): the tests after the last "
            "one started above did not run\n",
            argv[2]);
    return 1;
  }
  if (reported != expected) {
    if (reported < 0)
      fprintf(stderr, "\nzr_test_entry: %s wrote no report of its tests\n", argv[2]);
    else
      fprintf(stderr, "\nzr_test_entry: %s reported %ld test(s) where its filter names %ld\n", argv[2],
              reported, expected);
    return 1;
  }
  return 0;
}
