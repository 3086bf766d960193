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
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>

#include "checkers.h"
#include "limits.h"
#include "pool.h"
#include "report.h"
#include "rules.h"
#include "testset.h"
#include "text.h"

namespace {

const char* const usageText =
    "usage: judge [--jobs N] --runner PATH [--runner-option OPT]... [--hide PATH]... --build DIR\n"
    "             --sources DIR --python PATH --reject DIR --sample-dir DIR --count N --samples K\n"
    "             [--gen-arg ARG]... --work DIR --set DIR --time-ms MS --memory-mib MIB\n"
    "             --output-kib KIB [--sanitized] --seed-text TEXT --build-text TEXT\n"
    "             --reference NAME SOLUTION...\n";

// gen's and the validator's runs take a few ms each: more runners for them would cost more to
// start than they save.
const long long toolRunners = 4;

struct Options {
  long long jobs = 0, count = 0, samples = 0;
  std::string runner, reject, sampleDir, work, set, reference, seedText, buildText;
  std::vector<std::string> runnerOptions, hidden, genArgs;
  Places places;
  Limits limits;
  std::vector<Solution> solutions;  // in the report's order
};

[[noreturn]] void usage(const std::string& message) {
  std::cerr << "judge: " << message << "\n" << usageText;
  exit(2);
}

long long number(const std::string& option, const std::string& value, long long least) {
  bool digits = !value.empty() && value.size() <= 9 &&
                value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoll(value) < least) {
    usage(option + " takes a whole number of at least " + std::to_string(least) + ", not '" +
          value + "'");
  }
  return std::stoll(value);
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) die("cannot read the working directory: " + std::string(strerror(errno)));
  std::string whole = std::string(here) + "/" + path;
  free(here);
  return whole;
}

// The bytes of FILE, at most LIMIT; nullopt when it is no regular file.
std::optional<std::string> readFile(const std::string& file, size_t limit) {
  struct stat about;
  if (lstat(file.c_str(), &about) != 0 || !S_ISREG(about.st_mode)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // Grown as it is read, not made the size of the limit: a buffer of the limit for each of hundreds
  // of small answers would cost more than their runs.
  std::string bytes;
  char chunk[65536];
  while (bytes.size() < limit) {
    in.read(chunk, static_cast<std::streamsize>(std::min(sizeof chunk, limit - bytes.size())));
    bytes.append(chunk, static_cast<size_t>(in.gcount()));
    if (!in) break;
  }
  return bytes;
}

Options parse(int argc, char** argv) {
  Options o;
  o.jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  std::map<std::string, std::string*> texts = {{"--runner", &o.runner},
                                               {"--build", &o.places.build},
                                               {"--sources", &o.places.sources},
                                               {"--python", &o.places.python},
                                               {"--reject", &o.reject},
                                               {"--sample-dir", &o.sampleDir},
                                               {"--work", &o.work},
                                               {"--set", &o.set},
                                               {"--reference", &o.reference},
                                               {"--seed-text", &o.seedText},
                                               {"--build-text", &o.buildText}};
  std::map<std::string, std::vector<std::string>*> lists = {
      {"--runner-option", &o.runnerOptions}, {"--hide", &o.hidden}, {"--gen-arg", &o.genArgs}};
  std::map<std::string, std::pair<long long*, long long>> numbers = {
      {"--jobs", {&o.jobs, 1}},
      {"--count", {&o.count, 1}},
      {"--samples", {&o.samples, 0}},
      {"--time-ms", {&o.limits.timeMs, 1}},
      {"--memory-mib", {&o.limits.memoryMib, 1}},
      {"--output-kib", {&o.limits.outputKib, 1}}};
  std::vector<std::string> files;
  std::map<std::string, bool> given;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (arg == "--sanitized") {
      o.limits.sanitized = true;
      continue;
    }
    if (!texts.count(arg) && !lists.count(arg) && !numbers.count(arg)) {
      usage("unknown option " + arg);
    }
    if (i + 1 == argc) usage(arg + " needs a value");
    std::string value = argv[++i];
    if (lists.count(arg)) {
      lists[arg]->push_back(value);
    } else if (texts.count(arg)) {
      *texts[arg] = value;
    } else {
      *numbers[arg].first = number(arg, value, numbers[arg].second);
    }
    given[arg] = true;
  }
  for (const auto& option : texts) {
    if (!given[option.first]) usage(option.first + " is missing");
    if (option.second->empty()) usage(option.first + " needs a value");
  }
  for (const auto& option : numbers) {
    if (!given[option.first] && option.first != "--jobs") usage(option.first + " is missing");
  }
  if (o.samples > o.count) usage("--samples is more than --count");
  if (files.empty()) usage("no solution");
  for (std::string* path : {&o.runner, &o.places.build, &o.places.sources, &o.places.python,
                            &o.reject, &o.sampleDir, &o.work, &o.set}) {
    *path = absolute(*path);
  }
  for (const std::string& file : files) {
    std::string error;
    std::optional<Solution> solution = solutionOf(file, o.places, error);
    if (!solution) usage(error);
    std::string warnings = o.places.build + "/warnings/" + solution->name + ".txt";
    solution->warnings = warningCount(readFile(warnings, 1 << 20).value_or(""));
    o.solutions.push_back(*solution);
  }
  // folders() is in the report's order.
  auto order = [](const Solution& a, const Solution& b) {
    return std::make_pair(a.folder, a.name) < std::make_pair(b.folder, b.name);
  };
  std::sort(o.solutions.begin(), o.solutions.end(), order);
  for (size_t i = 1; i < o.solutions.size(); i++) {
    if (o.solutions[i].name == o.solutions[i - 1].name) {
      usage("two solutions named " + o.solutions[i].name);
    }
  }
  bool reference = std::any_of(o.solutions.begin(), o.solutions.end(), [&](const Solution& s) {
    return s.name == o.reference && s.folder->name == "accepted";
  });
  if (!reference) usage("the reference " + o.reference + " is no solution of accepted/");
  return o;
}

