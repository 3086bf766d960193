#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <set>

#include "../harness.h"

// The shipped solutions' main, renamed by the build.
int strictMain();
int plainMain();

namespace {

const std::string kStrict = VORNA_STRICT;
const std::string kPlain = VORNA_PLAIN;

struct Answered {
  int a[4];
  int strict;
  int plain;
};

// The closed forms: non-empty slots minus distinct ranks, and 4 minus distinct values.
int strictCount(const int a[4]) {
  std::set<int> ranks;
  int filled = 0;
  for (int i = 0; i < 4; i++) {
    if (a[i] != 0) {
      filled++;
      ranks.insert(a[i]);
    }
  }
  return filled - static_cast<int>(ranks.size());
}

int plainCount(const int a[4]) { return 4 - static_cast<int>(std::set<int>(a, a + 4).size()); }

std::string line(const int a[4]) {
  return std::to_string(a[0]) + " " + std::to_string(a[1]) + " " + std::to_string(a[2]) + " " +
         std::to_string(a[3]) + "\n";
}

void expectAnswer(const Scratch& s, const std::string& program, int answer) {
  Result r = s.run(program);
  EXPECT_EQ(r.exit_code, 0) << program << ": " << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(s.read("vorna.out"), std::to_string(answer) + "\n") << program;
}

TEST(Solutions, EdgeCases) {
  const Answered cases[] = {
      {{0, 0, 0, 0}, 0, 3},   {{14, 14, 14, 14}, 3, 3}, {{6, 6, 6, 6}, 3, 3}, {{6, 7, 8, 9}, 0, 0},
      {{9, 9, 0, 0}, 1, 2},   {{14, 0, 14, 0}, 1, 2},   {{7, 0, 7, 7}, 2, 2}, {{6, 6, 7, 7}, 2, 2},
      {{0, 11, 0, 11}, 1, 2}, {{0, 6, 0, 0}, 0, 2},     {{6, 7, 8, 0}, 0, 0}, {{6, 7, 6, 7}, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(line(c.a));
    Scratch s;
    s.write("vorna.in", line(c.a));
    s.write("vorna.out", "stale answer\n");
    expectAnswer(s, kStrict, c.strict);
    s.write("vorna.out", "stale answer\n");
    expectAnswer(s, kPlain, c.plain);
    EXPECT_EQ(s.files(), (std::set<std::string>{"vorna.in", "vorna.out"}));
  }
}

// Every valid test, against the closed forms: this checks the three-term sums without restating
// them. The solution's own main, compiled as its program is and linked into this test, runs on
// them one after another in child processes of the test, each in a scratch folder of its own and
// on a quarter of the cases: as many starts of the program would cost more than the rest of the
// tests.
void checkAllValidTests(int (*solution)(), int (*count)(const int[4])) {
  const int values[] = {0, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  // The digits of a case pick the four values, so the cases go in the order of nested loops.
  auto decode = [&](int i, int a[4]) {
    for (int k = 3; k >= 0; k--, i /= 10) a[k] = values[i % 10];
  };
  const int n = 10000, parts = 4;
  Scratch scratches[parts];
  auto answersOf = [&](int part) { return (scratches[part].dir() / "answers").string(); };
  pid_t children[parts];
  for (int part = 0; part < parts; part++) {
    children[part] = fork();
    ASSERT_GE(children[part], 0);
    if (children[part] != 0) continue;
    // Each case's exit status and vorna.out, as STATUS LENGTH, a line end and the bytes.
    FILE* log = fopen(answersOf(part).c_str(), "w");
    if (log == nullptr || chdir(scratches[part].dir().c_str()) != 0) _exit(2);
    for (int i = part * n / parts; i < (part + 1) * n / parts; i++) {
      int a[4];
      decode(i, a);
      std::string in = line(a), out;
      FILE* test = fopen("vorna.in", "w");
      if (test == nullptr || fputs(in.c_str(), test) < 0 || fclose(test) != 0) _exit(2);
      int status = solution();
      if (FILE* answer = fopen("vorna.out", "r")) {
        for (int c; (c = fgetc(answer)) != EOF;) out += static_cast<char>(c);
        fclose(answer);
      }
      fprintf(log, "%d %zu\n%s", status, out.size(), out.c_str());
    }
    _exit(fclose(log) == 0 ? 0 : 2);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's status " << status;
  }
  for (int part = 0; part < parts; part++) {
    std::ifstream log(answersOf(part), std::ios::binary);
    for (int i = part * n / parts; i < (part + 1) * n / parts; i++) {
      int a[4];
      decode(i, a);
      int exitCode = -1;
      size_t size = 0;
      ASSERT_TRUE(log >> exitCode >> size && log.get() == '\n') << line(a);
      std::string out(size, '\0');
      ASSERT_TRUE(log.read(out.data(), static_cast<std::streamsize>(size))) << line(a);
      ASSERT_EQ(exitCode, 0) << line(a);
      ASSERT_EQ(out, std::to_string(count(a)) + "\n") << line(a);
    }
  }
}

TEST(Strict, AllValidTestsMatchTheClosedForm) { checkAllValidTests(strictMain, strictCount); }
TEST(Plain, AllValidTestsMatchTheClosedForm) { checkAllValidTests(plainMain, plainCount); }

TEST(Solutions, ReadValuesAcrossAnyWhitespace) {
  const char* layouts[] = {
      "9\n9\n0\n0\n",
      "9  9   0 0\n",
      "\t9\t9 0\n0",
      "\n\n9 9\r\n0 0\r\n",
      "9 9 0 0 trailing junk\n",
  };
  for (const char* in : layouts) {
    SCOPED_TRACE(in);
    Scratch s;
    s.write("vorna.in", in);
    expectAnswer(s, kStrict, 1);
    expectAnswer(s, kPlain, 2);
  }
}

TEST(Strict, StopsOnTheFirstValueOutsideTheDomain) {
  // The junk after the bad value shows that nothing past it is read: reading it would fail
  // cleanly instead of asserting.
  const char* inputs[] = {"6 7 5 junk\n", "1 6 6 6\n", "6 15 6 6\n", "-6 6 6 6\n", "6 6 6 -1\n"};
  for (const char* in : inputs) {
    SCOPED_TRACE(in);
    Scratch s;
    s.write("vorna.in", in);
    s.write("vorna.out", "3\n");
    Result r = s.run(kStrict);
    EXPECT_EQ(r.signal, SIGABRT);
    EXPECT_NE(r.err.find("(a[i] >= 6 && a[i] <= 14) || a[i] == 0"), std::string::npos) << r.err;
    EXPECT_EQ(s.read("vorna.out"), "");
  }
}

TEST(Plain, ComparesValuesOutsideTheDomainLikeAnyOthers) {
  const std::pair<const char*, int> cases[] = {
      {"1 1 2 3\n", 1}, {"6 7 5 9\n", 0}, {"-1 -1 -1 -1\n", 3}, {"100 5 100 5\n", 2}};
  for (const auto& [in, answer] : cases) {
    SCOPED_TRACE(in);
    Scratch s;
    s.write("vorna.in", in);
    expectAnswer(s, kPlain, answer);
  }
}

TEST(Solutions, UnreadableInputFailsCleanlyWithoutAnAnswer) {
  struct Case {
    std::optional<std::string> in;  // nullopt: no vorna.in at all
    const char* says;
  };
  const Case cases[] = {
      {std::nullopt, "cannot open vorna.in"},
      {"", "value 1 of 4 is missing"},
      {"6 7 8\n", "value 4 of 4 is missing"},
      {"6 7 x 9\n", "value 3 of 4 is missing or not an int"},
      {"6.5 7 8 9\n", "value 2 of 4 is missing or not an int"},
      {"6 7 8 99999999999\n", "value 4 of 4 is missing or not an int"},
      {"0 0 -99999999999 0\n", "value 3 of 4 is missing or not an int"},
  };
  for (const std::string& program : {kStrict, kPlain}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(program + " on " + c.in.value_or("no file"));
      Scratch s;
      if (c.in) s.write("vorna.in", *c.in);
      s.write("vorna.out", "2\n");
      Result r = s.run(program);
      EXPECT_EQ(r.exit_code, 1);
      EXPECT_TRUE(isOneLine(r.err)) << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(s.read("vorna.out").value_or(""), "");
    }
  }
}

TEST(Solutions, AnswerThatCannotBeWrittenIsAFailure) {
  for (const std::string& program : {kStrict, kPlain}) {
    SCOPED_TRACE(program);
    Scratch s;
    s.write("vorna.in", "6 6 7 7\n");
    fs::create_directory(s.dir() / "vorna.out");
    Result r = s.run(program);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_TRUE(isOneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("vorna.out"), std::string::npos) << r.err;
  }
}

TEST(Solutions, FullDiskIsAFailure) {
  for (const std::string& program : {kStrict, kPlain}) {
    SCOPED_TRACE(program);
    Scratch s;
    s.write("vorna.in", "6 6 7 7\n");
    fs::create_symlink("/dev/full", s.dir() / "vorna.out");
    Result r = s.run(program);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, program.substr(program.rfind('/') + 1) + ": cannot write vorna.out\n");
  }
}

}  // namespace
