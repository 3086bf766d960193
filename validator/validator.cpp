#include "testlib.h"

int main() {
  registerValidation();
  for (int i = 0; i < 4; i++) {
    int v = inf.readInt(0, 14, "");
    // Checked before the separator is read, so "3  ..." gets this message, not a layout error.
    if (v >= 1 && v <= 5) quitf(_fail, "test contains numbers 1..5");
    if (i < 3) inf.readSpace();
  }
  inf.readEoln();
  inf.readEof();
  return 0;
}
