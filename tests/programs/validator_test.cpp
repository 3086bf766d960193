/*
 * Feeds whole inputs to the validator program and checks its exit code, standard output and
 * standard error. The inputs are fixed examples, tests that the generator writes, a folder of
 * files to reject, and valid tests with random edits. Every result ends in expectAccepted,
 * expectRejected or the same checks written out, so a change to the validator's exit codes or
 * message form is made there first. Tests with many or large inputs go through validateAll, and
 * their results are matched to the inputs by index.
 */
#include <gtest/gtest.h>

#include <random>

#include "../harness.h"

namespace {

const std::string kValidator = VORNA_VALIDATOR;
const std::string kTaskMessage = "test contains numbers 1..5";

// The Scratch is a temporary that lives until run has returned, so each call has one of its own.
Result validate(const std::string& input) { return Scratch().run(kValidator, {}, input); }

// The same for many inputs, side by side; the results are in the order of the inputs.
std::vector<Result> validateAll(const std::vector<std::string>& inputs) {
  // The cases run side by side, so the function only reads inputs, which it holds by reference,
  // and changes nothing shared.
  return runCases(inputs.size(),
                  [&](const Scratch& s, size_t i) { return s.run(kValidator, {}, inputs[i]); });
}

void expectAccepted(const Result& r) {
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The joined text is empty only when both streams are, so one check covers the two.
  EXPECT_EQ(r.out + r.err, "");
}

void expectRejected(const Result& r) {
  // Exactly 3, not just any failure: a validator that ends with another code has not rejected the
  // input.
  EXPECT_EQ(r.exit_code, 3);
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(isOneLine(r.err)) << r.err;
  // With 0 as the last position to try, rfind matches only at the start of the text.
  EXPECT_EQ(r.err.rfind("FAIL ", 0), 0u) << r.err;
}

TEST(Validator, AcceptsValidTests) {
  // Both ends of the range 0 to 14 are here. 10 and 14 show that the numbers count, not their
  // digits.
  for (const char* in : {"0 0 0 0\n", "6 7 8 9\n", "14 14 14 14\n", "10 0 14 6\n", "0 0 0 13\n"}) {
    SCOPED_TRACE(in);
    expectAccepted(validate(in));
  }
}

TEST(Validator, AcceptsEveryTestGenWrites) {
  std::vector<std::string> names, tests;
  for (std::string seed : {"", "1", "jury"}) {
    Scratch s;
    // ASSERT ends the test here, since without the generator's files there is nothing to validate.
    ASSERT_EQ(s.run(VORNA_GEN, {seed}).exit_code, 0);
    for (int n = 3; n <= 54; n++) {
      names.push_back("seed '" + seed + "', test " + std::to_string(n));
      // The text is copied out of the Scratch before it goes away. A file that is not there
      // becomes an empty input, so names and tests keep the same length.
      tests.push_back(s.read(std::to_string(n)).value_or(""));
    }
  }
  auto results = validateAll(tests);
  for (size_t i = 0; i < tests.size(); i++) {
    SCOPED_TRACE(names[i]);
    expectAccepted(results[i]);
  }
}

TEST(Validator, RejectsEveryFileOfTheRejectSet) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(REJECT_DIR)) {
    std::string name = entry.path().filename().string();
    if (name == "README.md") continue;
    SCOPED_TRACE(name);
    Result r = validate(readFile(entry.path()));
    expectRejected(r);
    bool task = name.rfind("1to5-", 0) == 0;
    // Comparing two truth values checks both directions: a file named 1to5-... must get exactly
    // the task's message, and another file must not get it.
    EXPECT_EQ(r.err == "FAIL " + kTaskMessage + "\n", task) << r.err;
    files++;
  }
  // An empty folder would otherwise pass without a single check.
  EXPECT_GT(files, 0) << "no reject set in " << REJECT_DIR;
}

