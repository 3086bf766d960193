// A fixture for the limits tests: uses CPU_MS of CPU time and MEMORY_MIB MiB of memory, then runs
// PROGRAM with its ARGs in its place, so that a real program can be made slower or larger.
// Usage: burn CPU_MS MEMORY_MIB [PROGRAM [ARG...]]
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: burn CPU_MS MEMORY_MIB [PROGRAM [ARG...]]\n");
    return 2;
  }
  long cpuMs = atol(argv[1]);
  size_t bytes = static_cast<size_t>(atol(argv[2])) << 20;
  for (clock_t end = clock() + cpuMs * (CLOCKS_PER_SEC / 1000); clock() < end;) {
  }
  if (bytes != 0) {
    char* memory = static_cast<char*>(malloc(bytes));
    if (memory == nullptr) {
      fprintf(stderr, "burn: cannot allocate %s MiB\n", argv[2]);
      return 1;
    }
    // Every page written, through volatile so that the compiler keeps it: a cgroup counts only
    // the pages in use.
    volatile char* pages = memory;
    for (size_t i = 0; i < bytes; i += 4096) pages[i] = 1;
    free(memory);
  }
  if (argc == 3) return 0;
  execv(argv[3], argv + 3);
  fprintf(stderr, "burn: cannot run %s\n", argv[3]);
  return 127;
}
