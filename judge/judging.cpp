/*
 * Turns what is known of a finished run into verdicts, and a solution's verdicts into one message
 * naming the rule of its folder that it broke. judgeRun settles time and exit status first and
 * compares the output with the answer only when both are in order, so a run can carry two
 * different verdicts, one for each comparison. brokenRule then reads those runs side by side with
 * the tests, index by index. Test lines are parsed here too and reduced to equality patterns,
 * whose coverage patternProblem checks. brokenRule, patternProblem and noAnswerReason return an
 * empty string when there is nothing to report.
 */
#include "judging.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <sstream>

// The report's tallies walk this list, so its order is their order, and a verdict left out of it
// would not be counted there.
const std::vector<Verdict>& allVerdicts() {
  static const std::vector<Verdict> all = {Verdict::AC, Verdict::WA, Verdict::TLE, Verdict::RTE};
  return all;
}

const char* display(Verdict verdict) {
  switch (verdict) {
    case Verdict::AC:
      return "OK";
    case Verdict::WA:
      return "WA";
    case Verdict::TLE:
      return "TL";
    case Verdict::RTE:
      return "RE";
  }
  return "?";
}

// Derived from the allowed verdicts, not stored. It raises the CPU limit in cpuLimitMs, and in
// brokenRule it swaps the half-limit margin for the demand to reach 1.5 times the limit.
bool Folder::mayTimeOut() const { return allows(Verdict::TLE); }

bool Folder::allows(Verdict verdict) const {
  return std::find(may.begin(), may.end(), verdict) != may.end();
}

// The default folders of the ICPC package format, with its rules.
const std::vector<Folder>& folders() {
  // The judge sorts solutions by the address of their Folder, so the order here is the order of
  // the report. The entries must stay in one contiguous container that is not changed once built,
  // since findFolder hands out pointers into it.
  static const std::vector<Folder> all = {
      {"accepted", {Verdict::AC}, std::nullopt},
      {"wrong_answer", {Verdict::AC, Verdict::WA}, Verdict::WA},
      {"time_limit_exceeded", {Verdict::AC, Verdict::TLE}, Verdict::TLE},
      {"run_time_error", {Verdict::AC, Verdict::RTE}, Verdict::RTE},
  };
  return all;
}

const Folder* findFolder(const std::string& name) {
  for (const Folder& folder : folders()) {
    if (folder.name == name) return &folder;
  }
  return nullptr;
}

const std::vector<Language>& languages() {
  static const std::vector<Language> all = {
      {".cpp", "C++",
       [](const Places& places, const std::string&, const std::string& name) {
         // The folder plays no part here: programs from all folders lie side by side in the build
         // directory, told apart by name alone.
         return std::vector<std::string>{places.build + "/" + name};
       }},
      {".py", "Python 3",
       [](const Places& places, const std::string& folder, const std::string& name) {
         return std::vector<std::string>{places.python,
                                         places.sources + "/" + folder + "/" + name + ".py"};
       }},
  };
  return all;
}

const Language* findLanguage(const std::string& extension) {
  for (const Language& language : languages()) {
    if (language.extension == extension) return &language;
  }
  return nullptr;
}

std::string Test::shown() const {
  std::string start = line.substr(0, 60);
  bool plain = !start.empty() && std::all_of(start.begin(), start.end(),
                                             [](char c) { return c >= 0x20 && c < 0x7f; });
  return "test " + std::to_string(number) + " (" + (plain ? start : shellQuoted(start)) + ")";
}

// Letters go to distinct nonzero values in order of first appearance, so only equality counts, not
// size: 7 0 9 7 and 12 0 6 12 both give x0yx.
std::string patternOf(const std::array<int, 4>& values) {
  const std::string letters = "xyzt";
  std::map<int, char> letter;
  std::string pattern;
  for (int v : values) {
    if (v == 0) {
      pattern += '0';
      continue;
    }
    if (letter.count(v) == 0) {
      // Read before letter[v] inserts the new key, which would already raise the size by one.
      size_t next = letter.size();
      letter[v] = letters[next];
    }
    pattern += letter[v];
  }
  return pattern;
}

