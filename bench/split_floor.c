/* The file system's part of a split: makes COUNT files of BYTES bytes each in FOLDER on
   THREADS threads, each thread the files i = t, t + THREADS, ..., each made without a name
   (O_TMPFILE), written and linked to its name, and nothing else: no report, no look at the
   name first. What a split into that many files cannot be faster than on that many cores.
   With "ordered" the threads make and write the files and one more thread links them in the
   order of their numbers, as a split keeps the files of a run stopped part way those of one
   job: what that order costs.
   Usage: varno-bench-split-floor FOLDER THREADS COUNT BYTES [ordered] */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static const char* folder;
static long threads, count, bytes;
static char* content;
static int proc_fds;     /* /proc/self/fd, through which a file with no name gets one */
static atomic_int* made; /* ordered: file i's descriptor + 1 once written, else 0 */

static void Link(long i, int fd) {
  char name[4096], number[32];
  snprintf(name, sizeof name, "%s/%ld.txt", folder, i + 1);
  snprintf(number, sizeof number, "%d", fd);
  if (linkat(proc_fds, number, AT_FDCWD, name, AT_SYMLINK_FOLLOW) != 0) {
    perror(name);
    exit(1);
  }
  close(fd);
}

static void* Make(void* arg) {
  for (long i = (long)arg; i < count; i += threads) {
    int fd = open(folder, O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0 || write(fd, content, (size_t)bytes) != bytes) {
      perror(folder);
      exit(1);
    }
    if (made) {
      atomic_store(&made[i], fd + 1);
    } else {
      Link(i, fd);
    }
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc != 5 && !(argc == 6 && strcmp(argv[5], "ordered") == 0)) {
    fprintf(stderr, "usage: %s FOLDER THREADS COUNT BYTES [ordered]\n", argv[0]);
    return 2;
  }
  folder = argv[1];
  threads = atol(argv[2]);
  count = atol(argv[3]);
  bytes = atol(argv[4]);
  if (threads < 1 || threads > 64 || count < 0 || bytes < 0) return 2;
  proc_fds = open("/proc/self/fd", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (proc_fds < 0) {
    perror("/proc/self/fd");
    return 1;
  }
  content = malloc((size_t)bytes + 1);
  memset(content, 'x', (size_t)bytes);
  if (argc == 6) made = calloc((size_t)count + 1, sizeof *made);
  pthread_t thread[64];
  for (long t = 0; t < threads; ++t) pthread_create(&thread[t], NULL, Make, (void*)t);
  for (long i = 0; made && i < count; ++i) {
    int fd;
    while ((fd = atomic_load(&made[i])) == 0) sched_yield();
    Link(i, fd - 1);
  }
  for (long t = 0; t < threads; ++t) pthread_join(thread[t], NULL);
  free(content);
  free(made);
  return 0;
}
