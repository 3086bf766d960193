// The runner's requests and result lines, read and written.
#include "protocol.h"

namespace {

// Turns requests and results into bytes and back. A request is a row of fields that each end in a
// NUL: four numbers, four paths, ARGC, then that many arguments; a result is one line of five
// words parted by spaces. Writer and reader of each form rely on the same order, so encode changes
// with readRequest, and formatResult with parseResult. A kind of end missing from the table below
// would be written but not parsed back.
const How hows[] = {How::Exit, How::Signal, How::Time, How::Wall, How::Memory, How::Output};

// The field as a number of at least least and at most 9 digits, or nullopt with why in error.
std::optional<long long> number(const std::string& field, const char* name, long long least,
                                std::string& error) {
  // Nine digits keep stoll from throwing and leave room for the shifts to bytes: 999999999 MiB <<
  // 20 is about 10^15, well within a long long.
  bool digits = !field.empty() && field.size() <= 9 &&
                field.find_first_not_of("0123456789") == std::string::npos;
  if (digits && std::stoll(field) >= least) return std::stoll(field);
  error = std::string(name) + " is not a decimal integer of at least " + std::to_string(least) +
          " and at most 9 digits";
  return std::nullopt;
}

RequestRead malformed(const std::string& error) { return {std::nullopt, error}; }

}  // namespace

const char* word(How how) {
  switch (how) {
    case How::Exit:
      return "exit";
    case How::Signal:
      return "signal";
    case How::Time:
      return "time";
    case How::Wall:
      return "wall";
    case How::Memory:
      return "memory";
    case How::Output:
      return "output";
  }
  return "exit";
}

std::optional<How> parseHow(const std::string& text) {
  for (How how : hows) {
    if (text == word(how)) return how;
  }
  return std::nullopt;
}

std::string encode(const RunRequest& request) {
  std::string bytes;
  for (long long n : {request.cpuMs, request.wallMs, request.memoryMib, request.outputKib}) {
    // A char, not the literal "\0", which would append nothing.
    bytes += std::to_string(n) + '\0';
  }
  for (const std::string* path :
       {&request.dir, &request.stdinPath, &request.stdoutPath, &request.stderrPath}) {
    bytes += *path + '\0';
  }
  bytes += std::to_string(request.argv.size()) + '\0';
  for (const std::string& arg : request.argv) bytes += arg + '\0';
  return bytes;
}

RequestRead readRequest(const NextField& next) {
  std::string fields[9];
  for (std::string& field : fields) {
    if (next(field)) continue;
    // Input that ends before a request's first byte is the normal end: neither request nor error.
    // One byte more, and it is truncated.
    if (&field == &fields[0] && field.empty()) return {};
    return malformed("truncated");
  }
  std::string error;
  // ARGC is checked first, since it says how many fields are still to be read. The other numbers
  // wait until the arguments are in, so a request both cut off there and wrong in CPU_MS is
  // reported as truncated.
  std::optional<long long> argc = number(fields[8], "ARGC", 1, error);
  if (!argc) return malformed(error);
  RunRequest request;
  // Grown field by field, so that a huge ARGC in a short request ends as truncated.
  for (long long n = *argc; n > 0; n--) {
    request.argv.emplace_back();
    if (!next(request.argv.back())) return malformed("truncated");
  }
  struct Limit {
    long long* value;
    const char* name;
    long long least;
  };
  const Limit limits[] = {{&request.cpuMs, "CPU_MS", 1},
                          {&request.wallMs, "WALL_MS", 1},
                          {&request.memoryMib, "MEMORY_MIB", 0},
                          {&request.outputKib, "OUTPUT_KIB", 1}};
  for (size_t i = 0; i < 4; i++) {
    std::optional<long long> value = number(fields[i], limits[i].name, limits[i].least, error);
    if (!value) return malformed(error);
    *limits[i].value = *value;
  }
  request.dir = fields[4];
  request.stdinPath = fields[5];
  request.stdoutPath = fields[6];
  request.stderrPath = fields[7];
  return {request, ""};
}

std::string formatResult(const RunResult& result) {
  return std::string(word(result.how)) + " " + std::to_string(result.code) + " " +
         std::to_string(result.cpuMs) + " " + std::to_string(result.wallMs) + " " +
         std::to_string(result.memoryKib);
}

std::optional<RunResult> parseResult(const std::string& line) {
  std::vector<std::string> words(1);
  for (char c : line) {
    if (c == ' ') {
      // Each space starts a word, so "exit 0 12 15 2048" gives five, while a doubled or trailing
      // space adds an empty one and the line is refused.
      words.emplace_back();
    } else {
      words.back() += c;
    }
  }
  if (words.size() != 5) return std::nullopt;
  std::optional<How> how = parseHow(words[0]);
  if (!how) return std::nullopt;
  long long numbers[4];
  for (size_t i = 0; i < 4; i++) {
    const std::string& n = words[i + 1];
    // Up to 18 digits always fit a long long. A sign is refused, so a negative number does not
    // parse.
    if (n.empty() || n.size() > 18 || n.find_first_not_of("0123456789") != std::string::npos) {
      return std::nullopt;
    }
    numbers[i] = std::stoll(n);
  }
  return RunResult{*how, numbers[0], numbers[1], numbers[2], numbers[3]};
}
