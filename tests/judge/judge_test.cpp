// The judging's rules: the two checkers, the verdict of a run, the folders' rules, the margins,
// the patterns and the reference's failures, one table each.
#include <gtest/gtest.h>

#include <set>

#include "checkers.h"
#include "limits.h"
#include "model.h"
#include "rules.h"
#include "testset.h"
#include "text.h"

using std::string;

// The limits of a problem of TIME_MS, 256 MiB and 4 MiB of output.
Limits limitsOf(long long timeMs) {
  Limits limits;
  limits.timeMs = timeMs;
  limits.memoryMib = 256;
  limits.outputKib = 4096;
  return limits;
}
// These short names are the words the rule messages use, so a row's verdicts read like the text it
// expects, such as "got RE on test 2".
const Verdict OK = Verdict::AC, WA = Verdict::WA, TL = Verdict::TLE, RE = Verdict::RTE;

// The two checkers get separate expectations because they part on three points: a blank line
// before the answer, letter case, and where the line breaks fall. "a\nb\n" against "a b\n" is OK
// for the ICPC validator, which compares tokens, and WA for CMS's comparison, which goes line by
// line.
struct CheckerCase {
  string output, answer;
  Verdict icpc, cms;
};

TEST(Checkers, TokensAgainstLines) {
  // Blanks and blank lines after the answer pass both checkers, but a NUL byte does not count as
  // blank. The rows with a NUL give string an explicit length, since a plain literal would end at
  // that byte and the row would turn into a harmless "2".
  const CheckerCase cases[] = {
      {"2\n", "2\n", OK, OK},
      {"2", "2\n", OK, OK},
      {"\n2\n", "2\n", OK, WA},
      {"2\n\n\n", "2\n", OK, OK},
      {"2\n \t\n\n", "2\n", OK, OK},
      {" 2 \r\n\n", "2\n", OK, OK},
      {"2\r\n", "2\n", OK, OK},
      {"2\v\f\n", "2\n", OK, OK},
      {"2\n3\n", "2\n", WA, WA},
      {"2 3\n", "2\n", WA, WA},
      {"03\n", "3\n", WA, WA},
      {"", "2\n", WA, WA},
      {"\n", "2\n", WA, WA},
      {string("2\0\n", 3), "2\n", WA, WA},
      {string("2 \0\n", 4), "2\n", WA, WA},
      {"Yes\n", "YES\n", OK, WA},
      {"a \t b\n", "a b\n", OK, OK},
      {"a\nb\n", "a b\n", OK, WA},
      {"a b\n", "a\nb\n", OK, WA},
      {"a b\n", "a c\n", WA, WA},
      {"\n\n", "\n", OK, OK},
  };
  for (const CheckerCase& c : cases) {
    // PrintToString escapes control characters, so rows that differ just in \r, \v or trailing
    // line ends can be told apart in a failure.
    SCOPED_TRACE(testing::PrintToString(c.output) + " against " + testing::PrintToString(c.answer));
    EXPECT_EQ(icpcVerdict(c.output, c.answer), c.icpc);
    EXPECT_EQ(cmsVerdict(c.output, c.answer), c.cms);
  }
}

// Builds a run by hand, with no process started. The default output is the answer the verdict
// table judges against, so a row that leaves it out tests how the run ended and not what it wrote;
// nullopt stands for a run that left no output.
Result result(How how, long long code, long long cpuMs, std::optional<string> output = "2\n") {
  Result r;
  r.how = how;
  r.code = code;
  r.cpuMs = cpuMs;
  r.output = output;
  return r;
}

