// The run's first process, from the fork to execv: its cgroup, its files, with namespaces the init
// of its PID namespace and the view, then the program's limits.
#include <dirent.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "runner.h"

namespace {

// The signals that the runner was started with ignored, found once: resetting all of them in
// every child would cost more than the rest of its setup.
std::vector<int> ignored;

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

// Sets the limits of the run's process, before execv.
void limitRun(const RunRequest& request, rlim_t tasks) {
  long long memoryMib = request.memoryMib, outputKib = request.outputKib;
  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_FSIZE, outputKib << 10, outputKib << 10);
  if (memoryMib != 0 && cgroupVersion() != 0) {
    // As on the judges, the stack may grow to the memory limit; glibc sizes a thread's stack by
    // it too, but that is address space, which the cgroup does not count.
    limit(RLIMIT_STACK, memoryMib << 20, memoryMib << 20);
  } else if (memoryMib != 0) {
    limit(RLIMIT_AS, memoryMib << 20, memoryMib << 20);
    // An eighth, so that a few threads, each with a stack of that size, fit beside the heap.
    limit(RLIMIT_STACK, memoryMib << 17, memoryMib << 20);
  }
  if (tasks != 0) limit(RLIMIT_NPROC, tasks, tasks);
  // The runner stops the run at CPU_MS; this only backs it up, per process.
  rlim_t seconds = (request.cpuMs + 999) / 1000 + 1;
  limit(RLIMIT_CPU, seconds, seconds + 1);
}

// Makes the program's process as the run wants it and runs ARG0.
[[noreturn]] void execute(const RunRequest& request, rlim_t tasks, std::vector<char*>& argv) {
  setsid();
  scopeRun();
  becomeRunUser();
  closeInherited();
  // Ignored signals and the blocked mask survive execv; the program starts with neither.
  for (int s : ignored) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  limitRun(request, tasks);
  // Nothing of the runner's environment: a fixed one, HOME the run's folder.
  std::string home = "HOME=" + request.dir;
  char* environment[] = {const_cast<char*>("PATH=/usr/local/bin:/usr/bin:/bin"), home.data(),
                         const_cast<char*>("LANG=C.UTF-8"), const_cast<char*>("LC_ALL=C.UTF-8"),
                         nullptr};
  execve(argv[0], argv.data(), environment);
  cannot("run", argv[0]);
}

}  // namespace

void noteIgnoredSignals() {
  for (int s = 1; s < NSIG; s++) {
    struct sigaction action;
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored.push_back(s);
  }
  // A caller that stops reading ends the runner by a failed write, which leaves no cgroup behind;
  // the runs get SIGPIPE back.
  if (std::find(ignored.begin(), ignored.end(), SIGPIPE) == ignored.end()) {
    ignored.push_back(SIGPIPE);
  }
}

rlim_t taskLimit() {
  // The kernel counts the tasks of a user namespace's users apart: there, the runner's and its
  // run's init are all.
  if (ownUserNamespace()) return 2 + taskMargin;
  uid_t user = runUser();
  if (user == 0) return 0;
  // Counted afresh for each run: the user's other programs, a test suite's say, may start hundreds
  // of processes in a second.
  DIR* proc = opendir("/proc");
  if (proc == nullptr) die("cannot read /proc");
  rlim_t tasks = 0;
  // A process's task folder belongs to its user and has two links more than it has threads.
  while (dirent* entry = readdir(proc)) {
    struct stat task;
    std::string path = std::string(entry->d_name) + "/task";
    if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
        fstatat(dirfd(proc), path.c_str(), &task, 0) == 0 && task.st_uid == user) {
      tasks += task.st_nlink - 2;
    }
  }
  closedir(proc);
  return tasks + taskMargin;
}

// With namespaces the child is the init of the run's PID namespace: it makes the view, starts the
// program, and when that ends writes its wait status to statusPipe and exits, which ends the
// namespace and so every process of the run. An init ignores the signals that it has no handler
// for, even those that it raises itself, so the program is never the init.
void start(const RunRequest& request, std::vector<char*>& argv, rlim_t tasks, pid_t runner,
           int statusPipe) {
  // Should the runner die all the same, its run goes with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (!haveView() && getppid() != runner) _exit(127);
  enterRunCgroup();
  // STDERR first, so that a failure to open the other two is told there.
  openAs(2, request.stderrPath, O_WRONLY | O_CREAT | O_TRUNC);
  openAs(0, request.stdinPath, O_RDONLY);
  openAs(1, request.stdoutPath, O_WRONLY | O_CREAT | O_TRUNC);
  if (!haveView()) {
    if (chdir(request.dir.c_str()) != 0) cannot("enter", request.dir.c_str());
    execute(request, tasks, argv);
  }
  enterView(request);
  if (chdir(request.dir.c_str()) != 0) cannot("enter", request.dir.c_str());
  // vfork: the init only waits, and copying its memory for a process that at once calls execv
  // would cost more than the rest of the run's start.
  pid_t program = vfork();
  if (program < 0) cannot("start", argv[0]);
  if (program == 0) execute(request, tasks, argv);
  for (;;) {
    int status;
    pid_t reaped = wait(&status);
    if (reaped == program) {
      // With what the run's /tmp holds, which goes with the init.
      ProgramEnd end = {status, 0};
      struct statvfs tmp;
      if (statvfs("/tmp", &tmp) == 0) {
        end.tmpBytes = static_cast<long long>((tmp.f_blocks - tmp.f_bfree) * tmp.f_frsize);
      }
      if (write(statusPipe, &end, sizeof end) < 0) _exit(127);
      // What is left of the run is reaped here, which counts its CPU time.
      kill(-1, SIGKILL);
      while (wait(nullptr) > 0 || errno == EINTR) {
      }
      _exit(0);
    }
    if (reaped < 0 && errno != EINTR) _exit(127);
  }
}

// In the child, before execv: the message goes to whatever fd 2 is by then. One writev of
// ready strings: under the memory limit a sanitizer build of the runner cannot allocate.
void cannot(const char* what, const char* name) {
  const char* parts[] = {"runner: cannot ", what, " ", name, ": ", strerror(errno), "\n"};
  iovec message[7];
  for (int i = 0; i < 7; i++) message[i] = {const_cast<char*>(parts[i]), strlen(parts[i])};
  if (writev(2, message, 7) < 0) _exit(127);
  _exit(127);
}