std::optional<Test> parseTest(int number, const std::string& bytes, int samples) {
  // The final newline is required, so an empty or cut-off file is no valid test.
  if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
  Test test;
  test.number = number;
  test.line = bytes.substr(0, bytes.size() - 1);
  std::istringstream in(test.line);
  for (int& v : test.values) {
    if (!(in >> v) || (v != 0 && (v < 6 || v > 14))) return std::nullopt;
  }
  // Asks for end of input, not for success: when the last number already ended the line, skipping
  // white space fails although nothing is left over. A fifth word leaves the stream short of its
  // end.
  if (!(in >> std::ws).eof()) return std::nullopt;
  test.pattern = patternOf(test.values);
  test.sample = number <= samples;
  return test;
}

// Every pattern, from values that make each of them.
static std::set<std::string> allPatterns() {
  std::set<std::string> all;
  // Four nonzero values are enough, as four slots can hold at most four different ones. The base-5
  // digits of i pick a value for each slot, and the set folds the 625 combinations into 52
  // patterns.
  const int choices[] = {0, 6, 7, 8, 9};
  for (int i = 0; i < 5 * 5 * 5 * 5; i++) {
    std::array<int, 4> values;
    for (int slot = 0, rest = i; slot < 4; slot++, rest /= 5) values[slot] = choices[rest % 5];
    all.insert(patternOf(values));
  }
  return all;
}

int patternCount() { return static_cast<int>(allPatterns().size()); }

// Samples are left out, so they may repeat a pattern. Repeated patterns are reported first, and
// missing ones only when none repeats.
std::string patternProblem(const std::vector<Test>& tests) {
  std::map<std::string, std::vector<int>> testsOf;
  for (const Test& test : tests) {
    if (!test.sample) testsOf[test.pattern].push_back(test.number);
  }
  std::string shared, missing;
  for (const auto& [pattern, numbers] : testsOf) {
    if (numbers.size() < 2) continue;
    shared += shared.empty() ? "tests" : ", tests";
    for (int n : numbers) shared += " " + std::to_string(n);
    shared += " all have the pattern " + pattern;
  }
  if (!shared.empty()) return shared;
  for (const std::string& pattern : allPatterns()) {
    if (testsOf.count(pattern) == 0) missing += " " + pattern;
  }
  return missing.empty() ? "" : "no test has the pattern" + missing;
}

// These words are the first field of a runner's result line. The judge takes nullopt as a broken
// runner and stops.
std::optional<How> parseHow(const std::string& word) {
  static const std::map<std::string, How> words = {
      {"exit", How::Exit}, {"signal", How::Signal}, {"time", How::Time},
      {"wall", How::Wall}, {"memory", How::Memory}, {"output", How::Output}};
  auto found = words.find(word);
  if (found == words.end()) return std::nullopt;
  return found->second;
}

long long cpuLimitMs(const Folder& folder, long long timeMs) {
  // Half as much again, rounded up: 1000 ms gives 1500, 1001 ms gives 1502. brokenRule calls this
  // too, so the limit it tests is the one the run was given.
  return folder.mayTimeOut() ? (timeMs * 3 + 1) / 2 : timeMs;
}

// Long enough that a run that computes is not stopped on a loaded machine before its CPU limit.
long long wallLimitMs(long long cpuMs) { return cpuMs * 3 + 1000; }

