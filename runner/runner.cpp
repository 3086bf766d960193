// runner: runs programs under a judge's limits, many runs in one process, for doall.sh.
//
// Usage: runner [--no-cgroup] [--no-namespaces] [--hide PATH]...
// --no-cgroup and --no-namespaces forgo those means of containment; --hide PATH (absolute) takes
// PATH out of the runs' view where there are namespaces. The first line on stdout, written at once,
// is one sentence that begins with "runs " and says how the runs are contained.
// Then it reads requests from stdin, each a sequence of NUL-terminated fields:
//   CPU_MS WALL_MS MEMORY_MIB OUTPUT_KIB DIR STDIN STDOUT STDERR ARGC ARG0 ARG1 ...
// The numbers are decimal, at most 9 digits; CPU_MS, WALL_MS, OUTPUT_KIB and ARGC are positive,
// MEMORY_MIB 0 means no memory limit. For each request it runs ARG0 (execv, no PATH search, the
// runner's environment) with the ARGC fields ARG0... as argv, stdin from STDIN, stdout and stderr
// to STDOUT and STDERR (created or truncated, 0644), in DIR, in a session of its own, and writes
// one line (flushed when no request is waiting, and after any run that did not exit 0):
//   HOW CODE CPU_MS WALL_MS MEMORY_KIB
// CPU_MS is the CPU time (user+sys) of every process of the run, the sum of what wait4 gives for
// each as it is reaped; WALL_MS is the elapsed time, until the last of them is reaped; MEMORY_KIB
// the largest ru_maxrss of them. HOW is the first of these that holds:
//   time    CODE 0: the run used more than CPU_MS of CPU time
//   wall    CODE 0: stopped at the wall-clock bound WALL_MS, which counts only the time that the
//           run's first process was not waiting for a processor (its run-queue wait in
//           /proc/PID/schedstat; on a kernel without that file, all the elapsed time)
//   memory  CODE 0: stopped by the memory limit of the run's cgroup
//   output  CODE 0: STDOUT, STDERR or a regular file at the top of DIR, whatever wrote it, has
//           OUTPUT_KIB KiB or more
//   signal  CODE is the signal that ended ARG0's process
//   exit    CODE is its exit status
// The run ends when ARG0's process ends or a limit stops it. Then every process that it started
// is killed and reaped before the line is written, those that left its process group or session
// too: the runner is the reaper of its runs' orphans.
// The limits: the CPU time of the run's processes, live and reaped, is read from /proc every 5 ms,
// and the run is killed once it is over CPU_MS; each process also has RLIMIT_CPU of CPU_MS rounded
// up to seconds, plus one, as a backstop. RLIMIT_AS and RLIMIT_STACK of MEMORY_MIB per process,
// RLIMIT_FSIZE of OUTPUT_KIB per file, no core file. RLIMIT_NPROC is the count of tasks of the
// runner's real user (taken again at most once a second) plus 128, so that a run may start about
// 128 processes or threads. The kernel does not enforce RLIMIT_NPROC for root, nor for a process
// with CAP_SYS_RESOURCE or CAP_SYS_ADMIN: for root the runner sets none, and a run of root has no
// bound on its processes. The runner needs /proc.
// A program that cannot be started, or whose files cannot be opened, exits 127 with a message
// "runner: cannot ..." in STDERR (in the runner's stderr when STDERR cannot be opened).
// SIGTERM, SIGINT or SIGHUP, even while requests are queued, kill the run in progress, and the
// runner exits 128 + the signal without running the rest.
// Exits 0 at the end of input, 2 with a message on a wrong command line or a malformed or
// truncated request (which it does not run), and 1 with a message when a system call fails.
// Built with RUNNER_WITHOUT_CLOSE_RANGE, it closes the inherited descriptors as it does on a kernel
// without close_range, so that the tests can reach that way.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <string>
#include <vector>

// How often a run's CPU time is read.
const long long pollNs = 5000000;
// The processes or threads that a run may start beyond what its user has.
const rlim_t taskMargin = 128;

