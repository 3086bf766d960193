// judge: runs every program of the job through the runner: the validator on the reject set, gen,
// the validator on every test, then every solution on every test; takes the reference's answers,
// judges each run by the ICPC and the CMS checker, prints the report, and checks each solution
// against its folder's rule and time margin.
//
// Usage: judge [--jobs N] --runner PATH [--runner-option OPT]... [--hide PATH]... --build DIR
//              --sources DIR --python PATH --reject DIR --sample-dir DIR --count N --samples K
//              [--gen-arg ARG]... --work DIR --set DIR --time-ms MS --memory-mib MIB
//              --output-kib KIB [--sanitized] --seed-text TEXT --build-text TEXT
//              --reference NAME SOLUTION...
// BUILD holds gen, the validator and the C++ solutions. The validator must reject every file of
// --reject (but README.md) with testlib's exit status 3, with the task's message exactly on those
// named 1to5-. gen runs with the ARGs in WORK/gen and writes tests K+1 to N; tests 1 to K are the
// files of --sample-dir; the validator must accept each. SOLUTION is FOLDER/NAME.EXT under
// --sources: a C++ one runs as BUILD/NAME, a Python 3 one as PYTHON SOURCES/FOLDER/NAME.py, each
// run in a fresh folder WORK/NAME-T holding vorna.in, its stderr in WORK/err/. The reference, a
// solution of accepted/, gives each answer. --sanitized: the programs are sanitizer builds, which
// run with no memory limit. --jobs (default: the online cores) runner processes, each started as
// PATH OPT..., take one run at a time; gen's and the validator's with --no-namespaces, the
// solutions' with --hide PATH for each --hide.
//
// Prints the whole report on stdout: a row for each test with each solution's verdict, a line
// for each solution, the limits, gen's command line (TEXT) and the build (TEXT). When every check
// has passed, writes the tests N and the answers N.a into --set and exits 0. Exits 1 with one line
// on stderr when the validator or gen fails, a test is invalid, a solution broke its folder's rule
// or margin, the reference gave no answer, gen's tests miss an equality pattern or repeat one, or
// a runner stopped; 2 with the usage on a wrong command line; 128 + the signal, without a
// message, on SIGINT, SIGTERM or SIGHUP, after stopping the runners and so their runs.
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
  std::vector<std::vector<Judged>> judged;  // judged[s][t]
  std::vector<Result> reference;            // the reference's run of each test, its output cut
  std::vector<std::optional<std::string>> answers;
  std::vector<std::vector<std::pair<size_t, Result>>> waiting;  // runs of test t before its answer
};

// Runs every solution on every test, each in a fresh folder, and fills J; returns the runners'
// line. The runs stop early at a test that the reference does not answer: the job stops there,
// and the runs after it, a whole test set of them when the reference loops, would only delay that.
std::string runSolutions(const Options& o, const std::vector<Test>& tests, Judging& j) {
  size_t n = o.solutions.size(), reference = 0;
  while (o.solutions[reference].name != o.reference) reference++;
  j.judged.assign(n, std::vector<Judged>(tests.size()));
  j.reference.assign(tests.size(), Result());
  j.answers.assign(tests.size(), std::nullopt);
  j.waiting.assign(tests.size(), {});
  std::vector<RunOrder> orders;
  for (size_t t = 0; t < tests.size(); t++) {
    for (size_t s = 0; s < n; s++) {
      std::string name = o.solutions[s].name + "-" + std::to_string(tests[t].number);
      RunOrder order;
      order.argv = o.solutions[s].argv;
      order.cpuMs = o.limits.cpuMs(*o.solutions[s].folder);
      order.wallMs = Limits::wallMs(order.cpuMs);
      order.memoryMib = o.limits.runMemoryMib();
      order.outputKib = o.limits.outputKib;
      order.dir = o.work + "/" + name;
      order.stdinPath = "/dev/null";
      order.stderrPath = o.work + "/err/" + name;
      makeFolder(order.dir);
      writeFile(order.dir + "/vorna.in", tests[t].line + "\n");
      orders.push_back(order);
    }
  }
  long long referenceCpu = o.limits.cpuMs(*o.solutions[reference].folder);
  auto judgeNow = [&](size_t s, size_t t, Result r) {
    j.judged[s][t] = judgeRun(r, *j.answers[t], o.limits);
    j.judged[s][t].result.output.reset();
  };
  std::vector<std::string> options = o.runnerOptions;
  for (const std::string& folder : o.hidden) options.insert(options.end(), {"--hide", folder});
  startRunners(o.runner, options, o.jobs);
  std::string containment = runAll(orders, [&](size_t i, const Result& got) {
    size_t s = i % n, t = i / n;
    Result r = got;
    // The output limit bounds what a run can write; a byte more tells a longer output apart.
    r.output = readFile(orders[i].dir + "/vorna.out", o.limits.outputKib * 1024 + 1);
    r.said = lastLine(readTail(orders[i].stderrPath, 4096));
    removeAll(orders[i].dir);
    removeAll(orders[i].stderrPath);
    if (s != reference) {
      if (j.answers[t]) return judgeNow(s, t, r), true;
      j.waiting[t].emplace_back(s, r);
      return true;
    }
    bool answered =
        noAnswerReason(r, referenceCpu, o.limits.runMemoryMib(), o.limits.outputKib).empty();
    j.reference[t] = r;
    if (r.output) j.reference[t].output = r.output->substr(0, 64);
    if (!answered) return false;
    j.answers[t] = *r.output;
    judgeNow(s, t, r);
    for (auto& [other, result] : j.waiting[t]) judgeNow(other, t, result);
    j.waiting[t].clear();
    return true;
  });
  endRunners();
  return containment;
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
  report.judged = std::move(judging.judged);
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
  for (size_t t = 0; t < tests.size(); t++) {
    std::string n = o.set + "/" + std::to_string(tests[t].number);
    writeFile(n, tests[t].line + "\n");
    writeFile(n + ".a", report.answers[t]);
  }
  exitIfSignalled();
  return 0;
}