TEST(Validator, MessagesSayWhatWasExpectedAndFound) {
  // 2147483647 still fits int32 and fails the range, while -2147483649 fails as int32. 4294967302
  // is 2^32 + 6, so a reader that wrapped it would see a valid 6. The input with a NUL is given
  // its length, 6, because a plain literal would end at that byte.
  const std::pair<std::string, const char*> cases[] = {
      {"15 6 7 8\n", "Integer 15 violates the range [0, 14]"},
      {"2147483647 0 0 0\n", "Integer 2147483647 violates the range [0, 14]"},
      {"0 -2147483648 0 0\n", "Integer -2147483648 violates the range [0, 14]"},
      {"0 -2147483649 0 0\n", "Expected int32, but found \"-2147483649\" on line 1"},
      {"4294967302 0 0 0\n", "Expected int32, but found \"4294967302\" on line 1"},
      {"6.0 7 8 9\n", "Expected integer, but found \"6.0\" on line 1"},
      {std::string("6 7 \0\n", 6), "Expected integer, but found \"\\x00\" on line 1"},
      {"6 7 8 9x\"\\\n", "Expected integer, but found \"9x\\x22\\x5c\" on line 1"},
      {std::string(40, '7') + " 0 0 0\n",
       "Expected int32, but found \"77777777777777777777777777777777...\" on line 1"},
      {"6  7 8 9\n", "Expected integer, but found space on line 1"},
      {"6\t7 8 9\n", "Expected space, but found tab on line 1"},
      {"6 7 8 9\r\n", "Expected line end, but found CR on line 1"},
      {"6 7 8 9", "Expected line end, but found end of file on line 1"},
      {"6 7 8 9\n\n", "Expected end of file, but found line end on line 2"},
      {"6 7 8 9\n\x01", "Expected end of file, but found \"\\x01\" on line 2"},
      // Upstream testlib takes the byte 0xff for the end of the input and accepts the first and
      // gives the task's message to the second; here it is a byte like any other.
      {"0 0 0 0\n\xff", "Expected end of file, but found \"\\xff\" on line 2"},
      {"1\xff", "Expected integer, but found \"1\\xff\" on line 1"},
  };
  for (const auto& [in, message] : cases) {
    SCOPED_TRACE(in);
    Result r = validate(in);
    expectRejected(r);
    EXPECT_EQ(r.err, "FAIL " + std::string(message) + "\n");
  }
}

TEST(Validator, LongInputsAreRejectedWithoutTrouble) {
  for (const Result& r : validateAll({std::string(1 << 24, '9'), std::string(1 << 24, '\0'),
                                      "6 7 8 9\n" + std::string(1 << 24, ' ')})) {
    expectRejected(r);
  }
}

TEST(Validator, AgreesWithTheLayoutOnMutatedTests) {
  // The length 19 takes in the written NUL and the literal's own terminator, so NUL is drawn twice
  // as often as any other character.
  const std::string alphabet("0123456789 \t\r\n-+a\0", 19);
  const int values[] = {0, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // A fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 gen(20261222);
  // Gives 0 to n - 1. n must not be 0, which is why the edits below check for an empty string.
  auto pick = [&](size_t n) { return static_cast<size_t>(gen() % n); };
  std::vector<std::string> inputs;
  for (int round = 0; round < 2000; round++) {
    std::string in;
    for (int i = 0; i < 4; i++) in += std::to_string(values[pick(10)]) + (i < 3 ? " " : "\n");
    for (size_t edits = 1 + pick(3); edits > 0; edits--) {
      char c = alphabet[pick(alphabet.size())];
      switch (pick(3)) {
        case 0:
          // The + 1 lets the character also go in after the last one.
          in.insert(in.begin() + static_cast<std::ptrdiff_t>(pick(in.size() + 1)), c);
          break;
        case 1:
          // The shortest start, such as "0 0 0 0" with its line end, has 8 characters and there
          // are at most 3 edits, so the check matters only if those numbers change.
          if (!in.empty()) in.erase(pick(in.size()), 1);
          break;
        default:
          if (!in.empty()) in[pick(in.size())] = c;
      }
    }
    inputs.push_back(in);
  }
  auto results = validateAll(inputs);
  for (size_t i = 0; i < inputs.size(); i++) {
    const std::string& in = inputs[i];
    const Result& r = results[i];
    // PrintToString escapes NULs and control characters, which would be lost or confusing in a
    // plain trace.
    SCOPED_TRACE(::testing::PrintToString(in));
    // An edit can leave a valid test, as when a 6 becomes a 7, so isValidTest decides for each
    // input which outcome is right.
    if (isValidTest(in)) {
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(r.out + r.err, "");
    } else {
      expectRejected(r);
    }
  }
}

}  // namespace