long request = 0;
pollfd input = {0, POLLIN, 0};
// The signals that the runner was started with ignored, found once: resetting all of them in
// every child would cost more than the rest of its setup.
std::vector<int> ignored;
long clockTicks = 100;
bool haveSchedstat = false;
sigset_t childExited;
// Readable when a stop signal is pending, so that one ends a runner that waits for input.
int stopSignals = -1;
bool useCgroup = true;
bool useNamespaces = true;
// The paths that the runs do not see.
std::vector<std::string> hidden;

// One run: its first process and what the reaped ones used.
struct Run {
  pid_t pid = 0;
  bool reaped = false;
  int status = 0;
  long long cpuUs = 0;
  long long maxRssKib = 0;
};

void killAll(Run& run);

[[noreturn]] void malformed(const char* what) {
  fprintf(stderr, "runner: request %ld: %s\n", request, what);
  exit(2);
}

[[noreturn]] void die(const char* what) {
  int error = errno;
  Run leftover;
  killAll(leftover);
  fprintf(stderr, "runner: %s: %s\n", what, strerror(error));
  exit(1);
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

// Reads one NUL-terminated field; false only when the input ends before the first field of a
// request.
bool readField(std::string& field, bool first) {
  awaitInput();
  if (std::getline(std::cin, field, '\0') && !std::cin.eof()) return true;
  if (first && field.empty() && !std::cin.bad()) return false;
  malformed("truncated");
}

long long number(const std::string& field, const char* name, long long least) {
  bool digits = !field.empty() && field.size() <= 9 &&
                field.find_first_not_of("0123456789") == std::string::npos;
  if (!digits || std::stoll(field) < least) {
    std::string what = std::string(name) + " is not a decimal integer of at least " +
                       std::to_string(least) + " and at most 9 digits";
    malformed(what.c_str());
  }
  return std::stoll(field);
}

long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

// Fills text with the whole file; false when it cannot be read, as when its process is gone.
bool readFile(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(fd);
  return got == 0;
}

// Appends to found the children of every thread of the process pid that are not in seen yet.
void childrenOf(pid_t pid, std::vector<pid_t>& found, std::set<pid_t>& seen) {
  std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* threads = opendir(task.c_str());
  if (threads == nullptr) return;
  std::string list;
  while (dirent* thread = readdir(threads)) {
    if (thread->d_name[0] == '.' || !readFile(task + "/" + thread->d_name + "/children", list)) {
      continue;
    }
    const char* at = list.c_str();
    char* end;
    for (long child; (child = strtol(at, &end, 10)) > 0; at = end) {
      if (seen.insert(child).second) found.push_back(child);
    }
  }
  closedir(threads);
}

// The processes of the run: every descendant of the runner, each after its parent.
std::vector<pid_t> descendants() {
  std::vector<pid_t> found;
  std::set<pid_t> seen;
  childrenOf(getpid(), found, seen);
  for (size_t i = 0; i < found.size(); i++) childrenOf(found[i], found, seen);
  return found;
}

// The CPU time in µs of the live process pid and of the children that it has reaped, rounded
// down to clock ticks as /proc/PID/stat has it; 0 once it is gone.
long long cpuUsOf(pid_t pid) {
  std::string stat;
  if (!readFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
  // The command's name, in parentheses, may hold anything; the numbers follow the last ')'.
  size_t name = stat.rfind(')');
  long long user, system, childrenUser, childrenSystem;
  if (name == std::string::npos ||
      sscanf(stat.c_str() + name + 1,
             " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld", &user, &system,
             &childrenUser, &childrenSystem) != 4) {
    return 0;
  }
  return (user + system + childrenUser + childrenSystem) * 1000000 / clockTicks;
}

// The CPU time in µs that the run has used so far, never more than the kernel counts.
// Parents are read before their children: a child that its parent reaps in between is then
// missing, not counted twice.
long long cpuUsSoFar(const Run& run) {
  long long used = run.cpuUs;
  for (pid_t pid : descendants()) used += cpuUsOf(pid);
  return used;
}

// The time in ns that the process pid has waited on a run queue, or 0 where the kernel has no
// /proc/PID/schedstat.
long long runQueueNs(pid_t pid) {
  std::string schedstat;
  long long waited = 0;
  if (haveSchedstat && readFile("/proc/" + std::to_string(pid) + "/schedstat", schedstat)) {
    sscanf(schedstat.c_str(), "%*u %lld", &waited);
  }
  return waited;
}

// Reaps the child which (-1: any) as wait4 does with options, adding what it used to the run's
// CPU time; returns what wait4 returned.
pid_t reap(Run& run, pid_t which, int options) {
  int status;
  rusage usage;
  pid_t reaped = wait4(which, &status, options, &usage);
  if (reaped <= 0) return reaped;
  run.cpuUs += (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000LL +
               usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
  run.maxRssKib = std::max(run.maxRssKib, static_cast<long long>(usage.ru_maxrss));
  if (reaped == run.pid) {
    run.reaped = true;
    run.status = status;
  }
  return reaped;
}

// Reaps the run's processes that have exited, but its first; true once the first has exited.
bool reapOrphans(Run& run) {
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) die("waitid");
    if (info.si_pid == 0) return false;
    if (info.si_pid == run.pid) return true;
    reap(run, info.si_pid, 0);
  }
}

// Kills every process of the run and reaps them all, the run's first one included. Calls no die,
// which uses it: a killed parent's children come to the runner, so it goes on until the runner
// has no child left.
void killAll(Run& run) {
  if (run.pid > 0 && !run.reaped) {
    // Before the first process is reaped its pid still names its group, and no other.
    kill(-run.pid, SIGKILL);
    kill(run.pid, SIGKILL);
  }
  for (;;) {
    pid_t reaped = reap(run, -1, WNOHANG);
    if (reaped < 0) return;
    if (reaped > 0) continue;
    for (pid_t pid : descendants()) kill(pid, SIGKILL);
    timespec dying = {0, 10000000};
    sigtimedwait(&childExited, nullptr, &dying);
  }
}

// True when the file STDOUT or STDERR, or a regular file at the top of DIR, has reached the
// output limit of bytes.
bool outputFull(const std::vector<std::string>& fields, off_t bytes) {
  struct stat file;
  for (int i : {6, 7}) {
    if (stat(fields[i].c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_size >= bytes) {
      return true;
    }
  }
  DIR* dir = opendir(fields[4].c_str());
  if (dir == nullptr) return false;
  bool full = false;
  while (dirent* entry = readdir(dir)) {
    if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) &&
        fstatat(dirfd(dir), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(file.st_mode) && file.st_size >= bytes) {
      full = true;
      break;
    }
  }
  closedir(dir);
  return full;
}

// The bound on the run's tasks: the tasks of the runner's real user, counted at most once a
// second, plus the margin; 0 for root, for whom the kernel enforces none.
rlim_t taskLimit() {
  static long long countedAt = LLONG_MIN / 2;
  static rlim_t tasks = 0;
  if (getuid() == 0) return 0;
  if (nowNs() - countedAt < 1000000000) return tasks + taskMargin;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) die("cannot read /proc");
  tasks = 0;
  // A process's task folder belongs to its user and has two links more than it has threads.
  while (dirent* entry = readdir(proc)) {
    struct stat task;
    std::string path = std::string(entry->d_name) + "/task";
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
        fstatat(dirfd(proc), path.c_str(), &task, 0) == 0 && task.st_uid == getuid()) {
      tasks += task.st_nlink - 2;
    }
  }
  closedir(proc);
  countedAt = nowNs();
  return tasks + taskMargin;
}

