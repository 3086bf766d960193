// The judge's command line.
#ifndef VORNA_OPTIONS_H
#define VORNA_OPTIONS_H

#include <string>
#include <vector>

#include "limits.h"
#include "model.h"

struct Options {
  long long jobs = 0, count = 0, samples = 0;
  std::string runner, reject, sampleDir, work, set, reference, seedText, buildText, exported;
  std::vector<std::string> runnerOptions, hidden, genArgs;
  Places places;
  Limits limits;
  std::vector<Solution> solutions;  // in the report's order
};

// The options of the command line; exits 2 with the usage when it is wrong.
Options parseOptions(int argc, char** argv);

#endif
