// cin reading through the buffer of an ifstream, and a global ofstream that nothing closes:
// its destructor runs after main has returned.
#include <fstream>
#include <iostream>

std::ofstream out("vorna.out");

int main() {
  std::ifstream in;
  in.open("vorna.in");
  std::cin.rdbuf(in.rdbuf());
  int a, b, c, d;
  if (!(std::cin >> a >> b >> c >> d)) return 1;
  for (int i = 0; i < 3000; i++) out << a + b + c + d + i << '\n';
}