TEST(Checkers, VerdictOfARun) {
  struct Case {
    Result result;
    Verdict icpc, cms;
  };
  // The limit is 100 ms, and exactly 100 still passes while 101 is TL. Time outranks the exit
  // status: status 1 after 10 ms is RE, but after 101 ms it is TL. A run stopped by the wall clock
  // is TL even with 3 ms of CPU time, and one stopped for memory or output is RE although its
  // output is right. A clean exit without output is WA, not RE.
  const Case cases[] = {
      {result(How::Exit, 0, 10), OK, OK},        {result(How::Exit, 0, 10, "\n2\n"), OK, WA},
      {result(How::Exit, 0, 10, "3\n"), WA, WA}, {result(How::Exit, 0, 10, std::nullopt), WA, WA},
      {result(How::Exit, 0, 101), TL, TL},       {result(How::Exit, 0, 100), OK, OK},
      {result(How::Exit, 1, 10), RE, RE},        {result(How::Exit, 1, 101), TL, TL},
      {result(How::Signal, 6, 10), RE, RE},      {result(How::Memory, 0, 10), RE, RE},
      {result(How::Output, 0, 10), RE, RE},      {result(How::Time, 0, 151), TL, TL},
      {result(How::Wall, 0, 3), TL, TL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "how " << static_cast<int>(c.result.how) << ", code "
                                    << c.result.code << ", " << c.result.cpuMs << " ms");
    Judged run = judgeRun(c.result, "2\n", limitsOf(100));
    EXPECT_EQ(run.icpc, c.icpc);
    EXPECT_EQ(run.cms, c.cms);
  }
}

// A run as the rules see it.
struct Outcome {
  Verdict icpc, cms;
  // 10 ms is well under half of the default 100 ms limit, so a row that gives just verdicts cannot
  // trip a margin rule. A row such as {TL, TL, 120} keeps How::Exit: the run went over the limit
  // but ended by itself.
  long long cpuMs = 10;
  How how = How::Exit;
};

// Makes tests "6 7 8 6", "6 7 8 7" and so on, numbered from 1, which is where the test names in
// the expected messages come from. The last rank is 6 + i and must stay within 14, so count may be
// at most 9; beyond that parseTest yields no test and the dereference is invalid.
std::vector<Test> testsFor(size_t count) {
  std::vector<Test> tests;
  for (size_t i = 0; i < count; i++) {
    tests.push_back(
        *parseTest(static_cast<int>(i + 1), "6 7 8 " + std::to_string(6 + i) + "\n", 0));
  }
  return tests;
}

// Feeds ready-made verdicts to brokenRule, so the folder rules are tested apart from the checkers.
// Run i is paired with test i + 1. The result is the message of the broken rule, or empty when the
// folder's rules are kept. The folder must be a known name, because findFolder gives a null
// pointer for others.
string broken(const string& folder, const std::vector<Outcome>& runs, long long timeMs = 100) {
  std::vector<Judged> judged;
  for (const Outcome& run : runs) {
    Judged j;
    j.icpc = run.icpc;
    j.cms = run.cms;
    j.result.cpuMs = run.cpuMs;
    j.result.how = run.how;
    judged.push_back(j);
  }
  return brokenRule(*findFolder(folder), testsFor(runs.size()), judged, limitsOf(timeMs));
}

struct RuleCase {
  string folder;
  std::vector<Outcome> runs;
  string rule;  // empty: kept
};

