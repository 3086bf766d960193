// judge: runs every solution on every test through the runner, takes the reference's answers,
// judges each run by the ICPC and the CMS checker, prints the report, and checks each solution
// against its folder's rule and time margin.
//
// Usage: judge [--jobs N] --runner PATH [--runner-option OPT]... --build DIR --sources DIR
//              --python PATH --tests DIR --count N --samples K --answers DIR --work DIR
//              --time-ms MS --memory-mib MIB --output-kib KIB --reference NAME SOLUTION...
// SOLUTION is FOLDER/NAME.EXT under --sources: a C++ one runs as BUILD/NAME, a Python 3 one as
// PYTHON SOURCES/FOLDER/NAME.py. --tests holds the valid tests 1 to N, the first K the samples.
// The reference, a solution of accepted/, gives each answer, written byte for byte as
// ANSWERS/N.a. Each run has a fresh folder WORK/NAME-N holding vorna.in, its stderr goes to
// WORK/err/NAME-N. --memory-mib 0 is no memory limit. --jobs (default: the online cores) runner
// processes, each started as PATH OPT..., take one run at a time; they start in a network namespace
// of the judge's own, with no network, where the judge may make one.
//
// Prints the report on stdout: a row for each test with each solution's verdict, then a line for
// each solution. Exit status: 0 when every solution kept its folder's rule and margin; 1 with one
// line on stderr when one did not, when the reference gave no answer, when gen's tests miss an
// equality pattern or repeat one, or when a runner stopped; 2 with the usage on a wrong command
// line; 128 + the signal, without a message, on SIGINT, SIGTERM or SIGHUP, after stopping the
// runners and so their runs.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "judging.h"

extern char** environ;

