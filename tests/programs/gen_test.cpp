#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "../harness.h"

namespace {

const std::string kGen = VORNA_GEN;

// The equality pattern of each test, from test 3 on.
const char* const kPatterns[] = {
    "xxxx", "xxxy", "xxx0", "xxyx", "xxyy", "xxyz", "xxy0", "xx0x", "xx0y", "xyxx", "xyxy",
    "xyxz", "xyx0", "xyyx", "xyyy", "xyyz", "xyy0", "xyzx", "xyzy", "xyzz", "xyzt", "xyz0",
    "xy0x", "xy0y", "xy0z", "x0xx", "x0xy", "x0yx", "x0yy", "x0yz", "0xxx", "0xxy", "0xyx",
    "0xyy", "0xyz", "0000", "xx00", "xy00", "x0x0", "x0y0", "x00x", "x00y", "x000", "0xx0",
    "0xy0", "0x0x", "0x0y", "0x00", "00xx", "00xy", "00x0", "000x",
};
constexpr int kFirst = 3, kLast = 54;

std::set<std::string> testNames() {
  std::set<std::string> names;
  for (int n = kFirst; n <= kLast; n++) names.insert(std::to_string(n));
  return names;
}

std::map<int, std::string> testSet(const Scratch& s) {
  std::map<int, std::string> files;
  for (int n = kFirst; n <= kLast; n++) files[n] = s.read(std::to_string(n)).value_or("<missing>");
  return files;
}

// The four values of a test in the layout of the task; empty when it is not one.
std::vector<int> parse(const std::string& bytes) {
  if (!isValidTest(bytes)) return {};
  std::istringstream in(bytes);
  std::vector<int> a(4);
  for (int& v : a) in >> v;
  return a;
}

std::string patternOf(const std::vector<int>& a) {
  std::map<int, char> letter;
  std::string p;
  for (int v : a) {
    if (v == 0) {
      p += '0';
    } else {
      if (!letter.count(v)) letter[v] = "xyzt"[letter.size()];
      p += letter[v];
    }
  }
  return p;
}

struct GenRun {
  Result r;
  std::set<std::string> files;
  std::map<int, std::string> tests;
};

GenRun genIn(const Scratch& s, const std::vector<std::string>& args) {
  Result r = s.run(kGen, args);
  return GenRun{std::move(r), s.files(), testSet(s)};
}

// Checks that gen did its job cleanly and returns the tests it wrote.
std::map<int, std::string> checked(const GenRun& g) {
  EXPECT_EQ(g.r.exit_code, 0) << g.r.err;
  EXPECT_EQ(g.r.out, "");
  EXPECT_EQ(g.r.err, "");
  EXPECT_EQ(g.files, testNames());
  return g.tests;
}

std::map<int, std::string> runGen(const std::vector<std::string>& args) {
  return checked(genIn(Scratch(), args));
}

TEST(Gen, WritesEveryPatternOnceInOrder) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"1"}, {"jury", "seed"}, {"a b", ""}}) {
    auto files = runGen(args);
    for (int n = kFirst; n <= kLast; n++) {
      SCOPED_TRACE("test " + std::to_string(n) + ": " + files[n]);
      auto a = parse(files[n]);
      ASSERT_EQ(a.size(), 4u);
      EXPECT_EQ(patternOf(a), kPatterns[n - kFirst]);
    }
  }
}

TEST(Gen, TheDefaultSeedGivesThePinnedTestSet) {
  // Juries rerun old contests from these files: a change to the ranks of this seed, be it in the
  // shuffle, the random sequence or the seeding, must be made on purpose, here.
  std::map<int, std::string> pinned;
  std::istringstream in(readFile(PINNED_TESTSET));
  int n;
  std::string line;
  while (in >> n && in.ignore(2) && std::getline(in, line)) pinned[n] = line + "\n";
  ASSERT_EQ(pinned.size(), 52u);
  EXPECT_EQ(runGen({"vorna"}), pinned);
}

TEST(Gen, SameCommandLineSameFilesAndEveryArgumentCounts) {
  // Every byte counts, at the first position and later ones, and so does where the arguments split.
  const std::vector<std::vector<std::string>> lines = {
      {},        {""},        {"ab"},      {"a", "b"},      {"b", "a"}, {"1"},     {"2"},
      {"1", ""}, {"00"},      {"04"},      {"vorna"},       {"vornb"},  {"worna"}, {"vorna", ""},
      {"abc"},   {"ab", "c"}, {"a", "bc"}, {"a", "b", "c"}, {"\xff"},   {"\x01"}};
  std::vector<std::map<int, std::string>> sets;
  for (const auto& args : lines) {
    auto first = runGen(args);
    EXPECT_EQ(runGen(args), first);
    for (const auto& other : sets) EXPECT_NE(first, other);
    sets.push_back(first);
  }
}

TEST(Gen, RanksAreDrawnEvenly) {
  // The rank of x over many seeds and tests. A skewed shuffle, or one that never leaves an
  // element in place, shows here; the seeds are fixed, so the figure is too.
  std::map<int, int> seen;
  int samples = 0;
  auto runs =
      runCases(100, [](const Scratch& s, size_t seed) { return genIn(s, {std::to_string(seed)}); });
  for (size_t seed = 0; seed < runs.size(); seed++) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (const auto& [n, bytes] : checked(runs[seed])) {
      auto a = parse(bytes);
      auto x = std::find_if(a.begin(), a.end(), [](int v) { return v != 0; });
      if (x == a.end()) continue;
      seen[*x]++;
      samples++;
    }
  }
  double chi2 = 0, expected = samples / 9.0;
  for (int rank = 6; rank <= 14; rank++) {
    chi2 += (seen[rank] - expected) * (seen[rank] - expected) / expected;
  }
  EXPECT_LT(chi2, 27.9) << "chi-square with 8 degrees of freedom, p = 0.0005";
}

TEST(Gen, LeavesOtherFilesAndOverwritesItsOwn) {
  Scratch s;
  s.write("1", "sample one\n");
  s.write("2", "sample two\n");
  s.write("55", "not a generated test\n");
  s.write("3", "a stale test that is longer than any line gen writes\n\n");
  s.write("37", "");
  ASSERT_EQ(s.run(kGen, {"x"}).exit_code, 0);
  EXPECT_EQ(s.read("1"), "sample one\n");
  EXPECT_EQ(s.read("2"), "sample two\n");
  EXPECT_EQ(s.read("55"), "not a generated test\n");
  EXPECT_EQ(testSet(s), runGen({"x"}));
}

TEST(Gen, StopsAtATestFileItCannotWrite) {
  Scratch s;
  fs::create_directory(s.dir() / "5");
  Result r = s.run(kGen);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_TRUE(isOneLine(r.err)) << r.err;
  EXPECT_EQ(r.err.rfind("gen: cannot write test file 5: ", 0), 0u) << r.err;
  auto clean = runGen({});
  EXPECT_EQ(s.read("3"), clean[3]);
  EXPECT_EQ(s.read("4"), clean[4]);
  EXPECT_EQ(s.files(), (std::set<std::string>{"3", "4", "5"}));
}

TEST(Gen, FullDiskIsAFailure) {
  Scratch s;
  fs::create_symlink("/dev/full", s.dir() / "40");
  Result r = s.run(kGen);
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(r.err, "gen: cannot write test file 40: No space left on device\n");
  EXPECT_FALSE(s.read("41"));
}

}  // namespace
