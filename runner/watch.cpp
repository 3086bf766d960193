// The watch of a run: its CPU time, its wall-clock bound, its output, and at its end the kill and
// the reaping of all its processes.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include "runner.h"

namespace {

// How often a run's CPU time is read.
const long long pollNs = 5000000;
long clockTicks = 100;
bool haveSchedstat = false;
sigset_t childExited;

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
  return cpuTicksOf(stat) * 1000000 / clockTicks;
}

// The CPU time in µs that the run has used so far, never more than the kernel counts.
// Parents are read before their children: a child that its parent reaps in between is then
// missing, not counted twice.
long long cpuUsSoFar(const Run& run) {
  if (cgroupVersion() != 0) return cgroupCpuUs();
  long long used = run.cpuUs;
  for (pid_t pid : descendants()) used += cpuUsOf(pid);
  return used;
}

// The process of the run's program: with namespaces, the first child of its init.
pid_t programOf(Run& run) {
  if (!haveView()) return run.pid;
  if (run.program == 0) {
    std::string children;
    if (readFile(
            "/proc/" + std::to_string(run.pid) + "/task/" + std::to_string(run.pid) + "/children",
            children)) {
      run.program = atoi(children.c_str());
    }
  }
  return run.program;
}

// The time in ns that the run has waited on a run queue, as last read while the program ran; 0
// where the kernel has no schedstat. With namespaces the init's wait comes first: it makes the
// view and starts the program, and then only waits. Then the longest wait of a task of the
// program, a thread of it or of a process that it started, as they wait side by side. Read only
// once the elapsed time has reached the bound, so its cost is paid rarely.
long long queuedNs(Run& run) {
  if (!haveSchedstat) return run.queuedNs;
  std::string schedstat;
  long long init = 0, longest = 0;
  pid_t program = programOf(run);
  if (program != run.pid &&
      readFile("/proc/" + std::to_string(run.pid) + "/schedstat", schedstat)) {
    init = runQueueNsOf(schedstat);
  }
  std::vector<pid_t> found;
  std::set<pid_t> seen;
  if (program > 0) {
    found.push_back(program);
    seen.insert(program);
  }
  for (size_t i = 0; i < found.size(); i++) childrenOf(found[i], found, seen);
  for (pid_t pid : found) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* folder = opendir(tasks.c_str());
    if (folder == nullptr) continue;
    while (dirent* entry = readdir(folder)) {
      if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9' &&
          readFile(tasks + "/" + entry->d_name + "/schedstat", schedstat)) {
        longest = std::max(longest, runQueueNsOf(schedstat));
      }
    }
    closedir(folder);
  }
  run.queuedNs = std::max(run.queuedNs, init + longest);
  return run.queuedNs;
}