// In the child, before execv: the message goes to whatever fd 2 is by then. One writev of
// ready strings: under the memory limit a sanitizer build of the runner cannot allocate.
[[noreturn]] void cannot(const char* what, const char* name) {
  const char* parts[] = {"runner: cannot ", what, " ", name, ": ", strerror(errno), "\n"};
  iovec message[7];
  for (int i = 0; i < 7; i++) message[i] = {const_cast<char*>(parts[i]), strlen(parts[i])};
  if (writev(2, message, 7) < 0) _exit(127);
  _exit(127);
}

void openAs(int fd, const std::string& path, int flags) {
  int opened = open(path.c_str(), flags, 0644);
  if (opened < 0 || dup2(opened, fd) < 0) cannot("open", path.c_str());
}

// Sets a limit of the run, never above the hard limit that the runner has.
void limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit r;
  if (getrlimit(resource, &r) != 0) cannot("read a limit for", "the run");
  r.rlim_max = std::min(hard, r.rlim_max);
  r.rlim_cur = std::min(soft, r.rlim_max);
  if (setrlimit(resource, &r) != 0) cannot("set a limit for", "the run");
}

// Closes every descriptor but 0, 1 and 2. A kernel or sandbox without close_range gets the long
// way, through the list in /proc.
void closeInherited() {
#ifndef RUNNER_WITHOUT_CLOSE_RANGE
  if (close_range(3, ~0U, 0) == 0) return;
#endif
  DIR* fds = opendir("/proc/self/fd");
  if (fds == nullptr) cannot("list the descriptors of", "the run");
  std::vector<int> open;
  while (dirent* entry = readdir(fds)) {
    int fd = atoi(entry->d_name);
    if (fd > 2 && fd != dirfd(fds)) open.push_back(fd);
  }
  closedir(fds);
  for (int fd : open) close(fd);
}

