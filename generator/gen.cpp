#include "testlib.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

int testNo = 3;
unsigned minEmpty = 0, maxEmpty = 1;

void writeTest(const int a[4]) {
  std::string name = std::to_string(testNo++);
  FILE* f = fopen(name.c_str(), "wt");
  bool ok = f != nullptr && fprintf(f, "%d %d %d %d\n", a[0], a[1], a[2], a[3]) > 0;
  if (f != nullptr && fclose(f) != 0) ok = false;
  if (!ok) {
    fprintf(stderr, "gen: cannot write test file %s: %s\n", name.c_str(), strerror(errno));
    exit(1);
  }
}

void emit(const std::string& pattern) {
  // Every complete pattern takes a draw, written or not, so the ranks of a pass never depend on
  // its band.
  std::vector<int> ranks = {6, 7, 8, 9, 10, 11, 12, 13, 14};
  shuffle(ranks.begin(), ranks.end());
  std::map<char, int> pos;
  int a[4];
  unsigned empty = 0;
  for (int i = 0; i < 4; i++) {
    char c = pattern[i];
    if (c == '0') {
      a[i] = 0;
      empty++;
    } else {
      pos.emplace(c, static_cast<int>(pos.size()));
      a[i] = ranks[pos[c]];
    }
  }
  if (minEmpty <= empty && empty <= maxEmpty) writeTest(a);
}

// Canonical patterns only: a letter is one already used or the next new one, then an empty slot.
void walk(std::string& pattern, int used) {
  if (pattern.size() == 4) {
    emit(pattern);
    return;
  }
  for (int i = 0; i <= used; i++) {
    pattern += "xyzt"[i];
    walk(pattern, i == used ? used + 1 : used);
    pattern.pop_back();
  }
  pattern += '0';
  walk(pattern, used);
  pattern.pop_back();
}

int main(int argc, char* argv[]) {
  registerGen(argc, argv);
  std::string pattern;
  walk(pattern, 0);
  const int empty[4] = {0, 0, 0, 0};
  writeTest(empty);
  minEmpty = 2;
  maxEmpty = 3;
  walk(pattern, 0);
  return 0;
}
