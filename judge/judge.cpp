// judge: runs every program of the job through the runner: the validator on the reject set, gen,
// the validator on every test, then every solution on every test; takes the reference's answers,
// judges each run by the ICPC and the CMS checker, prints the report, and checks each solution
// against its folder's rule and time margin.
//
// Usage: judge [--jobs N] --runner PATH [--runner-option OPT]... [--hide PATH]... --build DIR
//              --sources DIR --python PATH --reject DIR --sample-dir DIR --count N --samples K
//              [--gen-arg ARG]... --work DIR --set DIR --time-ms MS --memory-mib MIB
//              --output-kib KIB --seed-text TEXT [--exported DIR] --reference NAME
//              SOLUTION...
// BUILD holds gen, the validator and the C++ solutions. The validator must reject every file of
// --reject (but README.md) with testlib's exit status 3, with the task's message exactly on those
// named 1to5-. gen runs with the ARGs in WORK/gen and writes tests K+1 to N; tests 1 to K are the
// files of --sample-dir; the validator must accept each. SOLUTION is FOLDER/NAME.EXT under
// --sources: a C++ one runs as BUILD/NAME, a Python 3 one as PYTHON SOURCES/FOLDER/NAME.py, each
// run in a fresh folder WORK/NAME-T holding vorna.in, its stderr in WORK/err/. The reference, a
// solution of accepted/, gives each answer; when the programs are sanitizer builds, the runs have
// no memory limit. --exported DIR holds each solution's form in the ICPC packages, built
// as DIR/NAME (C++) or as DIR/FOLDER/NAME.py: each runs on every test too, reading it on stdin and
// answering on stdout in an empty folder, and must get its solution's verdict. --jobs (default:
// the processors it may use) runner processes, each started as PATH OPT..., take one run at a time;
// gen's and the validator's with --no-namespaces, the solutions' with --hide PATH for each --hide.
//
// Prints the whole report on stdout: a row for each test with each solution's verdict, a line
// for each solution, the limits, gen's command line (TEXT) and the build, with its type. When every
// check has passed, writes the tests N and the answers N.a into --set and exits 0. Exits 1 with one
// line on stderr when the validator or gen fails, a test is invalid, a solution broke its folder's
// rule or margin, the reference gave no answer, gen's tests miss an equality pattern or repeat one,
// an exported form got another verdict than its solution, or a runner stopped; 2 with the usage on
// a wrong command line; 128 + the signal, without a message, on SIGINT, SIGTERM or SIGHUP, after
// stopping the runners and so their runs.
#include <algorithm>
#include <iostream>

#include "checkers.h"
#include "files.h"
#include "options.h"
#include "pool.h"
#include "report.h"
#include "rules.h"
#include "testset.h"
#include "text.h"
#include "tools.h"

