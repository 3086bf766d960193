/*
 * Turns the command line into a checked Options, or exits with a message. parseOptions sorts each
 * option into a table by the kind of value it takes, fills the fields through pointers, then
 * checks what is missing. Only after that does it make the paths absolute and resolve the
 * solutions, since their commands are built from those paths. describeBuild comes after the
 * solutions, as it reads the program of each C++ one.
 */
#include "options.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>

#include "pool.h"

namespace {

const char* const usageText =
    "usage: judge [--jobs N] --runner PATH [--runner-option OPT]... [--hide PATH]... --build DIR\n"
    "             --sources DIR --python PATH --reject DIR --sample-dir DIR --count N --samples K\n"
    "             [--gen-arg ARG]... --work DIR --set DIR --time-ms MS --memory-mib MIB\n"
    "             --output-kib KIB --seed-text TEXT [--exported DIR] --reference NAME\n"
    "             SOLUTION...\n";

[[noreturn]] void usage(const std::string& message) {
  std::cerr << "judge: " << message << "\n" << usageText;
  exit(2);
}

// Accepts digits alone, so a sign, a space or an empty value is refused. The cap of 9 characters
// keeps std::stoll from overflowing: the largest value is 999999999, and 0000000001, with 10
// characters, is refused although it is 1.
long long number(const std::string& option, const std::string& value, long long least) {
  bool digits = !value.empty() && value.size() <= 9 &&
                value.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoll(value) < least) {
    usage(option + " takes a whole number of at least " + std::to_string(least) + ", not '" +
          value + "'");
  }
  return std::stoll(value);
}

std::string absolute(const std::string& path) {
  // An empty path stays empty, because parseOptions reads an empty --exported as not given.
  if (path.empty() || path[0] == '/') return path;
  // With a null buffer getcwd allocates the result itself, so it is freed below once it has been
  // copied.
  char* here = getcwd(nullptr, 0);
  if (here == nullptr) die("cannot read the working directory: " + std::string(strerror(errno)));
  std::string whole = std::string(here) + "/" + path;
  free(here);
  return whole;
}