namespace {

const char* const usageText =
    "usage: judge [--jobs N] --runner PATH [--runner-option OPT]... --build DIR --sources DIR\n"
    "             --python PATH --tests DIR --count N --samples K --answers DIR --work DIR\n"
    "             --time-ms MS --memory-mib MIB --output-kib KIB --reference NAME SOLUTION...\n";

struct Options {
  long long jobs = 0, count = 0, samples = 0, timeMs = 0, memoryMib = 0, outputKib = 0;
  std::string runner, tests, answers, work, reference;
  std::vector<std::string> runnerOptions;
  Places places;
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
  if (here == nullptr) {
    fprintf(stderr, "judge: cannot read the working directory: %s\n", strerror(errno));
    exit(1);
  }
  std::string whole = std::string(here) + "/" + path;
  free(here);
  return whole;
}

Solution solutionOf(const std::string& path, const Places& places) {
  size_t slash = path.find('/'), dot = path.rfind('.');
  if (slash == std::string::npos || dot == std::string::npos || dot < slash + 2) {
    usage("a solution is FOLDER/NAME.EXT, not '" + path + "'");
  }
  Solution solution;
  solution.name = path.substr(slash + 1, dot - slash - 1);
  solution.folder = findFolder(path.substr(0, slash));
  solution.language = findLanguage(path.substr(dot));
  if (!solution.folder || solution.name.find('/') != std::string::npos) {
    std::string known;
    for (const Folder& folder : folders()) known += (known.empty() ? "" : ", ") + folder.name;
    usage(path + ": its folder is none of " + known);
  }
  if (!solution.language) {
    std::string known;
    for (const Language& language : languages()) {
      known += (known.empty() ? "" : ", ") + language.extension;
    }
    usage(path + ": its extension is none of " + known);
  }
  solution.argv = solution.language->command(places, solution.folder->name, solution.name);
  return solution;
}

Options parse(int argc, char** argv) {
  Options o;
  o.jobs = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  std::map<std::string, std::string*> texts = {{"--runner", &o.runner},
                                               {"--build", &o.places.build},
                                               {"--sources", &o.places.sources},
                                               {"--python", &o.places.python},
                                               {"--tests", &o.tests},
                                               {"--answers", &o.answers},
                                               {"--work", &o.work},
                                               {"--reference", &o.reference}};
  std::map<std::string, std::pair<long long*, long long>> numbers = {
      {"--jobs", {&o.jobs, 1}},
      {"--count", {&o.count, 1}},
      {"--samples", {&o.samples, 0}},
      {"--time-ms", {&o.timeMs, 1}},
      {"--memory-mib", {&o.memoryMib, 0}},
      {"--output-kib", {&o.outputKib, 1}}};
  std::vector<std::string> files;
  std::map<std::string, bool> given;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (arg != "--runner-option" && !texts.count(arg) && !numbers.count(arg)) {
      usage("unknown option " + arg);
    }
    if (i + 1 == argc) usage(arg + " needs a value");
    std::string value = argv[++i];
    if (arg == "--runner-option") {
      o.runnerOptions.push_back(value);
    } else if (texts.count(arg)) {
      *texts[arg] = value;
    } else {
      *numbers[arg].first = number(arg, value, numbers[arg].second);
    }
    given[arg] = true;
  }
  for (const auto& option : texts) {
    if (!given[option.first]) usage(option.first + " is missing");
  }
  for (const auto& option : numbers) {
    if (!given[option.first] && option.first != "--jobs") usage(option.first + " is missing");
  }
  if (o.samples > o.count) usage("--samples is more than --count");
  for (const auto& option : texts) {
    if (option.second->empty()) usage(option.first + " needs a value");
  }
  if (files.empty()) usage("no solution");
  for (std::string* path : {&o.runner, &o.places.build, &o.places.sources, &o.places.python,
                            &o.tests, &o.answers, &o.work}) {
    *path = absolute(*path);
  }
  for (const std::string& file : files) o.solutions.push_back(solutionOf(file, o.places));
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

// The runners, and the signals that stop the judge.
struct Runner {
  pid_t pid = 0;
  int in = -1, out = -1;
  std::string buffer;
  bool greeted = false;
  long run = -1;  // the run it has, -1 when none
};
std::vector<Runner> runners;
int stopSignals = -1;

// Stops every runner still there with SIGNAL; they kill their runs.
void stopRunners(int signal) {
  for (Runner& r : runners) {
    if (r.pid == 0) continue;
    kill(r.pid, signal);
    close(r.in);
    waitpid(r.pid, nullptr, 0);
    r.pid = 0;
  }
}

[[noreturn]] void die(const std::string& message) {
  stopRunners(SIGTERM);
  std::cerr << "judge: " << message << "\n";
  exit(1);
}

// Exits 128 + a stop signal that has come.
void exitIfSignalled() {
  signalfd_siginfo info;
  if (read(stopSignals, &info, sizeof info) == sizeof info) {
    stopRunners(static_cast<int>(info.ssi_signo));
    exit(128 + static_cast<int>(info.ssi_signo));
  }
}

[[noreturn]] void runnerStopped(Runner& runner, const std::string& why) {
  exitIfSignalled();
  int status = 0;
  if (why.empty()) {
    close(runner.in);
    waitpid(runner.pid, &status, 0);
    runner.pid = 0;
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A signal that stopped the runner came to the whole job: the judge is interrupted too.
    if (status == 128 + SIGINT || status == 128 + SIGTERM || status == 128 + SIGHUP) {
      stopRunners(SIGTERM);
      exit(status);
    }
  }
  die("the runner stopped (" + (why.empty() ? "exit status " + std::to_string(status) : why) + ")");
}

void startRunners(const Options& o, const sigset_t& mask) {
  std::vector<std::string> words = {o.runner};
  words.insert(words.end(), o.runnerOptions.begin(), o.runnerOptions.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // One namespace for all the runners, which would each make one of their own, at a cost.
  // The judge needs no network; where it cannot make one, each runner does as it can.
  unshare(CLONE_NEWNET);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The runners stop on the signals that stop the judge, whatever it was started with.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  runners.resize(o.jobs);
  for (Runner& r : runners) {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) die("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    int error = posix_spawn(&r.pid, o.runner.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    r.in = to[1];
    r.out = from[0];
    if (error != 0) {
      r.pid = 0;
      die("cannot start the runner " + o.runner + ": " + strerror(error));
    }
  }
  posix_spawnattr_destroy(&attributes);
}

// Waits for the next line of a runner that owes one; fills LINE and returns the runner.
Runner& nextLine(std::string& line) {
  while (true) {
    for (Runner& r : runners) {
      size_t end = r.buffer.find('\n');
      if (end == std::string::npos) continue;
      line = r.buffer.substr(0, end);
      r.buffer.erase(0, end + 1);
      return r;
    }
    std::vector<pollfd> ready = {{stopSignals, POLLIN, 0}};
    std::vector<Runner*> owing;
    for (Runner& r : runners) {
      if (r.pid != 0 && (!r.greeted || r.run >= 0)) {
        ready.push_back({r.out, POLLIN, 0});
        owing.push_back(&r);
      }
    }
    if (poll(ready.data(), ready.size(), -1) < 0) {
      if (errno == EINTR) continue;
      die("poll: " + std::string(strerror(errno)));
    }
    if (ready[0].revents != 0) exitIfSignalled();
    for (size_t i = 0; i < owing.size(); i++) {
      if (ready[i + 1].revents == 0) continue;
      char chunk[4096];
      ssize_t got = read(owing[i]->out, chunk, sizeof chunk);
      if (got <= 0) runnerStopped(*owing[i], "");
      owing[i]->buffer.append(chunk, got);
    }
  }
}

// A run to make: the fields of its request, and where its result goes.
struct Request {
  std::vector<std::string> fields;
  Result* result;
  bool reference;
};

Result parseResult(Runner& runner, const std::string& line) {
  std::istringstream in(line);
  std::string how, rest;
  std::vector<std::string> numbers(4);
  in >> how >> numbers[0] >> numbers[1] >> numbers[2] >> numbers[3];
  bool good = static_cast<bool>(in) && !(in >> rest) && line.find("  ") == std::string::npos;
  for (const std::string& n : numbers) {
    good = good && n.size() <= 18 && n.find_first_not_of("0123456789") == std::string::npos;
  }
  std::optional<How> kind = parseHow(how);
  if (!good || !kind) runnerStopped(runner, "it wrote " + shellQuoted(line));
  Result result;
  result.how = *kind;
  result.code = std::stoll(numbers[0]);
  result.cpuMs = std::stoll(numbers[1]);
  result.wallMs = std::stoll(numbers[2]);
  result.memoryKib = std::stoll(numbers[3]);
  return result;
}

void send(Runner& runner, const Request& request) {
  std::string bytes;
  for (const std::string& field : request.fields) bytes += field + '\0';
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t wrote = write(runner.in, bytes.data() + sent, bytes.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) runnerStopped(runner, "");
    sent += wrote;
  }
}

// Makes every run, at most one on each runner at a time; returns the runners' containment line.
std::string runAll(const std::vector<Request>& requests) {
  std::string containment, line;
  size_t next = 0, sent = 0, done = 0;
  while (done < sent || next < requests.size() || containment.empty()) {
    Runner& r = nextLine(line);
    if (!r.greeted) {
      if (line.rfind("runs ", 0) != 0) runnerStopped(r, "it began with " + shellQuoted(line));
      r.greeted = true;
      if (containment.empty()) containment = line;
    } else if (r.run < 0) {
      runnerStopped(r, "it wrote a line unasked: " + shellQuoted(line));
    } else {
      const Request& request = requests[r.run];
      *request.result = parseResult(r, line);
      r.run = -1;
      done++;
      // The job stops at a test that the reference does not answer: the runs queued after it, a
      // whole test set of them when the reference loops, would only delay that. Those before it
      // have all been sent, in the order of the tests, so its first such test is among these.
      if (request.reference && (request.result->how != How::Exit || request.result->code != 0)) {
        next = requests.size();
      }
    }
    if (next < requests.size()) {
      r.run = static_cast<long>(next++);
      sent++;
      send(r, requests[r.run]);
    }
  }
  for (Runner& r : runners) {
    close(r.in);
    if (r.pid != 0) waitpid(r.pid, nullptr, 0);
    r.pid = 0;
  }
  return containment;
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

void writeFile(const std::string& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
  if (!out.flush()) die("cannot write " + file);
}

std::string fixed(double value, int decimals) {
  char text[32];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string counts(const std::vector<Judged>& runs, Verdict Judged::*by) {
  std::string text;
  for (Verdict verdict : allVerdicts()) {
    long n =
        std::count_if(runs.begin(), runs.end(), [&](const Judged& j) { return j.*by == verdict; });
    if (n > 0) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + display(verdict);
  }
  return text;
}

// Prints ROWS as a table, each column as wide as its widest cell: RIGHT[c] aligns column c to the
// right, GAPS[c] goes before it (two spaces by default).
void printTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right,
                const std::vector<std::string>& gaps) {
  std::vector<size_t> width;
  for (const auto& row : rows) {
    width.resize(std::max(width.size(), row.size()));
    for (size_t c = 0; c < row.size(); c++) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string text;
    for (size_t c = 0; c < row.size(); c++) {
      std::string pad(width[c] - row[c].size(), ' ');
      std::string gap = c == 0 ? "" : c < gaps.size() ? gaps[c] : "  ";
      text += gap + (c < right.size() && right[c] ? pad + row[c] : row[c] + pad);
    }
    std::cout << text.erase(text.find_last_not_of(' ') + 1) << "\n";
  }
}

const char* limitNote(How how) {
  switch (how) {
    case How::Time:
      return "CPU time";
    case How::Wall:
      return "wall clock";
    case How::Memory:
      return "memory limit";
    case How::Output:
      return "output limit";
    default:
      return nullptr;
  }
}

// The tests 1 to N of --tests.
std::vector<Test> readTests(const Options& o) {
  std::vector<Test> tests;
  for (int n = 1; n <= o.count; n++) {
    std::string file = o.tests + "/" + std::to_string(n);
    std::optional<std::string> bytes = readFile(file, 100);
    std::optional<Test> test = bytes ? parseTest(n, *bytes, o.samples) : std::nullopt;
    if (!test) die("no valid test " + file);
    tests.push_back(*test);
  }
  return tests;
}

std::string runName(const Solution& solution, const Test& test) {
  return solution.name + "-" + std::to_string(test.number);
}

// Runs every solution on every test, each in a fresh folder; returns results[s][t], solution s
// on test t, and fills CONTAINMENT with the runners' line.
std::vector<std::vector<Result>> runEverything(const Options& o, const std::vector<Test>& tests,
                                               const sigset_t& mask, std::string& containment) {
  std::vector<std::vector<Result>> results(o.solutions.size(), std::vector<Result>(tests.size()));
  std::vector<Request> requests;
  std::string errors = o.work + "/err";
  if (mkdir(errors.c_str(), 0755) != 0) die("cannot make " + errors + ": " + strerror(errno));
  for (size_t t = 0; t < tests.size(); t++) {
    for (size_t s = 0; s < o.solutions.size(); s++) {
      const Solution& solution = o.solutions[s];
      std::string dir = o.work + "/" + runName(solution, tests[t]);
      if (mkdir(dir.c_str(), 0755) != 0) die("cannot make " + dir + ": " + strerror(errno));
      writeFile(dir + "/vorna.in", tests[t].line + "\n");
      long long cpu = cpuLimitMs(*solution.folder, o.timeMs);
      Request request{
          {std::to_string(cpu), std::to_string(wallLimitMs(cpu)), std::to_string(o.memoryMib),
           std::to_string(o.outputKib), dir, "/dev/null", "/dev/null",
           errors + "/" + runName(solution, tests[t]), std::to_string(solution.argv.size())},
          &results[s][t],
          solution.name == o.reference};
      request.fields.insert(request.fields.end(), solution.argv.begin(), solution.argv.end());
      requests.push_back(request);
    }
  }
  startRunners(o, mask);
  containment = runAll(requests);
  for (size_t s = 0; s < o.solutions.size(); s++) {
    for (size_t t = 0; t < tests.size(); t++) {
      std::string run = runName(o.solutions[s], tests[t]);
      // The output limit bounds what a run can write; a byte more tells a longer output apart.
      results[s][t].output = readFile(o.work + "/" + run + "/vorna.out", o.outputKib * 1024 + 1);
      results[s][t].stderrStart = readFile(errors + "/" + run, 1000).value_or("");
    }
  }
  return results;
}

// The answer to each test, the reference's vorna.out, also written as ANSWERS/N.a; stops when
// the reference gave none.
std::vector<std::string> takeAnswers(const Options& o, const std::vector<Test>& tests,
                                     const std::vector<Result>& reference) {
  std::vector<std::string> answers;
  long long cpu = cpuLimitMs(*findFolder("accepted"), o.timeMs);
  for (size_t t = 0; t < tests.size(); t++) {
    std::string why = noAnswerReason(reference[t], cpu, o.memoryMib, o.outputKib);
    if (!why.empty()) {
      // Its stderr on one line, as far as it is text.
      std::string message = reference[t].stderrStart.substr(0, reference[t].stderrStart.find('\0'));
      if (!message.empty() && message.back() == '\n') message.pop_back();
      std::replace(message.begin(), message.end(), '\n', ' ');
      die(tests[t].shown() + ": " + o.reference + " gave no answer (" + why + ")" +
          (message.empty() ? "" : ": " + message));
    }
    answers.push_back(*reference[t].output);
    writeFile(o.answers + "/" + std::to_string(tests[t].number) + ".a", answers.back());
  }
  return answers;
}

// A row for each test: its pattern, values and answer, each solution's verdict, and the notes.
void printRows(const Options& o, const std::vector<Test>& tests,
               const std::vector<std::string>& answers,
               const std::vector<std::vector<Judged>>& judged) {
  std::vector<std::vector<std::string>> rows = {
      {"test", "pattern", "a[0]", "a[1]", "a[2]", "a[3]", "answer"}};
  for (const Solution& solution : o.solutions) rows[0].push_back(solution.name);
  for (size_t t = 0; t < tests.size(); t++) {
    const Test& test = tests[t];
    std::vector<std::string> row = {std::to_string(test.number), test.pattern};
    for (int v : test.values) row.push_back(std::to_string(v));
    row.push_back(answers[t].substr(0, 1));
    std::string notes = test.sample ? "sample" : "";
    for (size_t s = 0; s < o.solutions.size(); s++) {
      const Judged& run = judged[s][t];
      row.push_back(std::string(display(run.icpc)) +
                    (run.cms == run.icpc ? "" : "/" + std::string(display(run.cms)) + "(CMS)"));
      if (const char* note = limitNote(run.result.how)) {
        notes += (notes.empty() ? "" : ", ") + o.solutions[s].name + " (" + note + ")";
      }
    }
    row.push_back(notes);
    rows.push_back(row);
  }
  printTable(rows, {true, false, true, true, true, true, true},
             {"", "  ", "  ", " ", " ", " ", "  "});
}

// A line for each solution: its folder, language, verdicts, slowest and largest run, and the
// rule it broke, BROKEN[s], or "as expected".
void printSolutions(const Options& o, const std::vector<Test>& tests,
                    const std::vector<std::vector<Judged>>& judged,
                    const std::vector<std::string>& broken) {
  std::vector<std::vector<std::string>> lines;
  for (size_t s = 0; s < o.solutions.size(); s++) {
    const Solution& solution = o.solutions[s];
    const std::vector<Judged>& runs = judged[s];
    std::string tally = counts(runs, &Judged::icpc), cms = counts(runs, &Judged::cms);
    if (cms != tally) tally += " (CMS: " + cms + ")";
    auto byCpu = [](const Judged& a, const Judged& b) { return a.result.cpuMs < b.result.cpuMs; };
    auto byMemory = [](const Judged& a, const Judged& b) {
      return a.result.memoryKib < b.result.memoryKib;
    };
    size_t slow = std::max_element(runs.begin(), runs.end(), byCpu) - runs.begin();
    size_t large = std::max_element(runs.begin(), runs.end(), byMemory) - runs.begin();
    double share = static_cast<double>(runs[slow].result.cpuMs) / static_cast<double>(o.timeMs);
    lines.push_back({solution.name, solution.folder->name, solution.language->name, tally,
                     "slowest " + std::to_string(runs[slow].result.cpuMs) + " ms on test " +
                         std::to_string(tests[slow].number) + " (" + fixed(share, 2) +
                         " of the time limit)",
                     "largest " + fixed(runs[large].result.memoryKib / 1024.0, 1) +
                         " MiB on test " + std::to_string(tests[large].number),
                     broken[s].empty() ? "as expected" : broken[s]});
  }
  printTable(lines, {}, {});
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  sigset_t stops, original;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &original);
  stopSignals = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);