void writeFile(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (!out.flush()) die("cannot write " + file);
}

void makeFolder(const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0) die("cannot make " + dir + ": " + strerror(errno));
}

// A run of gen or the validator, with their limits, in WORK/FOLDER, its stderr in WORK/err/NAME.
RunOrder toolRun(const Options& o, const std::string& program, const std::string& folder,
                 const std::string& stdinPath, const std::string& name) {
  RunOrder order;
  order.argv = {o.places.build + "/" + program};
  order.cpuMs = o.limits.toolCpuMs();
  order.wallMs = Limits::wallMs(order.cpuMs);
  order.memoryMib = o.limits.toolMemoryMib();
  order.outputKib = o.limits.outputKib;
  order.dir = o.work + "/" + folder;
  order.stdinPath = stdinPath;
  order.stderrPath = o.work + "/err/" + name;
  return order;
}

// How a run of gen or the validator ended, and what it wrote to stderr, for the messages.
std::string toolReason(const Options& o, const Result& r) {
  return stopReason(r, o.limits.toolCpuMs(), o.limits.toolMemoryMib(), o.limits.outputKib);
}

// Runs every order, and returns each one's result with its stderr's first bytes.
std::vector<Result> runTools(const std::vector<RunOrder>& orders) {
  std::vector<Result> results(orders.size());
  runAll(orders, [&](size_t i, const Result& result) {
    results[i] = result;
    results[i].stderrStart = readFile(orders[i].stderrPath, 1000).value_or("");
    return true;
  });
  return results;
}

