// The runner's command line, its loop of requests, and each run from its start to its line;
// runner.h says what it does.
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "runner.h"

namespace {

long request = 0;
pollfd input = {0, POLLIN, 0};
// Readable when a stop signal is pending, so that one ends a runner that waits for input.
int stopSignals = -1;

[[noreturn]] void malformed(const std::string& what) {
  fprintf(stderr, "runner: request %ld: %s\n", request, what.c_str());
  exit(2);
}

// Waits until there is input to read, or its end; exits 128 + a stop signal that comes first.
void awaitInput() {
  if (std::cin.rdbuf()->in_avail() > 0) return;
  pollfd ready[2] = {{0, POLLIN, 0}, {stopSignals, POLLIN, 0}};
  while (poll(ready, 2, -1) < 0) {
    if (errno != EINTR) die("poll");
  }
  signalfd_siginfo stop;
  if (ready[1].revents != 0 && read(stopSignals, &stop, sizeof stop) == sizeof stop) {
    exit(128 + stop.ssi_signo);
  }
}

// The next field of stdin, for readRequest; a failed read counts as a field cut off.
bool nextField(std::string& field) {
  awaitInput();
  if (std::getline(std::cin, field, '\0') && !std::cin.eof()) return true;
  if (std::cin.bad()) field += '\0';
  return false;
}

// Exits 128 + the first of the blocked stop signals that is pending, if any.
void stopIfAsked(const sigset_t& stops) {
  sigset_t pending;
  sigpending(&pending);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    if (sigismember(&stops, s) && sigismember(&pending, s)) exit(128 + s);
  }
}

// The line that says how the runs are contained.
std::string containment(const std::string& noCgroup, const std::string& noNamespaces) {
  int version = cgroupVersion();
  std::string means = version == 0 ? "" : "cgroup v" + std::to_string(version);
  if (haveView()) means += means.empty() ? "namespaces" : " and namespaces";
  std::string line = "runs contained by ";
  if (means.empty()) {
    line += "rlimits only: ";
  } else {
    line += means + (noCgroup.empty() && noNamespaces.empty()
                         ? ""
                         : (version == 0 ? " and rlimits: " : " only: "));
  }
  if (!noCgroup.empty()) {
    line += "no cgroup (" + noCgroup + "), so the memory limit bounds each process's address space";
  }
  if (!noNamespaces.empty()) {
    line += (noCgroup.empty() ? "" : ", and ") + std::string("no namespaces (") + noNamespaces +
            "), so a run can reach the machine";
  }
  return line;
}

void run(RunRequest& request, const sigset_t& waited, const sigset_t& stops) {
  std::vector<char*> argv;
  for (std::string& arg : request.argv) argv.push_back(arg.data());
  argv.push_back(nullptr);
  rlim_t tasks = cgroupVersion() == 0 ? taskLimit() : 0;

  Run run;
  pid_t runner = getpid();
  if (cgroupVersion() != 0) makeRunCgroup(request.memoryMib);
  int status[2] = {-1, -1};
  if (haveView() && pipe2(status, O_CLOEXEC) != 0) die("pipe");
  long long begin = nowNs();
  // With namespaces, a fork whose child is the init of PID, IPC and UTS namespaces of its own:
  // what the run makes of SysV IPC and POSIX queues goes with them.
  run.pid = !haveView() ? fork()
                        : syscall(SYS_clone, CLONE_NEWPID | CLONE_NEWIPC | CLONE_NEWUTS | SIGCHLD,
                                  nullptr, nullptr, nullptr, nullptr);
  if (run.pid < 0) die("fork");
  if (run.pid == 0) start(request, argv, tasks, runner, status[1]);
  close(status[1]);
  run.statusPipe = status[0];
  bool late = watch(run, request, begin, waited, stops);
  killAll(run);
  RunResult result;
  result.wallMs = (nowNs() - begin) / 1000000;
  result.cpuMs = run.cpuUs / 1000;
  result.memoryKib = run.maxRssKib;
  bool oom = false;
  if (cgroupVersion() != 0) {
    CgroupUsage used = finishRunCgroup();
    result.cpuMs = used.cpuUs / 1000;
    result.memoryKib = std::max(result.memoryKib, used.memoryKib);
    oom = used.oom;
  }
  if (run.statusPipe >= 0) {
    ProgramEnd end;
    if (read(run.statusPipe, &end, sizeof end) == sizeof end) {
      run.status = end.status;
      run.tmpBytes = std::max(run.tmpBytes, end.tmpBytes);
    }
    close(run.statusPipe);
  }

  if (result.cpuMs > request.cpuMs) {
    result.how = How::Time;
  } else if (late) {
    result.how = How::Wall;
  } else if (oom) {
    result.how = How::Memory;
  } else if (outputFull(request, request.outputKib << 10) || filesFull(run, request)) {
    result.how = How::Output;
  } else if (WIFSIGNALED(run.status)) {
    result.how = How::Signal;
    result.code = WTERMSIG(run.status);
  } else {
    result.code = WEXITSTATUS(run.status);
  }
  // Results are flushed when no request is waiting, and at once after a run that did not exit 0:
  // the caller, which reads them in order, then stops no later, and wakes far less often.
  bool waiting = std::cin.rdbuf()->in_avail() > 0 || poll(&input, 1, 0) > 0;
  bool flush = !waiting || result.how != How::Exit || result.code != 0;
  if (printf("%s\n", formatResult(result).c_str()) < 0 || (flush && fflush(stdout) != 0)) {
    die("cannot write the result");
  }
}

}  // namespace

