// A run as the judge sees it: how it ended, as the runner says, and what it wrote.
#ifndef VORNA_RUN_H
#define VORNA_RUN_H

#include <optional>
#include <string>

#include "protocol.h"

struct Result : RunResult {
  std::optional<std::string> output;  // vorna.out; nullopt when it is not a regular file
  // What the messages show of its stderr, on one line: for gen and the validator its start, for a
  // solution its last line.
  std::string said;
};

#endif