TEST(Folders, Rules) {
  // In cmsWa and icpcWa one judging alone says WA. They show that a folder's rule must hold under
  // both judgings, and that the message names the judging that broke it when the other did not.
  const Outcome ok{OK, OK}, wa{WA, WA}, cmsWa{OK, WA}, icpcWa{WA, OK}, re{RE, RE};
  // tl uses 151 ms because a time_limit_exceeded solution must reach 1.5 times the limit, here 150
  // ms. wall has just 3 ms of CPU time, yet satisfies that folder too, since it was stopped by the
  // wall clock.
  const Outcome tl{TL, TL, 151, How::Time}, wall{TL, TL, 3, How::Wall};
  // A forbidden verdict is reported ahead of a margin: {wa, tl} in wrong_answer also breaks the
  // half-limit rule with 151 ms, but the message is about TL. The rejected and brute_force rows
  // with 120 ms are kept, so the 1.5 factor does not bind those folders.
  const RuleCase cases[] = {
      {"accepted", {ok, ok}, ""},
      {"accepted",
       {ok, wa},
       "got WA on test 2 (6 7 8 7), but an accepted solution must get OK on every test"},
      {"accepted",
       {cmsWa, ok},
       "got WA by CMS's comparison on test 1 (6 7 8 6), but an accepted solution must get OK on "
       "every test"},
      {"accepted",
       {icpcWa},
       "got WA by the ICPC default output validator on test 1 (6 7 8 6), but an accepted solution "
       "must get OK on every test"},
      {"accepted",
       {ok, re},
       "got RE on test 2 (6 7 8 7), but an accepted solution must get OK on every test"},
      {"accepted",
       {tl},
       "got TL on test 1 (6 7 8 6), but an accepted solution must get OK on every test"},
      {"wrong_answer", {ok, wa}, ""},
      {"wrong_answer", {wa}, ""},
      {"wrong_answer", {ok, ok}, "got no WA, which a wrong_answer solution must get on some test"},
      {"wrong_answer",
       {cmsWa},
       "got no WA by the ICPC default output validator, which a wrong_answer solution must get on "
       "some test"},
      {"wrong_answer",
       {icpcWa},
       "got no WA by CMS's comparison, which a wrong_answer solution must get on some test"},
      {"wrong_answer",
       {wa, tl},
       "got TL on test 2 (6 7 8 7), but a wrong_answer solution may get only OK and WA"},
      {"wrong_answer",
       {re, wa},
       "got RE on test 1 (6 7 8 6), but a wrong_answer solution may get only OK and WA"},
      {"time_limit_exceeded", {ok, tl}, ""},
      {"time_limit_exceeded", {wall}, ""},
      {"time_limit_exceeded",
       {ok, ok},
       "got no TL, which a time_limit_exceeded solution must get on some test"},
      {"time_limit_exceeded",
       {tl, wa},
       "got WA on test 2 (6 7 8 7), but a time_limit_exceeded solution may get only OK and TL"},
      {"time_limit_exceeded",
       {cmsWa, tl},
       "got WA by CMS's comparison on test 1 (6 7 8 6), but a time_limit_exceeded solution may get "
       "only OK and TL"},
      {"time_limit_exceeded",
       {re, tl},
       "got RE on test 1 (6 7 8 6), but a time_limit_exceeded solution may get only OK and TL"},
      {"run_time_error", {ok, re}, ""},
      {"run_time_error", {ok}, "got no RE, which a run_time_error solution must get on some test"},
      {"run_time_error",
       {re, wa},
       "got WA on test 2 (6 7 8 7), but a run_time_error solution may get only OK and RE"},
      {"run_time_error",
       {re, tl},
       "got TL on test 2 (6 7 8 7), but a run_time_error solution may get only OK and RE"},
      {"rejected", {ok, wa}, ""},
      {"rejected", {ok, re}, ""},
      {"rejected", {{TL, TL, 120}}, ""},
      {"rejected",
       {ok, ok},
       "got no WA, TL or RE, which a rejected solution must get on some test"},
      {"rejected",
       {cmsWa},
       "got no WA, TL or RE by the ICPC default output validator, which a rejected solution must "
       "get on some test"},
      {"brute_force", {ok, re}, ""},
      {"brute_force", {ok, {TL, TL, 120}}, ""},
      {"brute_force",
       {ok, wa},
       "got WA on test 2 (6 7 8 7), but a brute_force solution may get only OK, TL and RE"},
      {"brute_force", {ok}, "got no TL or RE, which a brute_force solution must get on some test"},
  };
  for (const RuleCase& c : cases) {
    SCOPED_TRACE(c.folder + ", " + std::to_string(c.runs.size()) + " runs");
    EXPECT_EQ(broken(c.folder, c.runs), c.rule);
  }
}

TEST(Folders, Table) {
  std::vector<string> names;
  for (const Folder& folder : folders()) {
    names.push_back(folder.name);
    bool slow = folder.name == "time_limit_exceeded";
    // Three folders may time out but just one must; the margins and the CPU limit of a run hang on
    // that difference.
    EXPECT_EQ(folder.mayTimeOut(),
              slow || folder.name == "rejected" || folder.name == "brute_force")
        << folder.name;
    EXPECT_EQ(folder.mustTimeOut(), slow) << folder.name;
  }
  // Comparing whole vectors pins the order of the folders as well as their names.
  EXPECT_EQ(names, (std::vector<string>{"accepted", "wrong_answer", "time_limit_exceeded",
                                        "run_time_error", "rejected", "brute_force"}));
  // The lookup takes the exact name; a trailing slash is not stripped.
  EXPECT_EQ(findFolder("accepted/"), nullptr);
}

