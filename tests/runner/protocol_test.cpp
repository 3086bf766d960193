// The runner's protocol: requests read field by field, and result lines both ways.
#include <gtest/gtest.h>

#include "protocol.h"

namespace {

// Reads a request from bytes, as the runner reads its stdin.
RequestRead read(const std::string& bytes) {
  // Shared by reference across calls of the lambda, so each call resumes just past the NUL that
  // ended the previous field.
  size_t at = 0;
  return readRequest([&](std::string& field) {
    size_t end = bytes.find('\0', at);
    // For the bytes "ab", NUL, "c", the first call gives "ab" and moves at to 3; the second finds
    // no NUL, gives "c" and returns false. An unterminated tail thus counts as a failed read, even
    // though field has been filled.
    field = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at = end == std::string::npos ? bytes.size() : end + 1;
    return end != std::string::npos;
  });
}

// The fields with | for each NUL.
std::string fields(std::string text) {
  // Works on a by-value copy and keeps the length, so "a||" becomes "a" and an empty field, both
  // terminated. A field written this way can't itself contain a |.
  for (char& c : text) {
    if (c == '|') c = '\0';
  }
  return text;
}

TEST(Request, ReadAsEncoded) {
  RunRequest sent;
  sent.cpuMs = 1000;
  sent.wallMs = 3001;
  sent.memoryMib = 0;
  sent.outputKib = 999999999;
  sent.dir = "/work/a dir";
  sent.stdinPath = "/dev/null";
  sent.stdoutPath = "/work/a dir/out";
  sent.stderrPath = "/work/a dir/err";
  // Spaces, quotes, an empty argument, a newline and a byte that is not valid UTF-8 must all
  // survive, as only NUL ends a field.
  sent.argv = {"/bin/sh", "-c", "echo \"$@\"", "", "line\nbreak", "\xff"};
  std::string bytes = encode(sent);
  // The 6 is the count of arguments, written ahead of them; the || further on is the empty fourth
  // argument.
  EXPECT_EQ(bytes, fields("1000|3001|0|999999999|/work/a dir|/dev/null|/work/a dir/out|/work/a "
                          "dir/err|6|/bin/sh|-c|echo \"$@\"||line\nbreak|\xff|"));
  // With a second copy following, the reader has to stop after six arguments; reading on to the
  // end of input would make argv differ from the one sent.
  RequestRead got = read(bytes + bytes);
  ASSERT_TRUE(got.request) << got.error;
  EXPECT_EQ(got.error, "");
  const RunRequest& r = *got.request;
  EXPECT_EQ(r.cpuMs, sent.cpuMs);
  EXPECT_EQ(r.wallMs, sent.wallMs);
  EXPECT_EQ(r.memoryMib, sent.memoryMib);
  EXPECT_EQ(r.outputKib, sent.outputKib);
  EXPECT_EQ(r.dir, sent.dir);
  EXPECT_EQ(r.stdinPath, sent.stdinPath);
  EXPECT_EQ(r.stdoutPath, sent.stdoutPath);
  EXPECT_EQ(r.stderrPath, sent.stderrPath);
  EXPECT_EQ(r.argv, sent.argv);
}

// No request together with an empty error marks a plain end of input, which a caller can tell
// apart from "truncated".
TEST(Request, TheEndOfInputBeforeARequest) {
  RequestRead got = read("");
  EXPECT_FALSE(got.request);
  EXPECT_EQ(got.error, "");
}

TEST(Request, MalformedOrTruncated) {
  // Shared by the fields whose least value is 1; the MEMORY_MIB rows spell out their message
  // because 0 is allowed there.
  const std::string digits = " is not a decimal integer of at least 1 and at most 9 digits";
  const std::pair<const char*, std::string> rows[] = {
      {"1", "truncated"},
      {"100|1000|", "truncated"},
      {"100|1000|64|64|d|i|o|e|", "truncated"},
      {"100|1000|64|64|d|i|o|e|3|/bin/sh|-c|touch ran", "truncated"},
      // A huge count of arguments in a short request is cut off, not made.
      {"100|1000|64|64|d|i|o|e|999999999|a|", "truncated"},
      {"100|1000|64|64|d|i|o|e|0|", "ARGC" + digits},
      {"100|1000|64|64|d|i|o|e||a|", "ARGC" + digits},
      {"100|1000|64|64|d|i|o|e|1000000000|a|", "ARGC" + digits},
      // The count of arguments is read before the limits, and they in their order.
      {"x|0|64|64|d|i|o|e|x|a|", "ARGC" + digits},
      {"x|1000|64|64|d|i|o|e|1|a|", "CPU_MS" + digits},
      {"0|1000|64|64|d|i|o|e|1|a|", "CPU_MS" + digits},
      {"-1|1000|64|64|d|i|o|e|1|a|", "CPU_MS" + digits},
      {"100|0|x|64|d|i|o|e|1|a|", "WALL_MS" + digits},
      {"100| 1|64|64|d|i|o|e|1|a|", "WALL_MS" + digits},
      {"100|1000|-1|64|d|i|o|e|1|a|",
       "MEMORY_MIB is not a decimal integer of at least 0 and at "
       "most 9 digits"},
      {"100|1000|1000000000|64|d|i|o|e|1|a|",
       "MEMORY_MIB is not a decimal integer of at least 0 "
       "and at most 9 digits"},
      {"100|1000|64|0|d|i|o|e|1|a|", "OUTPUT_KIB" + digits},
      {"100|1000|64|1e3|d|i|o|e|1|a|", "OUTPUT_KIB" + digits},
  };
  for (const auto& row : rows) {
    RequestRead got = read(fields(row.first));
    EXPECT_FALSE(got.request) << row.first;
    EXPECT_EQ(got.error, row.second) << row.first;
  }
}

// The limit counts digits, not just value: 000000001 has nine and is read as 1, leading zeros
// included.
TEST(Request, LeastAndMostOfEachNumber) {
  RequestRead got = read(fields("1|999999999|0|1|d|i|o|e|000000001|a|"));
  ASSERT_TRUE(got.request) << got.error;
  EXPECT_EQ(got.request->cpuMs, 1);
  EXPECT_EQ(got.request->wallMs, 999999999);
  EXPECT_EQ(got.request->memoryMib, 0);
  EXPECT_EQ(got.request->outputKib, 1);
  EXPECT_EQ(got.request->argv, std::vector<std::string>{"a"});
}

TEST(Result, EveryWordBothWays) {
  const std::pair<How, const char*> rows[] = {{How::Exit, "exit"},     {How::Signal, "signal"},
                                              {How::Time, "time"},     {How::Wall, "wall"},
                                              {How::Memory, "memory"}, {How::Output, "output"}};
  for (const auto& row : rows) {
    EXPECT_STREQ(word(row.first), row.second);
    EXPECT_EQ(parseHow(row.second), row.first);
    // The four numbers all differ, so two fields swapped in formatting or parsing would show.
    RunResult sent = {row.first, 11, 123, 4567, 890123};
    std::string line = formatResult(sent);
    EXPECT_EQ(line, std::string(row.second) + " 11 123 4567 890123");
    std::optional<RunResult> back = parseResult(line);
    // Must be an ASSERT, since the lines below dereference back.
    ASSERT_TRUE(back) << line;
    EXPECT_EQ(back->how, sent.how);
    EXPECT_EQ(back->code, sent.code);
    EXPECT_EQ(back->cpuMs, sent.cpuMs);
    EXPECT_EQ(back->wallMs, sent.wallMs);
    EXPECT_EQ(back->memoryKib, sent.memoryKib);
  }
  EXPECT_FALSE(parseHow("Exit"));
  EXPECT_FALSE(parseHow(""));
}

TEST(Result, LinesThatAreNone) {
  // The format is strict: one word and four unsigned numbers, single spaces between them, nothing
  // before or after, not even a newline.
  for (const char* line :
       {"", "exit", "exit 0 1 2", "exit 0 1 2 3 4", "exit  0 1 2 3", " exit 0 1 2 3",
        "exit 0 1 2 3 ", "exit 0 1 2 3\n", "killed 0 1 2 3", "exit -1 1 2 3", "exit +1 1 2 3",
        "exit 0 1 2 x", "exit 0 1 2 1234567890123456789", "exit\t0 1 2 3"}) {
    EXPECT_FALSE(parseResult(line)) << line;
  }
  // Eighteen digits are accepted, while the nineteen-digit number above is refused although it
  // would fit a signed 64-bit integer.
  std::optional<RunResult> most = parseResult("time 0 999999999999999999 0 0");
  ASSERT_TRUE(most);
  EXPECT_EQ(most->cpuMs, 999999999999999999);
}

}  // namespace