// The bytes of a file of the build, "" when there is none; through a link too, as a build tree may
// link its programs from another.
std::string wholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fills the build's line of the report, with the build's type from its CMake cache, and whether its
// programs are sanitizer builds, whose shadow memory no address-space limit allows.
void describeBuild(Options& o) {
  std::string cache = wholeFile(o.places.build + "/CMakeCache.txt");
  // The leading newline ties the key to the start of a line, so that a longer key or a comment
  // that contains it does not match. From CMAKE_BUILD_TYPE:STRING=Release the text after the
  // equals sign, Release, is taken; with no such line, npos is passed along and the type is empty.
  size_t at = cache.find("\nCMAKE_BUILD_TYPE:");
  size_t value = at == std::string::npos ? at : cache.find('=', at);
  std::string type = value == std::string::npos
                         ? ""
                         : cache.substr(value + 1, cache.find('\n', value) - value - 1);
  o.buildText = o.places.build + (type.empty() ? "" : " (" + type + ")");
  std::vector<std::string> programs = {"gen", "validator"};
  for (const Solution& solution : o.solutions) {
    // A Python solution has no program in the build directory to look into.
    if (solution.language->extension == ".cpp") programs.push_back(solution.name);
  }
  for (const std::string& program : programs) {
    std::string bytes = wholeFile(o.places.build + "/" + program);
    // A sanitized program carries the name of its runtime's start function in its bytes. One match
    // in any program sets the flag for the limits that all runs share.
    for (const char* marker : {"__asan_init", "__tsan_init", "__msan_init", "__hwasan_init"}) {
      o.limits.sanitized = o.limits.sanitized || bytes.find(marker) != std::string::npos;
    }
  }
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options o;
  // The processors that the judge may use, as nproc counts them: under a cpuset or taskset, a
  // runner for each online one would start more runs at once than it has processors for.
  cpu_set_t usable;
  // The affinity call can fail, for one when the kernel's mask is larger than cpu_set_t; the
  // online count then stands in. Either way the default is at least 1, and --jobs replaces it.
  o.jobs = sched_getaffinity(0, sizeof usable, &usable) == 0
               ? std::max(1, CPU_COUNT(&usable))
               : std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
  // These options are all required and must not be empty. The tables hold pointers into o, so
  // storing a value fills the field directly.
  std::map<std::string, std::string*> texts = {{"--runner", &o.runner},
                                               {"--build", &o.places.build},
                                               {"--sources", &o.places.sources},
                                               {"--python", &o.places.python},
                                               {"--reject", &o.reject},
                                               {"--sample-dir", &o.sampleDir},
                                               {"--work", &o.work},
                                               {"--set", &o.set},
                                               {"--reference", &o.reference},
                                               {"--seed-text", &o.seedText}};
  std::map<std::string, std::string*> optional = {{"--exported", &o.exported}};
  std::map<std::string, std::vector<std::string>*> lists = {
      {"--runner-option", &o.runnerOptions}, {"--hide", &o.hidden}, {"--gen-arg", &o.genArgs}};
  // Each number has its destination and the least value it may take. All but --jobs are required.
  std::map<std::string, std::pair<long long*, long long>> numbers = {
      {"--jobs", {&o.jobs, 1}},
      {"--count", {&o.count, 1}},
      {"--samples", {&o.samples, 0}},
      {"--time-ms", {&o.limits.timeMs, 1}},
      {"--memory-mib", {&o.limits.memoryMib, 1}},
      {"--output-kib", {&o.limits.outputKib, 1}}};
  std::vector<std::string> files;
  std::map<std::string, bool> given;
  for (int i = 1; i < argc; i++) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0) {
      files.push_back(arg);
      continue;
    }
    if (!texts.count(arg) && !optional.count(arg) && !lists.count(arg) && !numbers.count(arg)) {
      usage("unknown option " + arg);
    }
    if (i + 1 == argc) usage(arg + " needs a value");
    // The next word is taken as the value whatever it looks like, so --gen-arg --big passes --big
    // on. A list option adds a value each time it is given; for the others the last one wins.
    std::string value = argv[++i];
    if (lists.count(arg)) {
      lists[arg]->push_back(value);
    } else if (optional.count(arg)) {
      *optional[arg] = value;
    } else if (texts.count(arg)) {
      *texts[arg] = value;
    } else {
      *numbers[arg].first = number(arg, value, numbers[arg].second);
    }
    given[arg] = true;
  }
  for (const auto& option : texts) {
    if (!given[option.first]) usage(option.first + " is missing");
    if (option.second->empty()) usage(option.first + " needs a value");
  }
  for (const auto& option : numbers) {
    if (!given[option.first] && option.first != "--jobs") usage(option.first + " is missing");
  }
  if (o.samples > o.count) usage("--samples is more than --count");
  if (files.empty()) usage("no solution");
  // Must come before the solutions are resolved, as solutionOf copies these places into their
  // argv. The reference and the seed text are left out, being no paths.
  for (std::string* path : {&o.runner, &o.places.build, &o.places.sources, &o.places.python,
                            &o.reject, &o.sampleDir, &o.work, &o.set, &o.exported}) {
    *path = absolute(*path);
  }
  for (const std::string& file : files) {
    std::string error;
    std::optional<Solution> solution = solutionOf(file, o.places, error);
    if (!solution) usage(error);
    std::string warnings = o.places.build + "/warnings/" + solution->name + ".txt";
    // A missing warnings file reads as empty text and so counts as 0 warnings.
    solution->warnings = warningCount(wholeFile(warnings));
    if (!o.exported.empty()) {
      Places forms{o.exported, o.exported, o.places.python};
      solution->exportedArgv =
          solution->language->command(forms, solution->folder->name, solution->name);
    }
    o.solutions.push_back(*solution);
  }
  describeBuild(o);
  // folders() is in the report's order.
  auto order = [](const Solution& a, const Solution& b) {
    // Both folder pointers lead into the one vector behind folders(), so comparing addresses
    // compares row numbers; within a folder the names decide.
    return std::make_pair(a.folder, a.name) < std::make_pair(b.folder, b.name);
  };
  std::sort(o.solutions.begin(), o.solutions.end(), order);
  for (size_t i = 1; i < o.solutions.size(); i++) {
    if (o.solutions[i].name == o.solutions[i - 1].name) {
      usage("two solutions named " + o.solutions[i].name);
    }
  }
  // The reference is given by its bare name, such as sum for accepted/sum.cpp, and a solution of
  // that name in another folder does not satisfy it.
  bool reference = std::any_of(o.solutions.begin(), o.solutions.end(), [&](const Solution& s) {
    return s.name == o.reference && s.folder->name == "accepted";
  });
  if (!reference) usage("the reference " + o.reference + " is no solution of accepted/");
  return o;
}
