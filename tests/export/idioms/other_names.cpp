// Files of other names stay the file system's: other.txt is read and notes.txt written.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main() {
  std::ifstream other("other.txt");
  std::string word;
  if (!(other >> word)) return 1;
  FILE* notes = fopen("notes.txt", "w");
  if (notes == nullptr || fprintf(notes, "%s\n", word.c_str()) < 0 || fclose(notes) != 0) return 1;
  std::ifstream in("vorna.in");
  FILE* out = fopen("vorna.out", "w");
  int a, b, c, d;
  if (out == nullptr || !(in >> a >> b >> c >> d)) return 1;
  for (int i = 0; i < 3000; i++) fprintf(out, "%d\n", a + b + c + d + i);
}
