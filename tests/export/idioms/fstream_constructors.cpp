// std::ifstream and std::ofstream opened by their constructors and checked by is_open; both
// closed by their destructors at the end of main.
#include <fstream>

int main() {
  std::ifstream in("vorna.in");
  std::ofstream out("vorna.out");
  if (!in.is_open() || !out.is_open()) return 1;
  int a, b, c, d;
  if (!(in >> a >> b >> c >> d)) return 1;
  for (int i = 0; i < 3000; i++) out << a + b + c + d + i << '\n';
  return 0;
}
