// Global names of its own that <unistd.h> declares too, which the prelude must leave to it, and
// the output through cout after freopen.
#include <cstdio>
#include <iostream>

long long link[3000];
int dup, close;

int main() {
  freopen("vorna.in", "r", stdin);
  freopen("vorna.out", "w", stdout);
  for (int i = 0; i < 4; i++) {
    std::cin >> dup;
    close += dup;
  }
  for (int i = 0; i < 3000; i++) link[i] = close + i;
  for (long long value : link) std::cout << value << '\n';
}
