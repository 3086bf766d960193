/*
 * Turns the bytes of a test file into a Test and checks the set as a whole. parseTest reads the
 * four values and has patternOf reduce them to their pattern. patternProblem compares the patterns
 * of the tests that are not samples with allPatterns, which uses patternOf too, so both sides
 * spell a pattern alike. repeatWarnings compares the values themselves, not the patterns.
 */
#include "testset.h"

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

#include "text.h"

std::string shownTest(int number, const std::string& bytes) {
  // As far as a shell would read it: up to a NUL byte, without one line end at its end.
  std::string start = bytes.substr(0, std::min(bytes.find('\0'), size_t{60}));
  if (!start.empty() && start.back() == '\n') start.pop_back();
  // An empty start does not count as plain, so an empty file shows as "test 3 ('')" rather than
  // with bare parentheses.
  bool plain = !start.empty() && std::all_of(start.begin(), start.end(),
                                             [](char c) { return c >= 0x20 && c < 0x7f; });
  return "test " + std::to_string(number) + " (" + (plain ? start : shellQuoted(start)) + ")";
}

std::string Test::shown() const { return shownTest(number, line); }

// Only equality and zeros matter, not size: 9 0 9 6 and 7 0 7 14 both give "x0xy".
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
      // The letters already given out are the index of the next. Four slots hold at most four
      // different values, so it stays within "xyzt".
      size_t next = letter.size();
      letter[v] = letters[next];
    }
    pattern += letter[v];
  }
  return pattern;
}

std::optional<Test> parseTest(int number, const std::string& bytes, int samples) {
  if (bytes.empty() || bytes.back() != '\n') return std::nullopt;
  Test test;
  test.number = number;
  test.line = bytes.substr(0, bytes.size() - 1);
  std::istringstream in(test.line);
  for (int& v : test.values) {
    // A slot is 0 or from 6 to 14; a value that is missing or no number fails as well.
    if (!(in >> v) || (v != 0 && (v < 6 || v > 14))) return std::nullopt;
  }
  // White space after the fourth value is accepted, any other text is not.
  if (!(in >> std::ws).eof()) return std::nullopt;
  test.pattern = patternOf(test.values);
  test.sample = number <= samples;
  return test;
}

// Every pattern, from values that make each of them.
static std::set<std::string> allPatterns() {
  std::set<std::string> all;
  // Zero and four different ranks are enough, as four slots can hold no more than four.
  const int choices[] = {0, 6, 7, 8, 9};
  for (int i = 0; i < 5 * 5 * 5 * 5; i++) {
    std::array<int, 4> values;
    // The base-5 digits of i choose the values, lowest digit first: i = 7 gives 7 6 0 0, so
    // "xy00". The set drops the repeats.
    for (int slot = 0, rest = i; slot < 4; slot++, rest /= 5) values[slot] = choices[rest % 5];
    all.insert(patternOf(values));
  }
  return all;
}

// This is 52: 1 + 4 + 12 + 20 + 15 patterns with none to four slots filled.
int patternCount() { return static_cast<int>(allPatterns().size()); }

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
  // Shared patterns are reported first, and missing ones only when no pattern is shared.
  if (!shared.empty()) return shared;
  for (const std::string& pattern : allPatterns()) {
    if (testsOf.count(pattern) == 0) missing += " " + pattern;
  }
  return missing.empty() ? "" : "no test has the pattern" + missing;
}

std::vector<std::string> repeatWarnings(const std::vector<Test>& tests) {
  std::vector<std::string> warnings;
  std::vector<const Test*> samples;
  for (const Test& test : tests) {
    if (test.sample) samples.push_back(&test);
  }
  if (samples.size() == 2 && samples[0]->values == samples[1]->values) {
    warnings.push_back("samples 1 and 2 are the same test, " + samples[0]->line +
                       ": the second shows contestants nothing new (choose another sample in "
                       "samples/2)");
  }
  for (const Test* sample : samples) {
    for (const Test& test : tests) {
      // Slots are compared in order, so 6 7 0 0 and 7 6 0 0 are different tests.
      if (test.sample || test.values != sample->values) continue;
      std::string s = std::to_string(sample->number);
      warnings.push_back("sample " + s + " and secret test " + std::to_string(test.number) +
                         " are the same test, " + sample->line +
                         ": the sample shows contestants a secret test (choose another sample in "
                         "samples/" +
                         s + ", or another seed for gen)");
    }
  }
  return warnings;
}