TEST(Margins, EitherSideOfTheBoundaries) {
  const Outcome wa{WA, WA};
  // With a limit of 100 ms, 50 ms keeps the half-limit rule and 51 breaks it, even for a run that
  // crashed. For time_limit_exceeded, 150 ms is enough and 149 is not, and its OK run of 90 ms is
  // no offence, as the half-limit rule does not apply there. When the factor is missed, the
  // message names the slowest run.
  const RuleCase cases[] = {
      {"accepted", {{OK, OK, 50}}, ""},
      {"accepted",
       {{OK, OK, 51}},
       "took 51 ms on test 1 (6 7 8 6), more than half the time limit of 100 ms, which an accepted "
       "solution must keep to on every test (ac_to_time_limit 2)"},
      {"wrong_answer", {wa, {OK, OK, 50}}, ""},
      {"wrong_answer",
       {wa, {OK, OK, 51}},
       "took 51 ms on test 2 (6 7 8 7), more than half the time limit of 100 ms, which a "
       "wrong_answer solution must keep to on every test (ac_to_time_limit 2)"},
      {"run_time_error",
       {{RE, RE, 51, How::Signal}},
       "took 51 ms on test 1 (6 7 8 6), more than half the time limit of 100 ms, which a "
       "run_time_error solution must keep to on every test (ac_to_time_limit 2)"},
      {"time_limit_exceeded", {{OK, OK, 90}, {TL, TL, 151, How::Time}}, ""},
      {"time_limit_exceeded", {{TL, TL, 150}}, ""},
      {"time_limit_exceeded",
       {{OK, OK, 30}, {TL, TL, 149}},
       "reached 1.5 times the time limit (150 ms) on no test, which a time_limit_exceeded solution "
       "must on some test (time_limit_to_tle 1.5): its slowest run took 149 ms on test 2 (6 7 8 "
       "7)"},
  };
  for (const RuleCase& c : cases) {
    // The last run of a row carries the time at the boundary, so that is the one shown.
    SCOPED_TRACE(c.folder + ", " + std::to_string(c.runs.back().cpuMs) + " ms");
    EXPECT_EQ(broken(c.folder, c.runs), c.rule);
  }
}

TEST(Margins, Limits) {
  const Folder &accepted = *findFolder("accepted"), &slow = *findFolder("time_limit_exceeded");
  EXPECT_EQ(limitsOf(1000).cpuMs(accepted), 1000);
  EXPECT_EQ(limitsOf(101).cpuMs(*findFolder("run_time_error")), 101);
  // A folder that must time out gets 1.5 times the limit, so that its runs have room to reach the
  // margin asked of them.
  EXPECT_EQ(limitsOf(1000).cpuMs(slow), 1500);
  // The product is rounded up: 101 * 1.5 = 151.5 gives 152, and 1 gives 2. Rounding down would
  // stop a run just short of the factor.
  EXPECT_EQ(limitsOf(101).cpuMs(slow), 152);
  EXPECT_EQ(limitsOf(1).cpuMs(slow), 2);
  // The wall-clock bound is three times the CPU limit plus one second: 3 * 1000 + 1000 = 4000.
  EXPECT_EQ(Limits::wallMs(1000), 4000);
  EXPECT_EQ(Limits::wallMs(1500), 5500);
  Limits limits = limitsOf(250);
  // Tools get ten times the problem's limits: 250 ms becomes 2500, and 256 MiB becomes 2560.
  EXPECT_EQ(limits.toolCpuMs(), 2500);
  EXPECT_EQ(limits.toolMemoryMib(), 2560);
  EXPECT_EQ(limits.runMemoryMib(), 256);
  // Set after the plain figures are checked, because it turns both memory figures to 0.
  limits.sanitized = true;
  EXPECT_EQ(limits.runMemoryMib(), 0);
  EXPECT_EQ(limits.toolMemoryMib(), 0);
  EXPECT_EQ(Limits::tleFactorText(), "1.5");
}

