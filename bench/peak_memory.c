/* Runs a command and prints its peak resident and peak private (anonymous) memory in KiB:
   "RSS PRIVATE". The kernel keeps the peak resident size (getrusage); the private part it
   does not, so it is read from /proc/PID/status (RssAnon) every millisecond while the command
   runs. Standard output of the command goes to /dev/null. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long RssAnonKib(pid_t pid) {
  char path[64], line[256];
  snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
  FILE* status = fopen(path, "r");
  if (!status) return -1;
  long kib = -1;
  while (fgets(line, sizeof line, status)) {
    if (strncmp(line, "RssAnon:", 8) == 0) {
      kib = strtol(line + 8, NULL, 10);
      break;
    }
  }
  fclose(status);
  return kib;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fputs("usage: varno-bench-peak-memory COMMAND [ARGUMENT...]\n", stderr);
    return 2;
  }
  pid_t pid = fork();
  if (pid < 0) return 1;
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  long peak_anon = 0;
  int status;
  struct rusage usage;
  const struct timespec interval = {0, 1000000};
  for (;;) {
    pid_t done = wait4(pid, &status, WNOHANG, &usage);
    if (done == pid) break;
    if (done < 0) return 1;
    long anon = RssAnonKib(pid);
    if (anon > peak_anon) peak_anon = anon;
    nanosleep(&interval, NULL);
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    fprintf(stderr, "varno-bench-peak-memory: %s failed\n", argv[1]);
    return 1;
  }
  printf("%ld %ld\n", usage.ru_maxrss, peak_anon);
  return 0;
}
