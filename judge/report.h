// The report: a row for each test, the counts, the runners' containment, a line for each solution,
// then the limits, gen's command line and the build.
#ifndef VORNA_REPORT_H
#define VORNA_REPORT_H

#include <string>
#include <vector>

#include "checkers.h"
#include "limits.h"
#include "model.h"
#include "testset.h"

struct Report {
  const std::vector<Test>* tests = nullptr;
  const std::vector<Solution>* solutions = nullptr;
  std::vector<std::string> answers;
  std::vector<std::vector<Judged>> judged;  // judged[s][t]: solution s on test t
  std::vector<std::string> broken;          // the rule that solution s broke, or ""
  std::string patterns;                     // what gen's tests miss, or ""
  std::string containment, seedText, buildText;
  Limits limits;
};

// Prints the whole report on stdout.
void printReport(const Report& report);

#endif
