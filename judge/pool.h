// The runners: the judge's only way to run a program. Each runner process takes one run at a time;
// the judge keeps them all busy, and stops them, and so their runs, on any stop of its own.
#ifndef VORNA_POOL_H
#define VORNA_POOL_H

#include <functional>
#include <string>
#include <vector>

#include "run.h"

// Blocks SIGINT, SIGTERM and SIGHUP, which from now on stop the judge where it checks for them.
void catchStopSignals();
// Exits 128 + a stop signal that has come, after stopping the runners.
void exitIfSignalled();
// Stops the runners, then prints "judge: MESSAGE" and exits 1.
[[noreturn]] void die(const std::string& message);
// Starts JOBS runners as RUNNER OPTIONS...; they start in a network namespace of the judge's
// own, with no network, where the judge may make one.
void startRunners(const std::string& runner, const std::vector<std::string>& options, long jobs);
// Makes every run of ORDERS, at most one on each runner at a time, and calls DONE(i, result) as
// the result of ORDERS[i] comes; DONE returns false to have no more runs started. Then the runs
// already started end where AWAITED(i) wants their results, and the others are stopped with
// their runners. Returns the runners' first line, on how they contain the runs.
std::string runAll(
    const std::vector<RunRequest>& orders, const std::function<bool(size_t, const Result&)>& done,
    const std::function<bool(size_t)>& awaited = [](size_t) { return true; });
// Ends the runners, which end when their input does.
void endRunners();

#endif
