// Runs a built program the way a contest system does: in a fresh working
// directory of its own, with a given standard input, and collects what it left.
#ifndef VORNA_TESTS_HARNESS_H
#define VORNA_TESTS_HARNESS_H

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;  // -1 when the program was killed by a signal
  int signal = 0;
  std::string out;
  std::string err;
};

inline std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out.flush()) throw std::runtime_error("cannot write " + path.string());
}

// A temporary folder that holds the program's working directory and, beside
// it, the files that carry its standard streams, so the working directory
// holds only what the program itself wrote.
class Scratch {
 public:
  Scratch() {
    std::string tmpl = (fs::temp_directory_path() / "vorna-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = tmpl;
    fs::create_directory(dir());
  }
  ~Scratch() {
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  fs::path dir() const { return root_ / "work"; }
  void write(const std::string& name, const std::string& bytes) const {
    writeFile(dir() / name, bytes);
  }
  std::optional<std::string> read(const std::string& name) const {
    if (!fs::exists(dir() / name)) return std::nullopt;
    return readFile(dir() / name);
  }
  // Empties the working directory, so that one Scratch can serve many runs as if each had a new
  // one: making and removing a folder per run costs more than the run.
  void clear() const {
    std::vector<fs::path> entries(fs::directory_iterator(dir()), fs::directory_iterator{});
    for (const auto& entry : entries) fs::remove_all(entry);
  }
  std::set<std::string> files() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir())) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  Result run(const std::string& program, const std::vector<std::string>& args = {},
             const std::string& input = "") const {
    fs::path in = root_ / "stdin", out = root_ / "stdout", err = root_ / "stderr";
    writeFile(in, input);
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // posix_spawn, not fork: copying the page tables of a sanitized test process costs far more
    // than the run itself.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, dir().c_str());
    pid_t pid;
    int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) throw std::runtime_error("cannot run " + program);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) throw std::runtime_error("waitpid failed");
    Result r;
    if (WIFEXITED(status)) r.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = readFile(out);
    r.err = readFile(err);
    return r;
  }

 private:
  fs::path root_;
};

// Runs job(scratch, i) for every case i < n on a bounded pool of threads, each with a Scratch of
// its own that is cleared before every case, and returns the results in case order. Failures thus
// read the same whatever order the runs ended in; the caller makes its gtest assertions on the
// results, on its own thread. job runs on several threads at once, so it must change nothing it
// shares. An exception of a case is thrown again here, that of the lowest case.
template <typename Job>
auto runCases(size_t n, Job job) {
  using R = std::invoke_result_t<Job&, const Scratch&, size_t>;
  // The bits of a std::vector<bool> cannot be written from several threads at once.
  static_assert(!std::is_same_v<R, bool>, "return a struct or an int instead of a bool");
  std::vector<R> results(n);
  std::vector<std::exception_ptr> errors(n);
  std::vector<Scratch> scratches(
      std::min<size_t>(n, std::max(2u, std::thread::hardware_concurrency())));
  std::atomic<size_t> next{0};
  auto work = [&](const Scratch& s) {
    for (size_t i; (i = next++) < n;) {
      try {
        s.clear();
        results[i] = job(s, i);
      } catch (...) {
        errors[i] = std::current_exception();
      }
    }
  };
  std::vector<std::thread> pool;
  for (const Scratch& s : scratches) pool.emplace_back(work, std::cref(s));
  for (auto& t : pool) t.join();
  for (const auto& e : errors) {
    if (e) std::rethrow_exception(e);
  }
  return results;
}

inline bool isOneLine(const std::string& s) {
  return !s.empty() && s.back() == '\n' && s.find('\n') == s.size() - 1;
}

// Accepts exactly the one-line layout of a test; written apart from the validator's reading.
inline bool isValidTest(const std::string& bytes) {
  static const std::regex layout(
      "(0|[6-9]|1[0-4]) (0|[6-9]|1[0-4]) (0|[6-9]|1[0-4]) (0|[6-9]|1[0-4])\n");
  return std::regex_match(bytes, layout);
}

#endif