TEST(Tests, ParseAndPattern) {
  struct Case {
    string bytes;
    bool valid;
    string pattern;
  };
  // A test needs four values, each 0 or 6 to 14, and the line end. The pattern names ranks x, y,
  // z, t in order of first appearance and keeps 0 for an empty slot, so "14 0 14 6" becomes x0xy.
  const Case cases[] = {
      {"7 12 7 7\n", true, "xyxx"}, {"0 0 0 0\n", true, "0000"},   {"6 7 8 9\n", true, "xyzt"},
      {"8 0 13 0\n", true, "x0y0"}, {"14 0 14 6\n", true, "x0xy"}, {"7 12 7 7", false, ""},
      {"7 12 7\n", false, ""},      {"7 12 7 7 7\n", false, ""},   {"1 6 6 6\n", false, ""},
      {"6 6 6 15\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    // The leading :: is needed: inside a TEST body the plain name Test means the gtest base class,
    // not the judge's type.
    std::optional<::Test> test = parseTest(3, c.bytes, 2);
    // An assertion that ends the test on a mismatch, so the code below reads the test just when
    // one was expected.
    ASSERT_EQ(test.has_value(), c.valid);
    if (!test) continue;
    EXPECT_EQ(test->pattern, c.pattern);
    EXPECT_EQ(test->shown(), "test 3 (" + c.bytes.substr(0, c.bytes.size() - 1) + ")");
    // With two samples, tests 1 and 2 are the samples and test 3 is the first that is not.
    EXPECT_FALSE(test->sample);
  }
  // A carriage return before the line end does not make the test invalid, but it stays in the line
  // and forces the $'...' form, which makes it visible.
  EXPECT_EQ(parseTest(4, "6 7 8 9\r\n", 2)->shown(), "test 4 ($'6 7 8 9\\r')");
  // As the validator's stop messages show a file that is no test.
  const std::pair<string, string> shown[] = {
      {"", "test 5 ('')"},
      {"\n", "test 5 ('')"},
      {"6 7\n8 9\n", "test 5 ($'6 7\\n8 9')"},
      {string("6 7\0 8\n", 6), "test 5 (6 7)"},
      {string(70, '6'), "test 5 (" + string(60, '6') + ")"},
  };
  // The closing line end is dropped and inner ones are kept, the text ends at a NUL byte, and 70
  // characters are cut to 60.
  for (const auto& [bytes, text] : shown) EXPECT_EQ(shownTest(5, bytes), text);
}

// One test of each pattern, after two samples.
std::vector<Test> everyPattern() {
  // The samples share the pattern xxxx and are left out of seen, so the loop still adds a test of
  // that pattern. The set thus has 2 + 52 tests.
  std::vector<Test> tests = {*parseTest(1, "6 6 6 6\n", 2), *parseTest(2, "6 6 6 6\n", 2)};
  std::set<string> seen;
  // Five choices per slot are enough: empty, plus four ranks, as four slots cannot hold more than
  // four different ones.
  const char* ranks[] = {"0", "6", "7", "8", "9"};
  for (int i = 0; i < 625; i++) {
    string line;
    // The base-5 digits of i pick the slots, the lowest digit first: i = 7 gives digits 2, 1, 0, 0
    // and the line "7 6 0 0". 625 is 5 to the 4th, so each line comes up once.
    for (int slot = 0, rest = i; slot < 4; slot++, rest /= 5) {
      line += (slot ? " " : "") + string(ranks[rest % 5]);
    }
    // The number follows from the tests kept so far, so dropping a repeated pattern leaves no gap
    // in the numbering.
    Test test = *parseTest(static_cast<int>(tests.size()) + 1, line + "\n", 2);
    if (seen.insert(test.pattern).second) tests.push_back(test);
  }
  return tests;
}

TEST(Tests, EveryPatternOnce) {
  // 52 is the number of ways to partition five things: the four slots and a mark for "empty",
  // whose group is the empty slots.
  EXPECT_EQ(patternCount(), 52);
  std::vector<::Test> tests = everyPattern();
  ASSERT_EQ(tests.size(), 54u);
  EXPECT_EQ(patternProblem(tests), "");

  std::vector<::Test> repeated = tests;
  // Index 4 is test 5, which takes over the line of test 4. Its former pattern is now missing as
  // well, so this also shows that a repeat is reported before a missing pattern.
  repeated[4] = *parseTest(5, tests[3].line + "\n", 2);
  EXPECT_EQ(patternProblem(repeated), "tests 4 5 all have the pattern " + tests[3].pattern);

  std::vector<::Test> fewer(tests.begin(), tests.end() - 1);
  EXPECT_EQ(patternProblem(fewer), "no test has the pattern " + tests.back().pattern);
}

TEST(Reference, WhyNoAnswer) {
  struct Case {
    Result result;
    long long cpuLimit;
    string why;
  };
  // An empty reason means the reference gave a usable answer. That is stricter than the checkers:
  // "2" without its line end and "2\n\n" are refused here, though both checkers take them. The
  // wall-clock figures follow from the CPU limit of the row, as with 3 * 101 + 1000 = 1303 ms,
  // shown as 1.303 s. A stop at the CPU limit names the limit, 1000, and not the 1003 ms used.
  const Case cases[] = {
      {result(How::Exit, 0, 3, "2\n"), 1000, ""},
      {result(How::Exit, 0, 3, "7\n"), 1000, "exit status 0, vorna.out holds $'7\\n'"},
      {result(How::Exit, 0, 3, "2"), 1000, "exit status 0, vorna.out holds 2"},
      {result(How::Exit, 0, 3, "2\n\n"), 1000, "exit status 0, vorna.out holds $'2\\n\\n'"},
      {result(How::Exit, 0, 3, " 2\n"), 1000, "exit status 0, vorna.out holds $' 2\\n'"},
      {result(How::Exit, 0, 3, std::nullopt), 1000, "exit status 0, vorna.out holds ''"},
      {result(How::Exit, 1, 3, ""), 1000, "exit status 1, vorna.out holds ''"},
      {result(How::Exit, 1, 3, "2\n"), 1000, "exit status 1, vorna.out holds $'2\\n'"},
      {result(How::Exit, 0, 3, string("1\0\n", 3)), 1000, "exit status 0, vorna.out holds 1"},
      {result(How::Signal, 6, 3), 1000, "killed by signal 6"},
      {result(How::Time, 0, 1003), 1000, "stopped at its time limit of 1000 ms of CPU time"},
      {result(How::Wall, 0, 3), 1000,
       "stopped at the wall-clock bound of 4.0 s after 3 ms of CPU time: it waited or slept"},
      {result(How::Wall, 0, 3), 1500,
       "stopped at the wall-clock bound of 5.5 s after 3 ms of CPU time: it waited or slept"},
      {result(How::Wall, 0, 3), 101,
       "stopped at the wall-clock bound of 1.303 s after 3 ms of CPU time: it waited or slept"},
      {result(How::Output, 0, 3), 1000, "stopped at its output limit of 4 MiB"},
      {result(How::Memory, 0, 3), 1000, "stopped at its memory limit of 256 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(noAnswerReason(c.result, c.cpuLimit, 256, 4096), c.why);
  }
}

TEST(Reference, QuotedAsBashQuotes) {
  // Three forms occur: '' for nothing, backslashes for printable text, and $'...' once a control
  // or non-ASCII byte appears, with bytes that have no short escape in octal, so 0xc3 becomes
  // \303. A # is escaped at the start of a word, where bash would begin a comment, but not inside
  // one.
  const std::pair<string, string> cases[] = {
      {"", "''"},
      {"2", "2"},
      {"7\n", "$'7\\n'"},
      {"a b", "a\\ b"},
      {"#a", "\\#a"},
      {"a#b", "a#b"},
      {"~a", "\\~a"},
      {"it's", "it\\'s"},
      {"a=b:c/d", "a=b:c/d"},
      {"\xc3\xa9", "$'\\303\\251'"},
      {"\x1b", "$'\\E'"},
      {"a\tb\\", "$'a\\tb\\\\'"},
      {"'\x7f", "$'\\'\\177'"},
  };
  for (const auto& [bytes, quoted] : cases) EXPECT_EQ(shellQuoted(bytes), quoted);
}