// The child: fields holds CPU_MS ... STDERR, argv the program's null-terminated argv.
[[noreturn]] void start(const std::vector<std::string>& fields, long long cpuMs,
                        long long memoryMib, long long outputKib, rlim_t tasks,
                        std::vector<char*>& argv, pid_t runner) {
  setsid();
  // Should the runner die all the same, its run goes with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != runner) _exit(127);
  // STDERR first, so that a failure to open the other two is told there.
  openAs(2, fields[7], O_WRONLY | O_CREAT | O_TRUNC);
  openAs(0, fields[5], O_RDONLY);
  openAs(1, fields[6], O_WRONLY | O_CREAT | O_TRUNC);
  if (chdir(fields[4].c_str()) != 0) cannot("enter", fields[4].c_str());
  closeInherited();
  // Ignored signals and the blocked mask survive execv; the program starts with neither.
  for (int s : ignored) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_FSIZE, outputKib << 10, outputKib << 10);
  if (memoryMib != 0) {
    limit(RLIMIT_AS, memoryMib << 20, memoryMib << 20);
    // As on the judges, the stack may grow to the memory limit.
    limit(RLIMIT_STACK, memoryMib << 20, memoryMib << 20);
  }
  if (tasks != 0) limit(RLIMIT_NPROC, tasks, tasks);
  // The runner stops the run at CPU_MS; this only backs it up, per process.
  rlim_t seconds = (cpuMs + 999) / 1000 + 1;
  limit(RLIMIT_CPU, seconds, seconds + 1);
  execv(argv[0], argv.data());
  cannot("run", argv[0]);
}

// Exits 128 + the first of the blocked stop signals that is pending, if any.
void stopIfAsked(const sigset_t& stops) {
  sigset_t pending;
  sigpending(&pending);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    if (sigismember(&stops, s) && sigismember(&pending, s)) exit(128 + s);
  }
}

// Waits until the run's first process exits or a limit stops the run; true when that was the
// wall-clock bound. A stop signal kills the run and ends the runner.
bool watch(Run& run, long long begin, long long cpuMs, long long wallMs, const sigset_t& waited,
           const sigset_t& stops) {
  long long nextCheck = begin + pollNs;
  for (;;) {
    if (reapOrphans(run)) return false;
    long long now = nowNs();
    if (now >= nextCheck) {
      // Stopped at 2 ms over the limit, so that the sum that wait4 gives, each process's in whole
      // µs, is over it by a whole ms too.
      if (cpuUsSoFar(run) >= (cpuMs + 2) * 1000) return false;
      nextCheck = now + pollNs;
    }
    // The run-queue wait counts only once the elapsed time has reached the bound.
    long long left = wallMs * 1000000 - (now - begin);
    if (left <= 0) left += runQueueNs(run.pid);
    if (left <= 0) return true;
    long long sleep = std::min(left, nextCheck - now);
    timespec wait = {sleep / 1000000000, sleep % 1000000000};
    // Returns on SIGCHLD, a stop signal, at the timeout or on EINTR; the loop checks again.
    int got = sigtimedwait(&waited, nullptr, &wait);
    if (got > 0 && sigismember(&stops, got)) {
      killAll(run);
      exit(128 + got);
    }
  }
}