  std::vector<Test> tests = readTests(o);
  std::string containment;
  std::vector<std::vector<Result>> results = runEverything(o, tests, original, containment);
  exitIfSignalled();
  size_t reference = 0;
  while (o.solutions[reference].name != o.reference) reference++;
  std::vector<std::string> answers = takeAnswers(o, tests, results[reference]);

  std::vector<std::vector<Judged>> judged(o.solutions.size());
  std::vector<std::string> broken;
  for (size_t s = 0; s < o.solutions.size(); s++) {
    for (size_t t = 0; t < tests.size(); t++) {
      judged[s].push_back(judgeRun(results[s][t], answers[t], o.timeMs));
    }
    broken.push_back(brokenRule(*o.solutions[s].folder, tests, judged[s], o.timeMs));
  }
  std::string patterns = patternProblem(tests);

  printRows(o, tests, answers, judged);
  std::cout << o.count << " tests (" << o.samples << " samples)\n";
  if (patterns.empty()) {
    std::cout << "patterns: the " << o.count - o.samples << " tests of gen hold each of the "
              << patternCount() << " equality patterns once\n";
  }
  std::cout << containment << "\n";
  printSolutions(o, tests, judged, broken);
  std::cout.flush();
  exitIfSignalled();

  if (!patterns.empty()) die("gen's tests do not cover every equality pattern once: " + patterns);
  for (size_t s = 0; s < o.solutions.size(); s++) {
    if (!broken[s].empty()) {
      die(o.solutions[s].name + " (" + o.solutions[s].folder->name + ") " + broken[s]);
    }
  }
  return 0;
}