// The files of DIR but README.md and hidden ones, in byte order.
std::vector<std::string> rejectSet(const std::string& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) die("cannot read " + dir + ": " + strerror(errno));
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name[0] != '.' && name != "README.md") names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// Stops unless the validator rejects every file of the reject set as it must, and gen ran; then
// returns the bytes of every test, gen's and the samples.
std::vector<std::string> generate(const Options& o) {
  std::vector<std::string> names = rejectSet(o.reject);
  std::string shownDir = o.reject.substr(o.reject.rfind('/', o.reject.rfind('/') - 1) + 1);
  std::vector<RunOrder> orders;
  // Runs are named by number: a long file name would make a scratch name too long.
  for (size_t i = 0; i < names.size(); i++) {
    orders.push_back(toolRun(o, "validator", "validator", o.reject + "/" + names[i],
                             "reject-" + std::to_string(i)));
  }
  orders.push_back(toolRun(o, "gen", "gen", "/dev/null", "gen"));
  orders.back().argv.insert(orders.back().argv.end(), o.genArgs.begin(), o.genArgs.end());
  std::vector<Result> results = runTools(orders);
  for (size_t i = 0; i < names.size(); i++) {
    const Result& r = results[i];
    std::string message = oneLine(r.stderrStart), file = shownDir + "/" + names[i];
    if (r.how != How::Exit || r.code != 3) {
      die("validator: " + file + ", which it must reject with exit status 3: " + toolReason(o, r) +
          (message.empty() ? "" : ": " + message));
    }
    bool task = message == "FAIL test contains numbers 1..5";
    if (task != (names[i].rfind("1to5-", 0) == 0)) {
      die("validator rejected " + file + " with the wrong message: " + message);
    }
  }
  const Result& gen = results.back();
  if (gen.how != How::Exit || gen.code != 0) {
    std::string message = oneLine(gen.stderrStart);
    die("gen failed (" + toolReason(o, gen) + ")" + (message.empty() ? "" : ": " + message));
  }
  std::vector<std::string> bytes;
  for (int n = 1; n <= o.count; n++) {
    std::string file = (n <= o.samples ? o.sampleDir : o.work + "/gen") + "/" + std::to_string(n);
    std::optional<std::string> test = readFile(file, o.limits.outputKib * 1024);
    if (!test && n > o.samples) die("gen wrote no test " + std::to_string(n));
    if (!test) die("cannot read the sample " + file);
    bytes.push_back(*test);
  }
  return bytes;
}

// Stops unless the validator accepts every test; returns the tests.
std::vector<Test> validate(const Options& o, const std::vector<std::string>& bytes) {
  makeFolder(o.work + "/tests");
  std::vector<RunOrder> orders;
  for (size_t i = 0; i < bytes.size(); i++) {
    std::string file = o.work + "/tests/" + std::to_string(i + 1);
    writeFile(file, bytes[i]);
    orders.push_back(
        toolRun(o, "validator", "validator", file, std::to_string(i + 1) + "-validator"));
  }
  std::vector<Result> results = runTools(orders);
  std::vector<Test> tests;
  for (size_t i = 0; i < bytes.size(); i++) {
    const Result& r = results[i];
    int n = static_cast<int>(i + 1);
    std::string message = oneLine(r.stderrStart), shown = shownTest(n, bytes[i]);
    if (r.how == How::Exit && r.code == 3) die(shown + ": validator rejected it: " + message);
    if (r.how != How::Exit || r.code != 0) {
      die(shown + ": validator failed on it (" + toolReason(o, r) + ")" +
          (message.empty() ? "" : ": " + message));
    }
    std::optional<Test> test = parseTest(n, bytes[i], static_cast<int>(o.samples));
    if (!test) die(shown + ": the validator accepted it, but it is no test of the task");
    tests.push_back(*test);
  }
  return tests;
}

std::string runName(const Solution& solution, const Test& test) {
  return solution.name + "-" + std::to_string(test.number);
}

