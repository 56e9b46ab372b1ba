/* The file system's part of a split: makes COUNT files of BYTES bytes each in FOLDER on
   THREADS threads, each thread the files i = t, t + THREADS, ..., each made without a name
   (O_TMPFILE), written and linked to its name, and nothing else: no report, no look at the
   name first. What a split into that many files cannot be faster than on that many cores.
   Usage: varno-bench-split-floor FOLDER THREADS COUNT BYTES */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* folder;
static long threads, count, bytes;
static char* content;

static void* Make(void* arg) {
  char name[4096], proc[64];
  for (long i = (long)arg; i < count; i += threads) {
    snprintf(name, sizeof name, "%s/%ld.txt", folder, i + 1);
    int fd = open(folder, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, content, (size_t)bytes) != bytes) {
      perror(name);
      exit(1);
    }
    snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
    if (linkat(AT_FDCWD, proc, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) {
      perror(name);
      exit(1);
    }
    close(fd);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: %s FOLDER THREADS COUNT BYTES\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  threads = atol(argv[2]);
  count = atol(argv[3]);
  bytes = atol(argv[4]);
  if (threads < 1 || threads > 64 || count < 0 || bytes < 0) return 2;
  content = malloc((size_t)bytes + 1);
  memset(content, 'x', (size_t)bytes);
  pthread_t thread[64];
  for (long t = 0; t < threads; ++t) pthread_create(&thread[t], NULL, Make, (void*)t);
  for (long t = 0; t < threads; ++t) pthread_join(thread[t], NULL);
  free(content);
  return 0;
}
