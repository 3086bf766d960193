// The check on each value is how this solution refuses a test outside the
// task's domain, so it must hold in every build, NDEBUG or not.
#undef NDEBUG
#include <cassert>
#include <cstdio>
#include <iostream>

int main() {
  // Both files are bound before anything is read, so a stale vorna.out never survives.
  bool in = freopen("vorna.in", "rt", stdin) != nullptr;
  bool out = freopen("vorna.out", "wt", stdout) != nullptr;
  if (!in || !out) {
    fprintf(stderr, "vorna_strict: cannot open %s\n", in ? "vorna.out" : "vorna.in");
    return 1;
  }
  int a[4];
  for (int i = 0; i < 4; i++) {
    // Unlike scanf, a stream read fails cleanly on a value that overflows int.
    if (!(std::cin >> a[i])) {
      fprintf(stderr, "vorna_strict: vorna.in: value %d of 4 is missing or not an int\n", i + 1);
      return 1;
    }
    assert((a[i] >= 6 && a[i] <= 14) || a[i] == 0);
  }
  int count = 0;
  count += a[0] != 0 && (a[0] == a[1] || a[0] == a[2] || a[0] == a[3]);
  count += a[1] != 0 && (a[1] == a[2] || a[1] == a[3]);
  count += a[2] != 0 && a[2] == a[3];
  if (printf("%d\n", count) < 0 || fflush(stdout) != 0) {
    fprintf(stderr, "vorna_strict: cannot write vorna.out\n");
    return 1;
  }
  return 0;
}
