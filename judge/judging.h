// The judging's model: verdicts, the folders that declare what a solution must get, the languages,
// tests, runs and their results, the two contest systems' checkers and the time margins.
#ifndef VORNA_JUDGING_H
#define VORNA_JUDGING_H

#include <array>
#include <optional>
#include <string>
#include <vector>

enum class Verdict { AC, WA, TLE, RTE };
const std::vector<Verdict>& allVerdicts();
// What the report and the messages show: OK, WA, TL, RE.
const char* display(Verdict verdict);

// A folder of solutions/ and the rule it declares for each solution in it.
struct Folder {
  std::string name;
  std::vector<Verdict> may;     // on every test, one of these
  std::optional<Verdict> must;  // on some test (none: OK everywhere is all there is)
  bool mayTimeOut() const;
  bool allows(Verdict verdict) const;
};
// In the order of the report's columns.
const std::vector<Folder>& folders();
const Folder* findFolder(const std::string& name);

// Where the programs are, for a language's command.
struct Places {
  std::string build, sources, python;
};

struct Language {
  std::string extension, name;
  std::vector<std::string> (*command)(const Places& places, const std::string& folder,
                                      const std::string& name);
};
const std::vector<Language>& languages();
const Language* findLanguage(const std::string& extension);

struct Test {
  int number = 0;
  std::string line;  // as in the file, without its line end
  std::array<int, 4> values{};
  std::string pattern;
  bool sample = false;
  // "test 40 (6 6 0 0)", for the messages; a line of more than printable characters quoted.
  std::string shown() const;
};
// The test NUMBER from the bytes of its file, a validated test; nullopt when it is not one.
std::optional<Test> parseTest(int number, const std::string& bytes, int samples);
// 0 for an empty slot, and x, y, z, t for the ranks in the order they first appear.
std::string patternOf(const std::array<int, 4>& values);
// Empty when the tests of gen (every test but the samples) hold each equality pattern once;
// else what is wrong, for the stop message.
std::string patternProblem(const std::vector<Test>& tests);
// How many equality patterns four slots can have.
int patternCount();

struct Solution {
  std::string name;
  const Folder* folder = nullptr;
  const Language* language = nullptr;
  std::vector<std::string> argv;
};

enum class How { Exit, Signal, Time, Wall, Memory, Output };

// What the runner says of a run, and what the run wrote.
struct Result {
  How how = How::Exit;
  long long code = 0, cpuMs = 0, wallMs = 0, memoryKib = 0;
  std::optional<std::string> output;  // vorna.out; nullopt when it is not a regular file
  std::string stderrStart;            // its first bytes
};
// HOW from the runner's word for it.
std::optional<How> parseHow(const std::string& word);

// The limits of one run of a solution of FOLDER: a time_limit_exceeded solution gets 1.5 times
// the time limit, to show that it is that much too slow.
long long cpuLimitMs(const Folder& folder, long long timeMs);
long long wallLimitMs(long long cpuMs);

using Checker = Verdict (*)(const std::string& output, const std::string& answer);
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
Judged judgeRun(const Result& result, const std::string& answer, long long timeMs);

// Empty when the solution of FOLDER, with RUNS[i] on TESTS[i], keeps its folder's rule and its
// time margin; else the first rule that it broke, as the message says it after its name.
std::string brokenRule(const Folder& folder, const std::vector<Test>& tests,
                       const std::vector<Judged>& runs, long long timeMs);

// Why the reference's run gave no answer, as the stop message says it; empty when it gave one.
std::string noAnswerReason(const Result& run, long long cpuLimit, long long memoryMib,
                           long long outputKib);
// The bytes S quoted as bash's printf %q quotes them in the C locale.
std::string shellQuoted(const std::string& s);

#endif
