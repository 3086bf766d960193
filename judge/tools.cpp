#include "tools.h"

#include <dirent.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "files.h"
#include "pool.h"
#include "rules.h"
#include "text.h"

namespace {

// gen's and the validator's runs take a few ms each: more runners for them would cost more to
// start than they save.
const long long toolRunners = 4;

// A run of gen or the validator, with their limits, in WORK/FOLDER, its stderr in WORK/err/NAME.
RunRequest toolRun(const Options& o, const std::string& program, const std::string& folder,
                   const std::string& stdinPath, const std::string& name) {
  RunRequest order;
  order.argv = {o.places.build + "/" + program};
  order.cpuMs = o.limits.toolCpuMs();
  order.wallMs = Limits::wallMs(order.cpuMs);
  order.memoryMib = o.limits.toolMemoryMib();
  order.outputKib = o.limits.outputKib;
  order.dir = o.work + "/" + folder;
  order.stdinPath = stdinPath;
  order.stdoutPath = "/dev/null";
  order.stderrPath = o.work + "/err/" + name;
  return order;
}

// How a run of gen or the validator ended, and what it wrote to stderr, for the messages.
std::string toolReason(const Options& o, const Result& r) {
  return stopReason(r, o.limits.toolCpuMs(), o.limits.toolMemoryMib(), o.limits.outputKib);
}

// Runs every order, and returns each one's result with its stderr's first bytes.
std::vector<Result> runTools(const std::vector<RunRequest>& orders) {
  std::vector<Result> results(orders.size());
  runAll(orders, [&](size_t i, const Result& result) {
    results[i] = result;
    results[i].said = oneLine(readFile(orders[i].stderrPath, 1000).value_or(""));
    removeAll(orders[i].stderrPath);
    return true;
  });
  return results;
}

// The files of DIR but README.md and hidden ones, in byte order.
std::vector<std::string> rejectSet(const std::string& dir) {
  std::vector<std::string> names;
  DIR* folder = opendir(dir.c_str());
  if (folder == nullptr) die("cannot read " + dir + ": " + strerror(errno));
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name;
    if (name[0] != '.' && name != "README.md") names.push_back(name);
  }
  closedir(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// Stops unless the validator rejects every file of the reject set as it must, and gen ran; then
// returns the bytes of every test, gen's and the samples.
std::vector<std::string> generate(const Options& o) {
  std::vector<std::string> names = rejectSet(o.reject);
  std::string shownDir = o.reject.substr(o.reject.rfind('/', o.reject.rfind('/') - 1) + 1);
  std::vector<RunRequest> orders;
  // Runs are named by number: a long file name would make a scratch name too long.
  for (size_t i = 0; i < names.size(); i++) {
    orders.push_back(toolRun(o, "validator", "validator", o.reject + "/" + names[i],
                             "reject-" + std::to_string(i)));
  }
  orders.push_back(toolRun(o, "gen", "gen", "/dev/null", "gen"));
  orders.back().argv.insert(orders.back().argv.end(), o.genArgs.begin(), o.genArgs.end());
  std::vector<Result> results = runTools(orders);
  for (size_t i = 0; i < names.size(); i++) {
    const Result& r = results[i];
    std::string message = r.said, file = shownDir + "/" + names[i];
    if (r.how != How::Exit || r.code != 3) {
      die("validator: " + file + ", which it must reject with exit status 3: " + toolReason(o, r) +
          (message.empty() ? "" : ": " + message));
    }
    bool task = message == "FAIL test contains numbers 1..5";
    if (task != (names[i].rfind("1to5-", 0) == 0)) {
      die("validator rejected " + file + " with the wrong message: " + message);
    }
  }
  const Result& gen = results.back();
  if (gen.how != How::Exit || gen.code != 0) {
    std::string message = gen.said;
    die("gen failed (" + toolReason(o, gen) + ")" + (message.empty() ? "" : ": " + message));
  }
  std::vector<std::string> bytes;
  for (int n = 1; n <= o.count; n++) {
    std::string file = (n <= o.samples ? o.sampleDir : o.work + "/gen") + "/" + std::to_string(n);
    std::optional<std::string> test = readFile(file, o.limits.outputKib * 1024);
    if (!test && n > o.samples) die("gen wrote no test " + std::to_string(n));
    if (!test) die("cannot read the sample " + file);
    bytes.push_back(*test);
  }
  return bytes;
}

// Stops unless the validator accepts every test; returns the tests.
std::vector<Test> validate(const Options& o, const std::vector<std::string>& bytes) {
  makeFolder(o.work + "/tests");
  std::vector<RunRequest> orders;
  for (size_t i = 0; i < bytes.size(); i++) {
    std::string file = o.work + "/tests/" + std::to_string(i + 1);
    writeFile(file, bytes[i]);
    orders.push_back(
        toolRun(o, "validator", "validator", file, std::to_string(i + 1) + "-validator"));
  }
  std::vector<Result> results = runTools(orders);
  std::vector<Test> tests;
  for (size_t i = 0; i < bytes.size(); i++) {
    const Result& r = results[i];
    int n = static_cast<int>(i + 1);
    std::string message = r.said, shown = shownTest(n, bytes[i]);
    if (r.how == How::Exit && r.code == 3) die(shown + ": validator rejected it: " + message);
    if (r.how != How::Exit || r.code != 0) {
      die(shown + ": validator failed on it (" + toolReason(o, r) + ")" +
          (message.empty() ? "" : ": " + message));
    }
    std::optional<Test> test = parseTest(n, bytes[i], static_cast<int>(o.samples));
    if (!test) die(shown + ": the validator accepted it, but it is no test of the task");
    tests.push_back(*test);
  }
  return tests;
}

}  // namespace

std::vector<Test> makeTests(const Options& o) {
  makeFolder(o.work + "/gen");
  makeFolder(o.work + "/validator");
  std::vector<std::string> options = o.runnerOptions;
  // gen and the validator, the jury's own, read and write only what the job gives them: they keep
  // the limits but forgo the namespaces, which would cost more than their runs.
  options.push_back("--no-namespaces");
  startRunners(o.runner, options, std::min(o.jobs, toolRunners));
  std::vector<Test> tests = validate(o, generate(o));
  endRunners();
  return tests;
}
