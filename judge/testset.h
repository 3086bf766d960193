// The test set: a test as the validator accepted it, its equality pattern, and what the set as a
// whole must hold.
#ifndef VORNA_TESTSET_H
#define VORNA_TESTSET_H

#include <array>
#include <optional>
#include <string>
#include <vector>

struct Test {
  int number = 0;
  std::string line;  // as in the file, without its line end
  std::array<int, 4> values{};
  std::string pattern;
  bool sample = false;
  // "test 40 (6 6 0 0)", for the messages.
  std::string shown() const;
};
// "test N (LINE)" for a file of BYTES, which may be no valid test: its first line, quoted where it
// holds more than printable characters.
std::string shownTest(int number, const std::string& bytes);
// The test NUMBER from the bytes of its file, a validated test; nullopt when it is not one.
std::optional<Test> parseTest(int number, const std::string& bytes, int samples);
// 0 for an empty slot, and x, y, z, t for the ranks in the order they first appear.
std::string patternOf(const std::array<int, 4>& values);
// Empty when the tests of gen (every test but the samples) hold each equality pattern once;
// else what is wrong, for the stop message.
std::string patternProblem(const std::vector<Test>& tests);
// How many equality patterns four slots can have.
int patternCount();
// The warnings of a sample that repeats the other sample or a test of gen.
std::vector<std::string> repeatWarnings(const std::vector<Test>& tests);

#endif