static bool white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// S split at white space; with LINE_ENDS false, \n is no white space.
static std::vector<std::string> words(const std::string& s, bool lineEnds) {
  std::vector<std::string> all;
  std::string word;
  for (char c : s) {
    if (white(c) && (lineEnds || c != '\n')) {
      if (!word.empty()) all.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) all.push_back(word);
  return all;
}

static std::string lowered(std::string s) {
  // tolower is undefined for negative values other than EOF, which bytes above 0x7f would be where
  // char is signed.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Line structure and letter case do not matter, but the number and order of words do.
Verdict icpcVerdict(const std::string& output, const std::string& answer) {
  std::vector<std::string> got = words(output, true), want = words(answer, true);
  if (got.size() != want.size()) return Verdict::WA;
  for (size_t i = 0; i < got.size(); i++) {
    if (lowered(got[i]) != lowered(want[i])) return Verdict::WA;
  }
  return Verdict::AC;
}

// The lines of S, split at \n only, each as its words.
static std::vector<std::vector<std::string>> lines(const std::string& s) {
  std::vector<std::vector<std::string>> all;
  size_t start = 0;
  while (true) {
    size_t end = s.find('\n', start);
    all.push_back(words(s.substr(start, end - start), false));
    if (end == std::string::npos) return all;
    start = end + 1;
  }
}

// Stricter than icpcVerdict: case counts and words must stand on the same line. An output of "\n3"
// against "3\n" is WA here but OK there. Surplus lines at the end are accepted if blank, so a
// missing final newline does no harm.
Verdict cmsVerdict(const std::string& output, const std::string& answer) {
  auto got = lines(output), want = lines(answer);
  size_t common = std::min(got.size(), want.size());
  for (size_t i = 0; i < common; i++) {
    if (got[i] != want[i]) return Verdict::WA;
  }
  const auto& longer = got.size() > want.size() ? got : want;
  for (size_t i = common; i < longer.size(); i++) {
    if (!longer[i].empty()) return Verdict::WA;
  }
  return Verdict::AC;
}

Judged judgeRun(const Result& result, const std::string& answer, long long timeMs) {
  Judged run;
  run.result = result;
  Verdict verdict;
  // Comes before the exit status, so a run that crashes past the limit is still TLE. The CPU
  // comparison is needed because a folder that may time out runs under a longer limit: with 1000
  // ms, a normal exit after 1200 ms is not stopped at 1500 but is TLE.
  if (result.how == How::Time || result.how == How::Wall || result.cpuMs > timeMs) {
    // Runs stopped for memory or output fall to the next branch and count as RTE.
    verdict = Verdict::TLE;
  } else if (result.how != How::Exit || result.code != 0) {
    verdict = Verdict::RTE;
  } else if (!result.output) {
    verdict = Verdict::WA;
  } else {
    run.icpc = icpcVerdict(*result.output, answer);
    run.cms = cmsVerdict(*result.output, answer);
    return run;
  }
  run.icpc = run.cms = verdict;
  return run;
}

static std::string article(const Folder& folder) {
  return (std::string("aeiou").find(folder.name[0]) != std::string::npos ? "an " : "a ") +
         folder.name;
}

static std::string joined(const std::vector<Verdict>& verdicts) {
  std::string text;
  for (size_t i = 0; i < verdicts.size(); i++) {
    text += i == 0 ? "" : i + 1 == verdicts.size() ? " and " : ", ";
    text += display(verdicts[i]);
  }
  return text;
}

// The rule of FOLDER for each test, as the messages end.
static std::string mayRule(const Folder& folder) {
  // Without a required verdict the folder allows just AC, so the message can ask for OK outright.
  if (!folder.must) return article(folder) + " solution must get OK on every test";
  return article(folder) + " solution may get only " + joined(folder.may);
}

static const char* const byIcpc = " by the ICPC default output validator";
static const char* const byCms = " by CMS's comparison";

// Reports the first breach in test order, and within a test the ICPC verdict before the CMS one,
// then the margin. What must happen on some test is checked after all runs have passed these.
std::string brokenRule(const Folder& folder, const std::vector<Test>& tests,
                       const std::vector<Judged>& runs, long long timeMs) {
  for (size_t i = 0; i < runs.size(); i++) {
    const Judged& run = runs[i];
    std::string on = " on " + tests[i].shown();
    if (!folder.allows(run.icpc)) {
      return std::string("got ") + display(run.icpc) + (run.cms == run.icpc ? "" : byIcpc) + on +
             ", but " + mayRule(folder);
    }
    if (!folder.allows(run.cms)) {
      return std::string("got ") + display(run.cms) + byCms + on + ", but " + mayRule(folder);
    }
    // Exactly half is still within the margin: of 1000 ms, 500 passes and 501 does not.
    if (!folder.mayTimeOut() && run.result.cpuMs * 2 > timeMs) {
      return "took " + std::to_string(run.result.cpuMs) + " ms" + on +
             ", more than half the time limit of " + std::to_string(timeMs) + " ms, which " +
             article(folder) + " solution must keep to on every test (ac_to_time_limit 2)";
    }
  }
  if (folder.must) {
    Verdict must = *folder.must;
    // Kept apart because each comparison must give the required verdict somewhere, though not on
    // the same test.
    bool icpc = false, cms = false;
    for (const Judged& run : runs) {
      icpc = icpc || run.icpc == must;
      cms = cms || run.cms == must;
    }
    if (!icpc || !cms) {
      const char* by = icpc == cms ? "" : !icpc ? byIcpc : byCms;
      return std::string("got no ") + display(must) + by + ", which " + article(folder) +
             " solution must get on some test";
    }
  }
  // A TLE alone is not enough here: with a limit of 1000 ms, a slowest run of 1200 ms has met the
  // check above but not the 1500 ms asked for now.
  if (folder.mayTimeOut()) {
    long long limit = cpuLimitMs(folder, timeMs);
    size_t slowest = 0;
    for (size_t i = 0; i < runs.size(); i++) {
      const Result& r = runs[i].result;
      // A run stopped on the wall clock counts as reaching the limit, whatever CPU time it used.
      if (r.how == How::Time || r.how == How::Wall || r.cpuMs >= limit) return "";
      if (r.cpuMs > runs[slowest].result.cpuMs) slowest = i;
    }
    std::string took = runs.empty() ? ""
                                    : ": its slowest run took " +
                                          std::to_string(runs[slowest].result.cpuMs) + " ms on " +
                                          tests[slowest].shown();
    return "reached 1.5 times the time limit (" + std::to_string(limit) +
           " ms) on no test, which " + article(folder) +
           " solution must on some test (time_limit_to_tle 1.5)" + took;
  }
  return "";
}

std::string shellQuoted(const std::string& s) {
  if (s.empty()) return "''";
  bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  std::string quoted;
  if (plain) {
    const std::string special = " !\"$&'()*,;<>?[\\]^`{|}";
    for (size_t i = 0; i < s.size(); i++) {
      // The shell gives # and ~ a meaning at the start of a word, so elsewhere they stay bare.
      bool first = i == 0 && (s[i] == '#' || s[i] == '~');
      if (first || special.find(s[i]) != std::string::npos) quoted += '\\';
      quoted += s[i];
    }
    return quoted;
  }
  const std::map<char, const char*> named = {
      {'\a', "\\a"}, {'\b', "\\b"}, {'\033', "\\E"}, {'\f', "\\f"},  {'\n', "\\n"},
      {'\r', "\\r"}, {'\t', "\\t"}, {'\v', "\\v"},   {'\\', "\\\\"}, {'\'', "\\'"}};
  quoted = "$'";
  for (char c : s) {
    auto found = named.find(c);
    if (found != named.end()) {
      quoted += found->second;
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += c;
    } else {
      char octal[8];
      // Always three digits, so that a digit following in the text is not read as part of the
      // escape. The cast keeps a negative char from printing as a long octal number: byte 0xC3
      // becomes \303.
      snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      quoted += octal;
    }
  }
  return quoted + "'";
}

// A limit in MiB, or in KiB when it is no whole number of MiB.
static std::string sizeOf(long long kib) {
  return kib % 1024 == 0 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB";
}

std::string noAnswerReason(const Result& r, long long cpuLimit, long long memoryMib,
                           long long outputKib) {
  // An answer is exactly one digit from 0 to 3 and a newline. A clean exit with anything else
  // falls through to the Exit case, which quotes what was found.
  bool answer = r.output && r.output->size() == 2 && (*r.output)[0] >= '0' &&
                (*r.output)[0] <= '3' && (*r.output)[1] == '\n';
  if (r.how == How::Exit && r.code == 0 && answer) return "";
  switch (r.how) {
    case How::Exit: {
      std::string start = r.output ? r.output->substr(0, r.output->find('\0')).substr(0, 40) : "";
      return "exit status " + std::to_string(r.code) + ", vorna.out holds " + shellQuoted(start);
    }
    case How::Signal:
      return "killed by signal " + std::to_string(r.code);
    case How::Time:
      return "stopped at its time limit of " + std::to_string(cpuLimit) + " ms of CPU time";
    case How::Wall: {
      long long wall = wallLimitMs(cpuLimit);
      std::string seconds =
          std::to_string(wall / 1000) + "." + std::to_string(wall % 1000 + 1000).substr(1);
      for (int i = 0; i < 2 && seconds.back() == '0'; i++) seconds.pop_back();
      return "stopped at the wall-clock bound of " + seconds + " s after " +
             std::to_string(r.cpuMs) + " ms of CPU time: it waited or slept";
    }
    case How::Output:
      return "stopped at its output limit of " + sizeOf(outputKib);
    case How::Memory:
      return "stopped at its memory limit of " + sizeOf(memoryMib * 1024);
  }
  return "";
}
