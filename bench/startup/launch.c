// Runs a program once and prints "<ms to first frame> <peak KiB>": the time from just before
// exec to the first painted frame (reported by the preloaded probe), and the process's peak
// resident memory (wait4's ru_maxrss).
//   bench_startup_launch PROBE.so PROGRAM [ARGS...]
#define _GNU_SOURCE
#include <errno.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static pid_t child;

static void on_alarm(int sig) {
  (void)sig;
  if (child > 0) kill(child, SIGKILL);
}

static long long now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: bench_startup_launch PROBE.so PROGRAM [ARGS...]\n");
    return 2;
  }
  int fds[2];
  if (pipe(fds) != 0) return 2;
  child = fork();
  if (child < 0) return 2;
  if (child == 0) {
    close(fds[0]);
    char fd_text[16];
    snprintf(fd_text, sizeof fd_text, "%d", fds[1]);
    setenv("QIV_BENCH_FRAME_FD", fd_text, 1);
    setenv("LD_PRELOAD", argv[1], 1);
    char line[32];
    int n = snprintf(line, sizeof line, "%lld\n", now_ns());
    if (write(fds[1], line, (size_t)n) != n) _exit(126);
    execvp(argv[2], argv + 2);
    _exit(127);
  }
  close(fds[1]);
  signal(SIGALRM, on_alarm);
  alarm(60);  // a program that never paints is killed, not waited for
  // Two lines: the start time, then the first frame's. A helper that inherited the pipe may
  // keep it open, so stop at the second line rather than at end of file.
  char buf[128];
  size_t len = 0;
  int lines = 0;
  while (lines < 2 && len < sizeof buf - 1) {
    ssize_t n = read(fds[0], buf + len, sizeof buf - 1 - len);
    if (n < 0 && errno == EINTR) break;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) lines += buf[len + (size_t)i] == '\n';
    len += (size_t)n;
  }
  buf[len] = 0;
  int status = 0;
  struct rusage usage;
  memset(&usage, 0, sizeof usage);
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  long long start = 0, frame = 0;
  if (lines < 2 || sscanf(buf, "%lld\n%lld", &start, &frame) != 2) {
    fprintf(stderr, "bench_startup_launch: %s showed no frame (status %d)\n", argv[2], status);
    return 1;
  }
  printf("%.3f %ld\n", (double)(frame - start) / 1e6, usage.ru_maxrss);
  return 0;
}
