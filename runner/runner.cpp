// runner: runs programs under a judge's limits, many runs in one process, for doall.sh.
//
// No arguments. Reads requests from stdin, each a sequence of NUL-terminated fields:
//   CPU_MS WALL_MS MEMORY_MIB OUTPUT_KIB DIR STDIN STDOUT STDERR ARGC ARG0 ARG1 ...
// The numbers are decimal, at most 9 digits; CPU_MS, WALL_MS, OUTPUT_KIB and ARGC are positive,
// MEMORY_MIB 0 means no address-space limit. For each request it runs ARG0 (execv, no PATH
// search, the runner's environment) with the ARGC fields ARG0... as argv, stdin from STDIN,
// stdout and stderr to STDOUT and STDERR (created or truncated, 0644), in DIR, and writes
// one line (flushed when no request is waiting, and after any run that did not exit 0):
//   HOW CODE CPU_MS WALL_MS
// CPU_MS (user+sys) and WALL_MS are what the run used. HOW is
//   exit    CODE is the exit status
//   signal  CODE is the signal that ended it
//   time    CODE 0: stopped at the CPU or wall limit, or it used more CPU than CPU_MS
//   output  CODE 0: stopped at the output limit, OUTPUT_KIB KiB per file
// A program that cannot be started, or whose files cannot be opened, exits 127 with a message
// "runner: cannot ..." in STDERR (in the runner's stderr when STDERR cannot be opened).
// Its whole process group is killed when the run ends, and no run leaves a core file.
// SIGTERM, SIGINT or SIGHUP, even while requests are queued, kill the run in progress, and the
// runner exits 128 + the signal without running the rest.
// Exits 0 at the end of input, 2 with a message on a malformed or truncated request, and 1 with
// a message when a system call fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

long request = 0;
pollfd input = {0, POLLIN, 0};
// The signals that the runner was started with ignored, found once: resetting all of them in
// every child would cost more than the rest of its setup.
std::vector<int> ignored;

[[noreturn]] void malformed(const char* what) {
  fprintf(stderr, "runner: request %ld: %s\n", request, what);
  exit(2);
}

[[noreturn]] void die(const char* what) {
  fprintf(stderr, "runner: %s: %s\n", what, strerror(errno));
  exit(1);
}

// Reads one NUL-terminated field; false only when the input ends before the first field of a
// request.
bool readField(std::string& field, bool first) {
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

void limit(int resource, rlim_t soft, rlim_t hard) {
  rlimit r = {soft, hard};
  if (setrlimit(resource, &r) != 0) cannot("set a limit for", "the run");
}

// The child: fields holds CPU_MS ... STDERR, argv the program's null-terminated argv.
[[noreturn]] void start(const std::vector<std::string>& fields, long long cpuMs,
                        long long memoryMib, long long outputKib, std::vector<char*>& argv) {
  setpgid(0, 0);
  // STDERR first, so that a failure to open the other two is told there.
  openAs(2, fields[7], O_WRONLY | O_CREAT | O_TRUNC);
  openAs(0, fields[5], O_RDONLY);
  openAs(1, fields[6], O_WRONLY | O_CREAT | O_TRUNC);
  if (chdir(fields[4].c_str()) != 0) cannot("enter", fields[4].c_str());
  // A kernel or sandbox without close_range gets the long way.
  if (close_range(3, ~0U, 0) != 0) {
    for (long fd = 3, end = sysconf(_SC_OPEN_MAX); fd < end; fd++) close(fd);
  }
  // Ignored signals and the blocked mask survive execv; the program starts with neither.
  for (int s : ignored) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_FSIZE, outputKib << 10, outputKib << 10);
  if (memoryMib != 0) limit(RLIMIT_AS, memoryMib << 20, memoryMib << 20);
  // SIGPROF stops it at CPU_MS; RLIMIT_CPU only backs that up, for a program that catches it.
  rlim_t seconds = (cpuMs + 999) / 1000 + 1;
  limit(RLIMIT_CPU, seconds, seconds + 1);
  itimerval timer = {{0, 0}, {cpuMs / 1000, cpuMs % 1000 * 1000}};
  if (setitimer(ITIMER_PROF, &timer, nullptr) != 0) cannot("set a timer for", "the run");
  execv(argv[0], argv.data());
  cannot("run", argv[0]);
}

// HOW of a reaped run, and its CODE in code.
const char* verdict(bool late, int status, bool overCpu, int& code) {
  int sig = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  if (late) return "time";
  if (sig == SIGXFSZ) return "output";
  if (sig == SIGPROF || sig == SIGXCPU || overCpu) return "time";
  code = sig != 0 ? sig : WEXITSTATUS(status);
  return sig != 0 ? "signal" : "exit";
}

// Exits 128 + the first of the blocked stop signals that is pending, if any.
void stopIfAsked(const sigset_t& stops) {
  sigset_t pending;
  sigpending(&pending);
  for (int s : {SIGTERM, SIGINT, SIGHUP}) {
    if (sigismember(&stops, s) && sigismember(&pending, s)) exit(128 + s);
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

  long long begin = nowNs();
  pid_t pid = fork();
  if (pid < 0) die("fork");
  if (pid == 0) start(fields, cpuMs, memoryMib, outputKib, argv);
  // Also here, so that the group exists before any kill; once the child has run execv this
  // fails, and then the child has made the group itself.
  setpgid(pid, pid);

  long long deadline = begin + wallMs * 1000000;
  bool late = false;
  for (;;) {
    siginfo_t info;
    info.si_pid = 0;
    if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) die("waitid");
    if (info.si_pid == pid) break;
    long long left = deadline - nowNs();
    if (left <= 0) {
      late = true;
      break;
    }
    timespec wait = {left / 1000000000, left % 1000000000};
    // Returns on SIGCHLD, a stop signal, at the timeout or on EINTR; the loop checks again.
    int got = sigtimedwait(&waited, nullptr, &wait);
    if (got > 0 && sigismember(&stops, got)) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      exit(128 + got);
    }
  }
  // The child is not reaped yet, so its pid still names its group and no other.
  kill(-pid, SIGKILL);
  int status;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) die("wait4");
  long long wallUsed = (nowNs() - begin) / 1000000;
  long long cpuUsed = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
                      (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
  int code = 0;
  const char* how = verdict(late, status, cpuUsed > cpuMs, code);
  // Results are flushed when no request is waiting, and at once after a run that did not exit 0:
  // the caller, which reads them in order, then stops no later, and wakes far less often.
  bool waiting = std::cin.rdbuf()->in_avail() > 0 || poll(&input, 1, 0) > 0;
  bool flush = !waiting || strcmp(how, "exit") != 0 || code != 0;
  if (printf("%s %d %lld %lld\n", how, code, cpuUsed, wallUsed) < 0 ||
      (flush && fflush(stdout) != 0)) {
    die("cannot write the result");
  }
}

int main(int argc, char**) {
  if (argc != 1) {
    fprintf(stderr, "runner: takes no arguments; it reads its requests from stdin\n");
    return 2;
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
  waited = stops;
  sigaddset(&waited, SIGCHLD);
  if (sigprocmask(SIG_BLOCK, &waited, nullptr) != 0) die("sigprocmask");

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
