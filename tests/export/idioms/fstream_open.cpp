// using namespace std between its includes, an fstream in its default mode (in and out)
// and an ofstream opened by .open with a std::string, then both closed by close().
#include <iostream>
using namespace std;
#include <fstream>
#include <string>

int main() {
  fstream in("vorna.in");
  ofstream out;
  out.open(string("vorna.out"), ios::out | ios::trunc);
  int a, b, c, d;
  if (!(in >> a >> b >> c >> d)) return 1;
  in.close();
  if (in.fail() || in.is_open()) return 1;
  for (int i = 0; i < 3000; i++) out << a + b + c + d + i << '\n';
  out.close();
  return out.fail() ? 1 : 0;
}
