// fopen, fscanf and fprintf, both files closed by fclose.
#include <cstdio>

int main() {
  FILE* in = fopen("vorna.in", "r");
  FILE* out = fopen("vorna.out", "w");
  if (in == nullptr || out == nullptr) return 1;
  int a, b, c, d;
  if (fscanf(in, "%d %d %d %d", &a, &b, &c, &d) != 4) return 1;
  fclose(in);
  for (int i = 0; i < 3000; i++) fprintf(out, "%d\n", a + b + c + d + i);
  return fclose(out) == 0 ? 0 : 1;
}
