#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

// ref: the task's rule; plain: empty slots count; slow and sluggish: on the one test of four
// different ranks, past the time limit and past half of it; crash: aborts on an empty first slot;
// seven: answers 7 to four empty slots, with two lines on stderr; hang: sleeps; tardy: answers
// only the first sample, and that after 300 ms; blank: a blank line before the answer, which the
// ICPC validator takes and CMS's comparison does not.
int main(int, char** argv) {
  std::string mode = strrchr(argv[0], '/') + 1;
  int a[4];
  FILE* in = fopen("vorna.in", "r");
  if (!in || fscanf(in, "%d %d %d %d", &a[0], &a[1], &a[2], &a[3]) != 4) return 1;
  int strict = 0, plain = 0, ranks = 0;
  for (int i = 0; i < 4; i++) {
    bool later = false;
    for (int j = i + 1; j < 4; j++) later = later || a[j] == a[i];
    strict += later && a[i] != 0;
    plain += later;
    ranks += !later && a[i] != 0;
  }
  int answer = mode == "plain" ? plain : strict;
  if (ranks == 4 && mode == "slow") {
    for (volatile long i = 0;; i++) {
    }
  }
  if (ranks == 4 && mode == "sluggish") {
    while (clock() < CLOCKS_PER_SEC * 45 / 100) {
    }
  }
  if (a[0] == 0 && mode == "crash") {
    fprintf(stderr, "crash: an empty first slot\n");
    abort();
  }
  if (a[0] + a[1] + a[2] + a[3] == 0 && mode == "seven") {
    fprintf(stderr, "a first line\nseven was here\n\n");
    answer = 7;
  }
  if (mode == "hang") {
    fclose(fopen("started", "w"));
    for (;;) pause();
  }
  if (mode == "tardy") {
    if (a[0] != 7 || a[1] != 12) return 0;
    usleep(300000);
  }
  FILE* out = fopen("vorna.out", "w");
  fprintf(out, mode == "blank" ? "\n%d\n" : "%d\n", answer);
  return fclose(out) != 0;
}
