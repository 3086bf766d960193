// The two contest systems' checkers, and the verdict of a run by each.
#ifndef VORNA_CHECKERS_H
#define VORNA_CHECKERS_H

#include <string>

#include "limits.h"
#include "model.h"
#include "run.h"

// The ICPC default output validator: tokens, case-insensitively.
Verdict icpcVerdict(const std::string& output, const std::string& answer);
// CMS's white-diff: line by line, white space within a line and blank lines at the end ignored.
Verdict cmsVerdict(const std::string& output, const std::string& answer);

// A run of a solution on a test, with its verdict by each checker.
struct Judged {
  Result result;
  Verdict icpc = Verdict::AC, cms = Verdict::AC;
};
// Past the time limit a run is TL whatever its folder's CPU limit let it run.
Judged judgeRun(const Result& result, const std::string& answer, const Limits& limits);

#endif
