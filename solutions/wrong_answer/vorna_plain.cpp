#include <cstdio>
#include <iostream>

int main() {
  // Both files are bound before anything is read, so a stale vorna.out never survives.
  bool in = freopen("vorna.in", "rt", stdin) != nullptr;
  bool out = freopen("vorna.out", "wt", stdout) != nullptr;
  if (!in || !out) {
    fprintf(stderr, "vorna_plain: cannot open %s\n", in ? "vorna.out" : "vorna.in");
    return 1;
  }
  int a[4];
  for (int i = 0; i < 4; i++) {
    // Unlike scanf, a stream read fails cleanly on a value that overflows int.
    if (!(std::cin >> a[i])) {
      fprintf(stderr, "vorna_plain: vorna.in: value %d of 4 is missing or not an int\n", i + 1);
      return 1;
    }
  }
  int count = 0;
  count += a[0] == a[1] || a[0] == a[2] || a[0] == a[3];
  count += a[1] == a[2] || a[1] == a[3];
  count += a[2] == a[3];
  if (printf("%d\n", count) < 0 || fflush(stdout) != 0) {
    fprintf(stderr, "vorna_plain: cannot write vorna.out\n");
    return 1;
  }
  return 0;
}
