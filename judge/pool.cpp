#include "pool.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "text.h"

extern char** environ;

namespace {

struct Runner {
  pid_t pid = 0;
  int in = -1, out = -1;
  std::string buffer;
  bool greeted = false;
  long run = -1;  // the run it has, -1 when none
};
std::vector<Runner> runners;
// The first line of the runners started last.
std::string containment;
// Readable when a stop signal is pending; the mask that the judge was started with.
int stopSignals = -1;
sigset_t original;

// Stops the runner with SIGNAL; it kills its run. Its output stays open until it has ended, so
// that a result that it is writing meanwhile breaks no pipe.
void stopRunner(Runner& r, int signal) {
  kill(r.pid, signal);
  close(r.in);
  waitpid(r.pid, nullptr, 0);
  close(r.out);
  r.in = r.out = -1;
  r.pid = 0;
  r.run = -1;
  r.buffer.clear();
}

// Stops every runner still there with SIGNAL.
void stopRunners(int signal) {
  for (Runner& r : runners) {
    if (r.pid != 0) stopRunner(r, signal);
  }
}

[[noreturn]] void runnerStopped(Runner& runner, const std::string& why) {
  exitIfSignalled();
  int status = 0;
  if (why.empty()) {
    close(runner.in);
    waitpid(runner.pid, &status, 0);
    runner.pid = 0;
    status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // A signal that stopped the runner came to the whole job: the judge is interrupted too.
    if (status == 128 + SIGINT || status == 128 + SIGTERM || status == 128 + SIGHUP) {
      stopRunners(SIGTERM);
      exit(status);
    }
  }
  die("the runner stopped (" + (why.empty() ? "exit status " + std::to_string(status) : why) + ")");
}

// Waits for the next line of a runner that owes one; fills LINE and returns the runner.
Runner& nextLine(std::string& line) {
  while (true) {
    for (Runner& r : runners) {
      size_t end = r.buffer.find('\n');
      if (end == std::string::npos) continue;
      line = r.buffer.substr(0, end);
      r.buffer.erase(0, end + 1);
      return r;
    }
    std::vector<pollfd> ready = {{stopSignals, POLLIN, 0}};
    std::vector<Runner*> owing;
    for (Runner& r : runners) {
      if (r.pid != 0 && (!r.greeted || r.run >= 0)) {
        ready.push_back({r.out, POLLIN, 0});
        owing.push_back(&r);
      }
    }
    if (poll(ready.data(), ready.size(), -1) < 0) {
      if (errno == EINTR) continue;
      die("poll: " + std::string(strerror(errno)));
    }
    if (ready[0].revents != 0) exitIfSignalled();
    for (size_t i = 0; i < owing.size(); i++) {
      if (ready[i + 1].revents == 0) continue;
      char chunk[4096];
      ssize_t got = read(owing[i]->out, chunk, sizeof chunk);
      if (got <= 0) runnerStopped(*owing[i], "");
      owing[i]->buffer.append(chunk, got);
    }
  }
}

Result resultOf(Runner& runner, const std::string& line) {
  std::optional<RunResult> parsed = parseResult(line);
  if (!parsed) runnerStopped(runner, "it wrote " + shellQuoted(line));
  Result result;
  static_cast<RunResult&>(result) = *parsed;
  return result;
}

void send(Runner& runner, const RunRequest& order) {
  std::string bytes = encode(order);
  for (size_t sent = 0; sent < bytes.size();) {
    ssize_t wrote = write(runner.in, bytes.data() + sent, bytes.size() - sent);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) runnerStopped(runner, "");
    sent += wrote;
  }
}

}  // namespace

void catchStopSignals() {
  sigset_t stops;
  sigemptyset(&stops);
  for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, s);
  sigprocmask(SIG_BLOCK, &stops, &original);
  stopSignals = signalfd(-1, &stops, SFD_NONBLOCK | SFD_CLOEXEC);
  signal(SIGPIPE, SIG_IGN);
}

void exitIfSignalled() {
  signalfd_siginfo info;
  if (read(stopSignals, &info, sizeof info) == sizeof info) {
    stopRunners(static_cast<int>(info.ssi_signo));
    exit(128 + static_cast<int>(info.ssi_signo));
  }
}

void die(const std::string& message) {
  stopRunners(SIGTERM);
  std::cout.flush();
  std::cerr << "judge: " << message << "\n";
  exit(1);
}

void startRunners(const std::string& runner, const std::vector<std::string>& options, long jobs) {
  std::vector<std::string> words = {runner};
  words.insert(words.end(), options.begin(), options.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // One namespace for all the runners, which would each make one of their own, at a cost.
  // The judge needs no network; where it cannot make one, each runner does as it can.
  static bool unshared = false;
  if (!unshared) unshare(CLONE_NEWNET);
  unshared = true;
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // The runners stop on the signals that stop the judge, whatever it was started with.
  sigset_t defaults;
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &original);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  runners.assign(jobs, Runner());
  containment.clear();
  for (Runner& r : runners) {
    int to[2], from[2];
    if (pipe2(to, O_CLOEXEC) != 0 || pipe2(from, O_CLOEXEC) != 0) die("cannot make a pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from[1], 1);
    int error = posix_spawn(&r.pid, runner.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to[0]);
    close(from[1]);
    r.in = to[1];
    r.out = from[0];
    if (error != 0) {
      r.pid = 0;
      die("cannot start the runner " + runner + ": " + strerror(error));
    }
  }
  posix_spawnattr_destroy(&attributes);
}

std::string runAll(const std::vector<RunRequest>& orders,
                   const std::function<bool(size_t, const Result&)>& done,
                   const std::function<bool(size_t)>& awaited) {
  std::string line;
  size_t next = 0, sent = 0, ended = 0;
  bool stopped = false;
  // Runners idle from an earlier call owe no line: they get their first run here.
  for (Runner& r : runners) {
    if (r.greeted && r.pid != 0 && next < orders.size()) {
      r.run = static_cast<long>(next++);
      sent++;
      send(r, orders[r.run]);
    }
  }
  while (ended < sent || next < orders.size() || containment.empty()) {
    if (stopped) {
      bool waiting = false;
      for (Runner& r : runners) {
        if (r.pid == 0 || r.run < 0) continue;
        // A result already read is taken as it is.
        if (awaited(static_cast<size_t>(r.run)) || r.buffer.find('\n') != std::string::npos) {
          waiting = true;
        } else {
          stopRunner(r, SIGTERM);
          ended++;
        }
      }
      if (!waiting) break;
    }
    Runner& r = nextLine(line);
    if (!r.greeted) {
      if (line.rfind("runs ", 0) != 0) runnerStopped(r, "it began with " + shellQuoted(line));
      r.greeted = true;
      if (containment.empty()) containment = line;
    } else if (r.run < 0) {
      runnerStopped(r, "it wrote a line unasked: " + shellQuoted(line));
    } else {
      size_t run = static_cast<size_t>(r.run);
      Result result = resultOf(r, line);
      r.run = -1;
      ended++;
      if (!done(run, result)) {
        next = orders.size();
        stopped = true;
      }
    }
    if (next < orders.size()) {
      r.run = static_cast<long>(next++);
      sent++;
      send(r, orders[r.run]);
    }
  }
  return containment;
}

void endRunners() {
  for (Runner& r : runners) {
    close(r.in);
    close(r.out);
    if (r.pid != 0) waitpid(r.pid, nullptr, 0);
    r.pid = 0;
  }
  runners.clear();
}