[[noreturn]] void die(const char* what) {
  int error = errno;
  Run leftover;
  killAll(leftover);
  fprintf(stderr, "runner: %s: %s\n", what, strerror(error));
  exit(1);
}

int main(int argc, char** argv) {
  // The runner ends with its caller, as if told to stop: it kills its run and removes its cgroups.
  pid_t parent = getppid();
  if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) return 1;
  bool useCgroup = true, useNamespaces = true;
  for (int i = 1; i < argc; i++) {
    std::string option = argv[i];
    if (option == "--no-cgroup") {
      useCgroup = false;
    } else if (option == "--no-namespaces") {
      useNamespaces = false;
    } else if (option == "--hide" && i + 1 < argc && argv[i + 1][0] == '/') {
      // Taken still, as the run's root holds nothing of the machine's but the system's folders.
      i++;
    } else {
      fprintf(stderr,
              "runner: usage: runner [--no-cgroup] [--no-namespaces] [--hide ABSOLUTE_PATH]...; "
              "it reads its requests from stdin\n");
      return 2;
    }
  }
  std::string noCgroup = useCgroup ? setUpCgroups() : "--no-cgroup";
  if (cgroupVersion() != 0) atexit(removeCgroups);
  std::string noNamespaces = useNamespaces ? setUpNamespaces() : "--no-namespaces";
  // A run keeps no capability, so that it cannot undo its view by mounting, and gains none by
  // execv. Dropped from the runner's bounding and ambient sets, which it needs for no execv of its
  // own, they are gone from every run's at no cost per run.
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  for (int capability = 0; prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; capability++) {
    prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) die("prctl");
  if (printf("%s\n", containment(noCgroup, noNamespaces).c_str()) < 0 || fflush(stdout) != 0) {
    die("cannot write the containment line");
  }
  noteIgnoredSignals();
  signal(SIGPIPE, SIG_IGN);
  // The caller may have left SIGCHLD ignored, and then no child could be waited for. Blocked,
  // it wakes sigtimedwait instead of a handler.
  // The stop signals are blocked too, so that one never kills the runner and leaves its run
  // going: the runner takes them in sigtimedwait, or before the next run.
  signal(SIGCHLD, SIG_DFL);
  setUpWatch();
  sigset_t stops, waited;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  waited = stops;
  sigaddset(&waited, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &waited, nullptr) != 0) die("sigprocmask");
  stopSignals = signalfd(-1, &stops, SFD_CLOEXEC);
  if (stopSignals < 0) die("signalfd");
  // Orphans of a run, those of a process that left its session too, come back to the runner.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) die("prctl");

  // Its own buffer, which in_avail can see into.
  std::ios::sync_with_stdio(false);
  for (request = 1;; request++) {
    RequestRead read = readRequest(nextField);
    stopIfAsked(stops);
    if (!read.error.empty()) malformed(read.error);
    if (!read.request) return 0;
    run(*read.request, waited, stops);
  }
}
