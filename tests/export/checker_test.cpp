// The Polygon package's checker, built with the package's testlib.h, in both protocols it
// speaks: testlib's (check INPUT OUTPUT ANSWER [RESULT [-appes]]; exit 0 OK, 1 WA, 2 PE, 3 FAIL,
// the verdict on stderr) and CMS's under -DCMS (check INPUT ANSWER OUTPUT; the score on stdout,
// the message on stderr, exit 0). It must judge as the ICPC default output validator does.
#include <gtest/gtest.h>

#include "../harness.h"

namespace {

struct Case {
  const char* name;
  std::string output, answer;
  int verdict;  // testlib's exit status: 0 OK, 1 WA
  const char* message;
};

// Outputs and answers, each with the verdict of the job's ICPC checker and testlib's message.
const Case kCases[] = {
    {"same", "2\n", "2\n", 0, "ok 1 words"},
    {"other white space", " \t2\r\n\v\f\n", "2\n", 0, "ok 1 words"},
    {"no line end", "2", "2\n", 0, "ok 1 words"},
    {"case", "YES no\n", "yes NO\n", 0, "ok 2 words"},
    {"many words", "1\n2 3\n", "1 2\n3\n", 0, "ok 3 words"},
    {"empty both", "", "\n", 0, "ok 0 words"},
    {"other number", "3\n", "2\n", 1, "wrong answer word 1 differs - expected: '2', found: '3'"},
    {"leading zero", "02\n", "2\n", 1, "wrong answer word 1 differs - expected: '2', found: '02'"},
    {"glued", "12\n", "1 2\n", 1, "wrong answer word 1 differs - expected: '1', found: '12'"},
    {"empty output", "", "2\n", 1,
     "wrong answer the output ends after 0 words, the answer has more"},
    {"shorter", "1\n", "1 2\n", 1,
     "wrong answer the output ends after 1 words, the answer has more"},
    {"extra word", "2 2\n", "2\n", 1,
     "wrong answer Extra information in the output file: the answer has 1 words"},
    {"long word", std::string(40, '7') + "\n", "2\n", 1,
     "wrong answer word 1 differs - expected: '2', found: '77777777777777777777777777777777...'"},
    {"NUL byte", std::string("2\0", 2), "2\n", 1,
     "wrong answer word 1 differs - expected: '2', found: '2'"},
};

TEST(Checker, JudgesAsTheIcpcValidatorInTestlibsProtocol) {
  auto results = runCases(std::size(kCases), [](const Scratch& s, size_t i) {
    s.write("input", "6 7 6 0\n");
    s.write("output", kCases[i].output);
    s.write("answer", kCases[i].answer);
    return s.run(CHECKER, {"input", "output", "answer"});
  });
  for (size_t i = 0; i < std::size(kCases); i++) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(results[i].exit_code, kCases[i].verdict);
    EXPECT_EQ(results[i].err, std::string(kCases[i].message) + "\n");
    EXPECT_EQ(results[i].out, "");
  }
}

TEST(Checker, JudgesAsTheIcpcValidatorInCmssProtocol) {
  auto results = runCases(std::size(kCases), [](const Scratch& s, size_t i) {
    s.write("input", "6 7 6 0\n");
    s.write("output", kCases[i].output);
    s.write("answer", kCases[i].answer);
    return s.run(CHECKER_CMS, {"input", "answer", "output"});
  });
  for (size_t i = 0; i < std::size(kCases); i++) {
    SCOPED_TRACE(kCases[i].name);
    EXPECT_EQ(results[i].exit_code, 0);
    EXPECT_EQ(results[i].out, kCases[i].verdict == 0 ? "1.0\n" : "0.0\n");
    // CMS shows the message to the contestant: its own words, never the answer.
    EXPECT_EQ(results[i].err, kCases[i].verdict == 0 ? "translate:success\n" : "translate:wrong\n");
  }
}

// The result file, plain and as XML with -appes, which PCMS2 reads.
TEST(Checker, WritesTheResultFile) {
  Scratch s;
  s.write("input", "6 7 6 0\n");
  s.write("answer", "2\n");
  s.write("right", "2\n");
  s.write("wrong", "<&>\n");
  EXPECT_EQ(s.run(CHECKER, {"input", "right", "answer", "result"}).exit_code, 0);
  EXPECT_EQ(s.read("result"), "ok 1 words\n");
  EXPECT_EQ(s.run(CHECKER, {"input", "wrong", "answer", "result", "-appes"}).exit_code, 1);
  EXPECT_EQ(s.read("result"),
            "<?xml version=\"1.0\" encoding=\"windows-1251\"?><result outcome = \"wrong-answer\">"
            "word 1 differs - expected: '2', found: '&lt;&amp;&gt;'</result>\n");
}

// A wrong command line or a missing jury file is the checker's own failure, in both protocols;
// in CMS's, a failure of the evaluation, not a score.
TEST(Checker, FailsOnItsOwnFaults) {
  struct Fault {
    const char* name;
    const char* program;
    std::vector<std::string> args;
    const char* message;
  };
  const std::string usage =
      "FAIL Program must be run with MODE <input-file> <output-file> <answer-file> "
      "[<report-file> [<-appes>]]\n";
  const Fault faults[] = {
      {"too few", CHECKER, {"input", "answer"}, usage.c_str()},
      {"too many", CHECKER, {"input", "answer", "answer", "r", "-appes", "x"}, usage.c_str()},
      {"not -appes", CHECKER, {"input", "answer", "answer", "r", "-xml"}, usage.c_str()},
      {"no answer", CHECKER, {"input", "answer", "missing"}, "FAIL Cannot open missing\n"},
      {"no input", CHECKER, {"missing", "answer", "answer"}, "FAIL Cannot open missing\n"},
      {"CMS: too few",
       CHECKER_CMS,
       {"input", "answer"},
       "FAIL Program must be run with MODE <input-file> <answer-file> <output-file>\n"},
      {"CMS: no answer", CHECKER_CMS, {"input", "missing", "answer"}, "FAIL Cannot open missing\n"},
  };
  Scratch s;
  s.write("input", "6 7 6 0\n");
  s.write("answer", "2\n");
  for (const Fault& fault : faults) {
    SCOPED_TRACE(fault.name);
    Result r = s.run(fault.program, fault.args);
    EXPECT_EQ(r.exit_code, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, fault.message);
  }
}

}  // namespace
