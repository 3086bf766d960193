// What a run's end and a solution's runs mean for the job: the messages of a stopped run, and the
// rules of the folders with their margins.
#ifndef VORNA_RULES_H
#define VORNA_RULES_H

#include <string>
#include <vector>

#include "checkers.h"
#include "limits.h"
#include "model.h"
#include "run.h"
#include "testset.h"

// How a run under CPU_MS of CPU time and MEMORY_MIB (0: none) ended, as the messages say it:
// "exit status 1", "killed by signal 6", "stopped at its time limit of ...", and so on.
std::string stopReason(const Result& run, long long cpuMs, long long memoryMib,
                       long long outputKib);
// Why the reference's run gave no answer, as the stop message says it; empty when it gave one.
std::string noAnswerReason(const Result& run, long long cpuMs, long long memoryMib,
                           long long outputKib);
// Empty when the solution of FOLDER, with RUNS[i] on TESTS[i], keeps its folder's rule and its
// time margin; else the first rule that it broke, as the message says it after its name.
std::string brokenRule(const Folder& folder, const std::vector<Test>& tests,
                       const std::vector<Judged>& runs, const Limits& limits);

#endif