void run(const std::vector<std::string>& fields, std::vector<std::string>& args,
         const sigset_t& waited, const sigset_t& stops) {
  long long cpuMs = number(fields[0], "CPU_MS", 1);
  long long wallMs = number(fields[1], "WALL_MS", 1);
  long long memoryMib = number(fields[2], "MEMORY_MIB", 0);
  long long outputKib = number(fields[3], "OUTPUT_KIB", 1);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  rlim_t tasks = taskLimit();

  Run run;
  pid_t runner = getpid();
  long long begin = nowNs();
  run.pid = fork();
  if (run.pid < 0) die("fork");
  if (run.pid == 0) start(fields, cpuMs, memoryMib, outputKib, tasks, argv, runner);
  bool late = watch(run, begin, cpuMs, wallMs, waited, stops);
  killAll(run);
  long long wallUsed = (nowNs() - begin) / 1000000;
  long long cpuUsed = run.cpuUs / 1000;

  int code = 0;
  const char* how = "exit";
  if (cpuUsed > cpuMs) {
    how = "time";
  } else if (late) {
    how = "wall";
  } else if (outputFull(fields, outputKib << 10)) {
    how = "output";
  } else if (WIFSIGNALED(run.status)) {
    how = "signal";
    code = WTERMSIG(run.status);
  } else {
    code = WEXITSTATUS(run.status);
  }
  // Results are flushed when no request is waiting, and at once after a run that did not exit 0:
  // the caller, which reads them in order, then stops no later, and wakes far less often.
  bool waiting = std::cin.rdbuf()->in_avail() > 0 || poll(&input, 1, 0) > 0;
  bool flush = !waiting || strcmp(how, "exit") != 0 || code != 0;
  if (printf("%s %d %lld %lld %lld\n", how, code, cpuUsed, wallUsed, run.maxRssKib) < 0 ||
      (flush && fflush(stdout) != 0)) {
    die("cannot write the result");
  }
}

int main(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string option = argv[i];
    if (option == "--no-cgroup") {
      useCgroup = false;
    } else if (option == "--no-namespaces") {
      useNamespaces = false;
    } else if (option == "--hide" && i + 1 < argc && argv[i + 1][0] == '/') {
      hidden.push_back(argv[++i]);
    } else {
      fprintf(stderr,
              "runner: usage: runner [--no-cgroup] [--no-namespaces] [--hide ABSOLUTE_PATH]...; "
              "it reads its requests from stdin\n");
      return 2;
    }
  }
  if (printf("runs contained by rlimits only: the memory limit bounds each process's address "
             "space, and a run can reach the machine\n") < 0 ||
      fflush(stdout) != 0) {
    die("cannot write the containment line");
  }
  for (int s = 1; s < NSIG; s++) {
    struct sigaction action;
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored.push_back(s);
  }
  // The caller may have left SIGCHLD ignored, and then no child could be waited for. Blocked,
  // it wakes sigtimedwait instead of a handler.
  // The stop signals are blocked too, so that one never kills the runner and leaves its run
  // going: the runner takes them in sigtimedwait, or before the next run.
  signal(SIGCHLD, SIG_DFL);
  sigset_t stops, waited;
  sigemptyset(&stops);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, s);
  sigemptyset(&childExited);
  sigaddset(&childExited, SIGCHLD);
  waited = stops;
  sigaddset(&waited, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &waited, nullptr) != 0) die("sigprocmask");
  stopSignals = signalfd(-1, &stops, SFD_CLOEXEC);
  if (stopSignals < 0) die("signalfd");
  // Orphans of a run, those of a process that left its session too, come back to the runner.
  if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) die("prctl");
  clockTicks = sysconf(_SC_CLK_TCK);
  haveSchedstat = access("/proc/self/schedstat", R_OK) == 0;

  // Its own buffer, which in_avail can see into.
  std::ios::sync_with_stdio(false);
  std::vector<std::string> fields(9);
  for (request = 1; readField(fields[0], true); request++) {
    for (size_t i = 1; i < fields.size(); i++) readField(fields[i], false);
    // Grown field by field, so that a huge ARGC in a short request ends as truncated.
    std::vector<std::string> args;
    for (long long n = number(fields[8], "ARGC", 1); n > 0; n--) {
      args.emplace_back();
      readField(args.back(), false);
    }
    stopIfAsked(stops);
    run(fields, args, waited, stops);
  }
  return 0;
}
