// The runner's wire protocol, for the runner and its clients: a request is NUL-terminated fields
//   CPU_MS WALL_MS MEMORY_MIB OUTPUT_KIB DIR STDIN STDOUT STDERR ARGC ARG0 ARG1 ...
// and each run's result one line, HOW CODE CPU_MS WALL_MS MEMORY_KIB (runner.h says what they
// mean).
#ifndef VORNA_RUNNER_PROTOCOL_H
#define VORNA_RUNNER_PROTOCOL_H

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Why a run stopped, in the order in which the runner tells them.
enum class How { Exit, Signal, Time, Wall, Memory, Output };
// "exit", "signal", "time", "wall", "memory", "output".
const char* word(How how);
std::optional<How> parseHow(const std::string& word);

struct RunRequest {
  long long cpuMs = 0, wallMs = 0, memoryMib = 0, outputKib = 0;
  std::string dir, stdinPath, stdoutPath, stderrPath;
  std::vector<std::string> argv;
};
// The request's NUL-terminated fields, as the runner reads them.
std::string encode(const RunRequest& request);

// Fills field with the next NUL-terminated field and returns true; at the end of the input returns
// false, with field holding what came after the last NUL.
using NextField = std::function<bool(std::string& field)>;
// What readRequest found: a request; or the end of the input before one (no request, no error);
// or the message that says why it is malformed or truncated.
struct RequestRead {
  std::optional<RunRequest> request;
  std::string error;
};
// Reads one request, field by field, each once: a huge ARGC in a short request ends as truncated.
RequestRead readRequest(const NextField& next);

struct RunResult {
  How how = How::Exit;
  long long code = 0, cpuMs = 0, wallMs = 0, memoryKib = 0;
};
// The result line, without its '\n'.
std::string formatResult(const RunResult& result);
// nullopt when the line is not a result line: a word and four numbers, each of at most 18 digits,
// one space apart.
std::optional<RunResult> parseResult(const std::string& line);

#endif
