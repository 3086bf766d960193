// A failed assertion, a run-time error as the job sees it too, whose message names this file's
// own line.
#undef NDEBUG
#include <cassert>
#include <fstream>

int main() {
  std::ifstream in("vorna.in");
  int a = 0;
  in >> a;
  assert(a < 0);
}