// Runs every solution on every test, each in a fresh folder; returns results[s][t], solution s
// on test t, and fills CONTAINMENT with the runners' line. The runs stop early at a test that the
// reference does not answer: the job stops there, and the runs after it, a whole test set of them
// when the reference loops, would only delay that.
std::vector<std::vector<Result>> runSolutions(const Options& o, const std::vector<Test>& tests,
                                              std::string& containment) {
  std::vector<std::vector<Result>> results(o.solutions.size(), std::vector<Result>(tests.size()));
  std::vector<RunOrder> orders;
  std::vector<std::pair<size_t, size_t>> of;  // the solution and the test of each order
  for (size_t t = 0; t < tests.size(); t++) {
    for (size_t s = 0; s < o.solutions.size(); s++) {
      const Solution& solution = o.solutions[s];
      RunOrder order;
      order.argv = solution.argv;
      order.cpuMs = o.limits.cpuMs(*solution.folder);
      order.wallMs = Limits::wallMs(order.cpuMs);
      order.memoryMib = o.limits.runMemoryMib();
      order.outputKib = o.limits.outputKib;
      order.dir = o.work + "/" + runName(solution, tests[t]);
      order.stdinPath = "/dev/null";
      order.stderrPath = o.work + "/err/" + runName(solution, tests[t]);
      makeFolder(order.dir);
      writeFile(order.dir + "/vorna.in", tests[t].line + "\n");
      orders.push_back(order);
      of.emplace_back(s, t);
    }
  }
  std::vector<std::string> options = o.runnerOptions;
  for (const std::string& folder : o.hidden) options.insert(options.end(), {"--hide", folder});
  startRunners(o.runner, options, o.jobs);
  containment = runAll(orders, [&](size_t i, const Result& got) {
    auto [s, t] = of[i];
    Result& r = results[s][t];
    r = got;
    // The output limit bounds what a run can write; a byte more tells a longer output apart.
    r.output = readFile(orders[i].dir + "/vorna.out", o.limits.outputKib * 1024 + 1);
    r.stderrStart = readFile(orders[i].stderrPath, 1000).value_or("");
    return !(o.solutions[s].name == o.reference && (r.how != How::Exit || r.code != 0));
  });
  endRunners();
  return results;
}

// The answer to each test, the reference's vorna.out; stops when the reference gave none.
std::vector<std::string> takeAnswers(const Options& o, const std::vector<Test>& tests,
                                     const std::vector<Result>& reference) {
  std::vector<std::string> answers;
  long long cpu = o.limits.cpuMs(*findFolder("accepted"));
  for (size_t t = 0; t < tests.size(); t++) {
    std::string why =
        noAnswerReason(reference[t], cpu, o.limits.runMemoryMib(), o.limits.outputKib);
    if (!why.empty()) {
      std::string message = oneLine(reference[t].stderrStart);
      die(tests[t].shown() + ": " + o.reference + " gave no answer (" + why + ")" +
          (message.empty() ? "" : ": " + message));
    }
    answers.push_back(*reference[t].output);
  }
  return answers;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  catchStopSignals();
  makeFolder(o.work + "/err");
  makeFolder(o.work + "/gen");
  makeFolder(o.work + "/validator");
  std::vector<std::string> options = o.runnerOptions;
  // gen and the validator, the jury's own, read and write only what the job gives them: they keep
  // the limits but forgo the namespaces, which would cost more than their runs.
  options.push_back("--no-namespaces");
  startRunners(o.runner, options, std::min(o.jobs, toolRunners));
  std::vector<Test> tests = validate(o, generate(o));
  endRunners();
  for (const std::string& warning : repeatWarnings(tests)) {
    std::cerr << "judge: warning: " << warning << "\n";
  }

  Report report;
  report.tests = &tests;
  report.solutions = &o.solutions;
  std::vector<std::vector<Result>> results = runSolutions(o, tests, report.containment);
  exitIfSignalled();
  size_t reference = 0;
  while (o.solutions[reference].name != o.reference) reference++;

  report.answers = takeAnswers(o, tests, results[reference]);
  report.judged.resize(o.solutions.size());
  for (size_t s = 0; s < o.solutions.size(); s++) {
    for (size_t t = 0; t < tests.size(); t++) {
      report.judged[s].push_back(judgeRun(results[s][t], report.answers[t], o.limits));
    }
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