// True once the program has ended, with namespaces, where its init has written its status.
bool programEnded(const Run& run) {
  pollfd status = {run.statusPipe, POLLIN, 0};
  return run.statusPipe >= 0 && poll(&status, 1, 0) > 0;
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

// Folders nested deeper than this count as past the files' bound: the walk keeps one descriptor
// for each level.
const int deepestFolder = 32;

// Adds to bytes the sizes of the regular files under the folder fd, which it closes; false where
// the folders nest deeper than deepestFolder.
bool addFilesUnder(int fd, int depth, long long& bytes) {
  DIR* dir = fdopendir(fd);
  if (dir == nullptr) {
    close(fd);
    return true;
  }
  bool within = depth < deepestFolder;
  while (dirent* entry = within ? readdir(dir) : nullptr) {
    struct stat file;
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0 ||
        fstatat(dirfd(dir), entry->d_name, &file, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISREG(file.st_mode)) bytes += file.st_size;
    int sub = S_ISDIR(file.st_mode) ? openat(dirfd(dir), entry->d_name,
                                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                                    : -1;
    if (sub >= 0) within = addFilesUnder(sub, depth + 1, bytes);
  }
  closedir(dir);
  return within;
}

}  // namespace

long long filesBound(const RunRequest& request) { return (request.outputKib << 10) * filesFactor; }

bool filesFull(Run& run, const RunRequest& request) {
  long long bytes = 0;
  int dir = open(request.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  bool within = dir < 0 || addFilesUnder(dir, 0, bytes);
  // The run's /tmp, once its init is in the run's root, which it is once it has started the
  // program; at its end, as the init told.
  struct statvfs tmp;
  if (haveView() && !run.reaped && programOf(run) != 0 &&
      statvfs(("/proc/" + std::to_string(run.pid) + "/root/tmp").c_str(), &tmp) == 0) {
    run.tmpBytes =
        std::max(run.tmpBytes, static_cast<long long>((tmp.f_blocks - tmp.f_bfree) * tmp.f_frsize));
  }
  run.filesFull = run.filesFull || !within || bytes + run.tmpBytes >= filesBound(request);
  return run.filesFull;
}

void setUpWatch() {
  clockTicks = sysconf(_SC_CLK_TCK);
  haveSchedstat = access("/proc/self/schedstat", R_OK) == 0;
  sigemptyset(&childExited);
  sigaddset(&childExited, SIGCHLD);
}

bool watch(Run& run, const RunRequest& request, long long begin, const sigset_t& waited,
           const sigset_t& stops) {
  long long cpuMs = request.cpuMs, wallMs = request.wallMs;
  long long nextCheck = begin + pollNs;
  for (;;) {
    if (reapOrphans(run)) return false;
    long long now = nowNs();
    if (now >= nextCheck) {
      // Stopped at 2 ms over the limit, so that the sum that wait4 gives, each process's in whole
      // µs, is over it by a whole ms too.
      if (cpuUsSoFar(run) >= (cpuMs + 2) * 1000 || filesFull(run, request)) return false;
      nextCheck = now + pollNs;
    }
    // The run-queue wait counts only once the elapsed time has reached the bound, and only while
    // the program runs: with namespaces, once it has ended, its init reaps the rest of the run,
    // which the bound does not stop, and until its init has said so the last reading holds.
    long long left = wallMs * 1000000 - (now - begin);
    if (left <= 0) left += queuedNs(run);
    if (left <= 0) return !programEnded(run);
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

// Calls no die, which uses it: a killed parent's children come to the runner, so it goes on until
// the runner has no child left.
void killAll(Run& run) {
  if (haveView() && run.pid > 0 && !run.reaped) {
    // The init reaps what is killed in its namespace, and so counts its CPU time, before it exits.
    for (pid_t pid : descendants()) {
      if (pid != run.pid) kill(pid, SIGKILL);
    }
    for (int tries = 0; tries < 100 && reap(run, run.pid, WNOHANG) == 0; tries++) {
      timespec dying = {0, 10000000};
      sigtimedwait(&childExited, nullptr, &dying);
    }
  }
  if (run.pid > 0 && !run.reaped) {
    // Before the first process is reaped its pid still names its group, and no other.
    kill(-run.pid, SIGKILL);
    kill(run.pid, SIGKILL);
  }
  if (cgroupVersion() != 0) killCgroup();
  for (;;) {
    pid_t reaped = reap(run, -1, WNOHANG);
    if (reaped < 0) return;
    if (reaped > 0) continue;
    for (pid_t pid : descendants()) kill(pid, SIGKILL);
    if (cgroupVersion() != 0) killCgroup();
    timespec dying = {0, 10000000};
    sigtimedwait(&childExited, nullptr, &dying);
  }
}

bool outputFull(const RunRequest& request, off_t bytes) {
  struct stat file;
  for (const std::string* path : {&request.stdoutPath, &request.stderrPath}) {
    if (stat(path->c_str(), &file) == 0 && S_ISREG(file.st_mode) && file.st_size >= bytes) {
      return true;
    }
  }
  DIR* dir = opendir(request.dir.c_str());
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