namespace {

// What the judging keeps of the runs, filled as their results come: each run judged as soon as its
// test's answer is known, its output and folder then dropped, so that neither memory nor disk
// grows with the runs.
struct Judging {
  // judged[k][t]: solution k on test t, for k below the count of solutions; above it, the exported
  // form of solution k - count.
  std::vector<std::vector<Judged>> judged;
  std::vector<Result> reference;  // the reference's run of each test, its output cut
  std::vector<std::optional<std::string>> answers;
  std::vector<std::vector<std::pair<size_t, Result>>> waiting;  // runs of test t before its answer
};

// The run of solution S (or, EXPORTED, of its exported form, on the standard streams) on TEST.
RunRequest orderOf(const Options& o, size_t s, const Test& test, bool exported) {
  const Solution& solution = o.solutions[s];
  std::string name =
      (exported ? "exported-" : "") + solution.name + "-" + std::to_string(test.number);
  RunRequest order;
  order.argv = exported ? solution.exportedArgv : solution.argv;
  order.cpuMs = o.limits.cpuMs(*solution.folder);
  order.wallMs = Limits::wallMs(order.cpuMs);
  order.memoryMib = o.limits.runMemoryMib();
  order.outputKib = o.limits.outputKib;
  order.dir = o.work + "/" + name;
  order.stdinPath = exported ? o.work + "/tests/" + std::to_string(test.number) : "/dev/null";
  order.stdoutPath = exported ? o.work + "/out/" + name : "/dev/null";
  order.stderrPath = o.work + "/err/" + name;
  makeFolder(order.dir);
  if (!exported) writeFile(order.dir + "/vorna.in", test.line + "\n");
  return order;
}

// Runs every solution (and its exported form, when there is one) on every test, each in a fresh
// folder, and fills J; returns the runners' line. The runs stop early at a test that the reference
// does not answer: the job stops at the first such test, and the runs after it, a whole test set
// of them when the reference loops, would only delay that. Of the runs already started then, only
// the reference's on earlier tests are awaited.
std::string runSolutions(const Options& o, const std::vector<Test>& tests, Judging& j) {
  size_t n = o.solutions.size(), reference = 0, unanswered = tests.size();
  while (o.solutions[reference].name != o.reference) reference++;
  bool exported = !o.exported.empty();
  j.judged.assign(exported ? 2 * n : n, std::vector<Judged>(tests.size()));
  j.reference.assign(tests.size(), Result());
  j.answers.assign(tests.size(), std::nullopt);
  j.waiting.assign(tests.size(), {});
  if (exported) makeFolder(o.work + "/out");
  std::vector<RunRequest> orders;
  std::vector<std::pair<size_t, size_t>> of;  // k and t of each order
  for (size_t t = 0; t < tests.size(); t++) {
    for (size_t k = 0; k < j.judged.size(); k++) {
      orders.push_back(orderOf(o, k % n, tests[t], k >= n));
      of.emplace_back(k, t);
    }
  }
  long long referenceCpu = o.limits.cpuMs(*o.solutions[reference].folder);
  auto judgeNow = [&](size_t k, size_t t, Result r) {
    j.judged[k][t] = judgeRun(r, *j.answers[t], o.limits);
    j.judged[k][t].result.output.reset();
  };
  std::vector<std::string> options = o.runnerOptions;
  for (const std::string& folder : o.hidden) options.insert(options.end(), {"--hide", folder});
  startRunners(o.runner, options, o.jobs);
  // Takes each result as it comes, so that no output is kept longer than its run.
  auto take = [&](size_t i, const Result& got) {
    auto [k, t] = of[i];
    const RunRequest& order = orders[i];
    Result r = got;
    // The output limit bounds what a run can write; a byte more tells a longer output apart.
    std::string output = k < n ? order.dir + "/vorna.out" : order.stdoutPath;
    r.output = readFile(output, o.limits.outputKib * 1024 + 1);
    r.said = lastLine(readTail(order.stderrPath, 4096));
    for (const std::string& path : {order.dir, order.stderrPath, output}) removeAll(path);
    if (k != reference) {
      if (j.answers[t]) return judgeNow(k, t, r), true;
      j.waiting[t].emplace_back(k, r);
      return true;
    }
    bool answered =
        noAnswerReason(r, referenceCpu, o.limits.runMemoryMib(), o.limits.outputKib).empty();
    j.reference[t] = r;
    if (r.output) j.reference[t].output = r.output->substr(0, 64);
    if (!answered) {
      unanswered = std::min(unanswered, t);
      return false;
    }
    j.answers[t] = *r.output;
    judgeNow(k, t, r);
    for (auto& [other, result] : j.waiting[t]) judgeNow(other, t, result);
    j.waiting[t].clear();
    return true;
  };
  auto awaited = [&](size_t i) { return of[i].first == reference && of[i].second < unanswered; };
  std::string containment = runAll(orders, take, awaited);
  endRunners();
  return containment;
}

// Empty when every exported form got the verdict of its solution on every test; else the first
// that did not, as the stop message says it.
std::string exportedProblem(const Options& o, const std::vector<Test>& tests, const Judging& j) {
  size_t n = o.solutions.size();
  for (size_t s = 0; s < n && j.judged.size() > n; s++) {
    for (size_t t = 0; t < tests.size(); t++) {
      Verdict own = j.judged[s][t].icpc, form = j.judged[n + s][t].icpc;
      if (own == form) continue;
      const Judged& run = j.judged[n + s][t];
      std::string said = run.result.said.empty() ? "" : ": " + run.result.said;
      return o.solutions[s].name + " (" + o.solutions[s].folder->name + ") got " + display(own) +
             " on " + tests[t].shown() + ", but its form in the ICPC packages, on the standard " +
             "streams, got " + display(form) + said +
             ": the ICPC systems would judge it otherwise, so no package is written";
    }
  }
  return "";
}

// The answer to each test, the reference's vorna.out; stops when the reference gave none.
std::vector<std::string> takeAnswers(const Options& o, const std::vector<Test>& tests,
                                     const Judging& j) {
  std::vector<std::string> answers;
  long long cpu = o.limits.cpuMs(*findFolder("accepted"));
  for (size_t t = 0; t < tests.size(); t++) {
    const Result& r = j.reference[t];
    std::string why = noAnswerReason(r, cpu, o.limits.runMemoryMib(), o.limits.outputKib);
    if (!why.empty()) {
      die(tests[t].shown() + ": " + o.reference + " gave no answer (" + why + ")" +
          (r.said.empty() ? "" : ": " + r.said));
    }
    answers.push_back(*j.answers[t]);
  }
  return answers;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parseOptions(argc, argv);
  catchStopSignals();
  makeFolder(o.work + "/err");
  std::vector<Test> tests = makeTests(o);
  for (const std::string& warning : repeatWarnings(tests)) {
    std::cerr << "judge: warning: " << warning << "\n";
  }

  Report report;
  report.tests = &tests;
  report.solutions = &o.solutions;
  Judging judging;
  report.containment = runSolutions(o, tests, judging);
  exitIfSignalled();
  report.answers = takeAnswers(o, tests, judging);
  std::string exported = exportedProblem(o, tests, judging);
  report.judged.assign(judging.judged.begin(), judging.judged.begin() + o.solutions.size());
  for (size_t s = 0; s < o.solutions.size(); s++) {
    report.broken.push_back(brokenRule(*o.solutions[s].folder, tests, report.judged[s], o.limits));
  }
  report.patterns = patternProblem(tests);
  report.seedText = o.seedText;
  report.buildText = o.buildText;
  report.limits = o.limits;
  printReport(report);
  exitIfSignalled();

  if (!report.patterns.empty()) {
    die("gen's tests do not cover every equality pattern once: " + report.patterns);
  }
  for (size_t s = 0; s < o.solutions.size(); s++) {
    if (!report.broken[s].empty()) {
      die(o.solutions[s].name + " (" + o.solutions[s].folder->name + ") " + report.broken[s]);
    }
  }
  if (!exported.empty()) die(exported);
  for (size_t t = 0; t < tests.size(); t++) {
    std::string n = o.set + "/" + std::to_string(tests[t].number);
    writeFile(n, tests[t].line + "\n");
    writeFile(n + ".a", report.answers[t]);
  }
  exitIfSignalled();
  return 0;
}
