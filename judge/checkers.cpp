/*
 * Gives a run two verdicts, one by each contest system's comparison. Both comparisons build on the
 * same word splitter and differ in whether a line end matters and whether letter case does. The
 * texts are compared only for a run that exited with 0 within the time limit and left an output;
 * otherwise one verdict serves for both.
 */
#include "checkers.h"

#include <algorithm>
#include <cctype>
#include <vector>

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
  // The last word may have no white space after it.
  if (!word.empty()) all.push_back(word);
  return all;
}

static std::string lowered(std::string s) {
  // tolower is undefined for a negative char, hence the unsigned step.
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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
    // At the last line end is npos, and substr cuts the huge count to what remains. "5\n" gives
    // two lines, the second empty.
    all.push_back(words(s.substr(start, end - start), false));
    if (end == std::string::npos) return all;
    start = end + 1;
  }
}

Verdict cmsVerdict(const std::string& output, const std::string& answer) {
  auto got = lines(output), want = lines(answer);
  size_t common = std::min(got.size(), want.size());
  for (size_t i = 0; i < common; i++) {
    if (got[i] != want[i]) return Verdict::WA;
  }
  const auto& longer = got.size() > want.size() ? got : want;
  // "5\n\n" matches "5", since the extra lines hold no words, but "\n5" fails at the first line.
  for (size_t i = common; i < longer.size(); i++) {
    if (!longer[i].empty()) return Verdict::WA;
  }
  return Verdict::AC;
}

Judged judgeRun(const Result& result, const std::string& answer, const Limits& limits) {
  Judged run;
  run.result = result;
  Verdict verdict;
  // Time comes first, so a run past the limit that also crashed is TLE.
  if (result.how == How::Time || result.how == How::Wall || result.cpuMs > limits.timeMs) {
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
