// freopen onto the standard streams, then scanf and printf; nothing closed.
#include <cstdio>

int main() {
  if (freopen("vorna.in", "r", stdin) == nullptr || freopen("vorna.out", "w", stdout) == nullptr) {
    return 1;
  }
  int a, b, c, d;
  if (scanf("%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  for (int i = 0; i < 3000; i++) printf("%d\n", a + b + c + d + i);
}
