// A jury's solution as people write them: the whole library, a variable-length array, __int128,
// an unused variable and function. The contest systems compile it with warnings, not errors;
// empty slots count as equal ranks, so it gets WA on some tests, as a rejected solution may.
#include <bits/stdc++.h>
using namespace std;

static int unused() { return 1; }

int main() {
  int n = 4, spare;
  int a[n];
  FILE* in = fopen("vorna.in", "r");
  for (int i = 0; i < n; i++) fscanf(in, "%d", &a[i]);
  __int128 count = 0;
  for (int i = 0; i < n; i++) {
    bool later = false;
    for (int j = i + 1; j < n; j++) later = later || a[j] == a[i];
    count += later;
  }
  FILE* out = fopen("vorna.out", "w");
  fprintf(out, "%d\n", static_cast<int>(count));
  return fclose(out) != 0;
}
