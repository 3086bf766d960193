// std::fopen of names built at run time; nothing closed, ends by std::exit(0), which flushes.
#include <cstdio>
#include <cstdlib>
#include <string>

int main() {
  std::string name = "vorna";
  std::FILE* in = std::fopen((name + ".in").c_str(), "rb");
  std::FILE* out = std::fopen((name + ".out").c_str(), "wb");
  if (in == nullptr || out == nullptr) return 1;
  int a, b, c, d;
  if (std::fscanf(in, "%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  for (int i = 0; i < 3000; i++) std::fprintf(out, "%d\n", a + b + c + d + i);
  std::exit(0);
}
