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
// CPU_MS is the CPU time (user+sys) of every process of the run: its cgroup's count where there is
// one, else the sum of what wait4 gives for each as it is reaped; WALL_MS is the elapsed time,
// until the last of them is reaped; MEMORY_KIB the run's peak memory, its cgroup's peak (less what
// the cgroup held at the start, pages of an earlier run's files) or, above that, the largest
// ru_maxrss of its processes. HOW is the first of these that holds:
//   time    CODE 0: the run used more than CPU_MS of CPU time
//   wall    CODE 0: stopped at the wall-clock bound WALL_MS, which counts only the time that the
//           run's program was not waiting for a processor (its run-queue wait in
//           /proc/PID/schedstat; on a kernel without that file, all the elapsed time)
//   memory  CODE 0: stopped by the memory limit of the run's cgroup (an OOM kill in it)
//   output  CODE 0: STDOUT, STDERR or a regular file at the top of DIR, whatever wrote it, has
//           OUTPUT_KIB KiB or more
//   signal  CODE is the signal that ended ARG0's process
//   exit    CODE is its exit status
// The run ends when ARG0's process ends or a limit stops it. Then every process that it started
// is killed and reaped before the line is written, those that left its process group or session
// too: the runner is the reaper of its runs' orphans, and kills through the cgroup.
// Containment, each part where the machine allows it (root, or a delegated cgroup v2):
// - cgroup: v2 where its hierarchy has the memory and pids controllers (the runs go in a cgroup
//   of the runner's own under the lowest cgroup that hands those to its children, and the runner
//   joins it as a leaf), else the v1 memory, cpuacct and pids hierarchies (a cgroup under the
//   runner's own, reset for each run). MEMORY_MIB bounds all the run's processes together, with no
//   swap; pids.max is 128; RLIMIT_STACK is MEMORY_MIB, and there is no RLIMIT_AS.
// - without a cgroup: RLIMIT_AS of MEMORY_MIB per process, RLIMIT_STACK of an eighth of it, so that
//   a few threads fit, and RLIMIT_NPROC of the count of tasks of the runner's real user (taken
//   again at most once a second) plus 128; the kernel enforces RLIMIT_NPROC neither for root nor
//   for a process with CAP_SYS_RESOURCE or CAP_SYS_ADMIN, so a run of root has no bound on its
//   processes then.
// - namespaces: the runner and its runs in a network namespace with no network (the one that the
//   runner was started in, when that has none and Landlock 6 scopes each run so that it reaches
//   no abstract Unix socket made outside it; else one of its own); each run in a PID
//   namespace of its own, whose init is the runner's (ARG0 is its second process, so that it
//   keeps the signals it raises), and in a mount namespace of the runner's, one run at a time, in
//   which every mount is read-only, the --hide folders are empty, DIR is writable where it is
//   (inside a hidden folder too) and /proc is the PID namespace's, over a tmpfs where the mounts of
//   earlier runs wait to be dropped, out of reach; ARG0 starts with no capability. The files STDIN,
//   STDOUT and STDERR are opened before, and may lie in hidden folders. Needs Linux 5.8
//   (open_tree, the mount ID of statx).
// - without namespaces: a run reaches the machine as the runner does.
// Always: the CPU time is read every 5 ms and the run killed once it is over CPU_MS; each process
// also has RLIMIT_CPU of CPU_MS rounded up to seconds, plus one, as a backstop. RLIMIT_FSIZE of
// OUTPUT_KIB per file, no core file. The runner needs /proc.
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
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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
#include <map>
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
// The paths that the runs do not see, outermost first.
std::vector<std::string> hidden;
// 0 without cgroups, else the version in use.
int cgroupVersion = 0;
// The runner's own folders of cgroups: v1 one each in memory, cpuacct and pids; v2 one.
std::vector<std::string> cgroupHomes;
// v2: the cgroup that the runner came from, to go back to at the end.
std::string cgroupOrigin;
// The mount namespace of the runs' view, -1 without namespaces.
int viewNs = -1;
// What a run's init has mounted in the view, for the next to take away: in memory shared with the
// inits, which may be killed at any point. Each init works in the view itself, one at a time, as
// copying it for each run and dropping the copy would cost more than the rest of the run's start.
struct Held {
  // Where the run's folder is, or the hidden folder that holds it; "" when neither is mounted.
  char dir[PATH_MAX];
  // The mounts moved to the trash since it was last emptied.
  int trashed;
};
Held* held = nullptr;
// The view's own mounts: what is at a path and not one of them is a run's.
std::set<long> viewMounts;
// The root of the tmpfs on the view's /proc, under each run's /proc. The mounts of the last run
// are moved into the tmpfs on its "bin" folder, not unmounted: each unmount waits for an RCU grace
// period, which costs every processor, and emptying the bin does so once for many runs.
int trash = -1;
const int trashMounts = 1000;
// Landlock's scopes (ABI 6): a run reaches no abstract Unix socket made outside it, even in a
// network namespace that other runners share. The ruleset, made once for all the runs; -1 without.
int scopeRuleset = -1;
struct ScopedRuleset {
  unsigned long long handledAccessFs, handledAccessNet, scoped;
};
const unsigned long long scopeAbstractUnixSocket = 1;
const unsigned landlockVersion = 1;

// One run: its first process and what the reaped ones used.
struct Run {
  pid_t pid = 0;
  // With namespaces, pid is the run's init and program its program, once found.
  pid_t program = 0;
  // With namespaces: the init writes the program's wait status here.
  int statusPipe = -1;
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

bool writeFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// The number that the file holds, or that follows "KEY " on one of its lines; -1 without it.
long long numberIn(const std::string& path, const char* key = nullptr) {
  std::string text;
  if (!readFile(path, text)) return -1;
  if (key == nullptr) return text.empty() ? -1 : atoll(text.c_str());
  std::string wanted = "\n" + std::string(key) + " ";
  text.insert(0, "\n");
  size_t at = text.find(wanted);
  return at == std::string::npos ? -1 : atoll(text.c_str() + at + wanted.size());
}

// True when the list of words, separated by spaces or commas, holds word.
bool hasWord(const std::string& list, const std::string& word) {
  std::string spaced = " " + list + " ";
  for (char& c : spaced) {
    if (c == ',' || c == '\n') c = ' ';
  }
  return spaced.find(" " + word + " ") != std::string::npos;
}

std::string reason(const std::string& what) { return what + ": " + strerror(errno); }

// A mount of the runner's view, from /proc/self/mountinfo.
struct Mount {
  std::string root, point, options, type, superOptions;
  long id;
};

// mountinfo writes a space, tab, line end or backslash of a path as \ and three octal digits.
std::string unescape(const std::string& field) {
  std::string path;
  for (size_t i = 0; i < field.size(); i++) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      path += static_cast<char>(strtol(field.substr(i + 1, 3).c_str(), nullptr, 8));
      i += 3;
    } else {
      path += field[i];
    }
  }
  return path;
}

std::vector<Mount> mounts(const std::string& file = "/proc/self/mountinfo") {
  std::string text;
  std::vector<Mount> found;
  if (!readFile(file, text)) return found;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::vector<std::string> words;
    size_t from = at;
    while (from < end) {
      size_t space = text.find(' ', from);
      if (space == std::string::npos || space > end) space = end;
      words.push_back(text.substr(from, space - from));
      from = space + 1;
    }
    at = end + 1;
    size_t dash = std::find(words.begin(), words.end(), "-") - words.begin();
    if (words.size() < 6 || dash + 3 > words.size()) continue;
    found.push_back({unescape(words[3]), unescape(words[4]), words[5], words[dash + 1],
                     words[dash + 3], atol(words[0].c_str())});
  }
  return found;
}

// The folder of the cgroup path in the hierarchy mounted as m, or "" where m does not hold it.
std::string folderOf(const Mount& m, const std::string& path) {
  if (m.root == "/") return m.point + (path == "/" ? "" : path);
  if (path != m.root && path.compare(0, m.root.size() + 1, m.root + "/") != 0) return "";
  return m.point + path.substr(m.root.size());
}

// Takes away the empty cgroups in folder that runners which are gone left, when killed.
void removeStale(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    if (strncmp(entry->d_name, "vorna-runner-", 13) != 0) continue;
    pid_t pid = atoi(entry->d_name + 13);
    if (pid <= 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::string stale = folder + "/" + entry->d_name;
    rmdir((stale + "/run").c_str());
    rmdir((stale + "/runner").c_str());
    rmdir(stale.c_str());
  }
  closedir(dir);
}

// Makes the folder anew: one left by a runner that was killed is taken away first.
bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && rmdir(path.c_str()) == 0 && mkdir(path.c_str(), 0755) == 0;
}

// Sets up the runner's cgroups, v2 where its hierarchy has the controllers, else v1; returns
// why there are none, or "".
std::string setUpCgroups() {
  std::string text;
  if (!readFile("/proc/self/cgroup", text)) return reason("cannot read /proc/self/cgroup");
  // Each line is ID:CONTROLLERS:PATH; v2's has no controllers.
  std::map<std::string, std::string> paths;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    size_t first = line.find(':'), second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    if (controllers.empty()) paths["v2"] = path;
    for (size_t from = 0; !controllers.empty() && from <= controllers.size();) {
      size_t comma = controllers.find(',', from);
      if (comma == std::string::npos) comma = controllers.size();
      paths[controllers.substr(from, comma - from)] = path;
      from = comma + 1;
    }
  }
  std::string self = std::to_string(getpid());
  std::vector<Mount> all = mounts();
  for (const Mount& m : all) {
    std::string controllers;
    if (m.type != "cgroup2" || !paths.count("v2") ||
        !readFile(m.point + "/cgroup.controllers", controllers) ||
        !hasWord(controllers, "memory") || !hasWord(controllers, "pids")) {
      continue;
    }
    std::string own = folderOf(m, paths["v2"]);
    if (own.empty()) return "cgroup v2: the runner's cgroup is not in its mount";
    // The runs' cgroups go under the lowest cgroup that hands memory and pids to its children,
    // in one of the runner's own, which the runner joins as a leaf so that it may hand them on.
    std::string base = own;
    for (std::string sub; !readFile(base + "/cgroup.subtree_control", sub) ||
                          !hasWord(sub, "memory") || !hasWord(sub, "pids");) {
      if (base.size() <= m.point.size()) {
        return "cgroup v2: no cgroup above the runner's hands memory and pids to its children";
      }
      base = base.substr(0, base.rfind('/'));
    }
    removeStale(base);
    std::string home = base + "/vorna-runner-" + self;
    if (!makeFolder(home)) return reason("cannot create " + home);
    if (!writeFile(home + "/cgroup.subtree_control", "+memory +pids") ||
        !makeFolder(home + "/runner") || !writeFile(home + "/runner/cgroup.procs", "0")) {
      std::string why = reason("cannot set up " + home);
      rmdir((home + "/runner").c_str());
      rmdir(home.c_str());
      return why;
    }
    cgroupVersion = 2;
    cgroupHomes = {home};
    cgroupOrigin = own;
    return "";
  }
  for (const char* controller : {"memory", "cpuacct", "pids"}) {
    std::string folder;
    for (const Mount& m : all) {
      if (m.type == "cgroup" && hasWord(m.superOptions, controller) && paths.count(controller)) {
        folder = folderOf(m, paths[controller]);
      }
    }
    if (folder.empty()) return std::string("no cgroup v1 hierarchy of ") + controller;
    removeStale(folder);
    std::string home = folder + "/vorna-runner-" + self;
    if (!makeFolder(home)) return reason("cannot create " + home);
    cgroupHomes.push_back(home);
  }
  cgroupVersion = 1;
  return "";
}

// The run's cgroup in each hierarchy: memory (and all, in v2), cpuacct, pids.
std::string runCgroup(size_t i) {
  return cgroupHomes[std::min(i, cgroupHomes.size() - 1)] + "/run";
}

// v1: the memory limit that the run's cgroups have, -2 before they are made, and the OOM kills
// in them before the run. They are made once and reset for each run: making and removing them
// would cost more than a run.
long long cgroupMemoryMib = -2;
long long oomKillsBefore = 0;
long long memoryBefore = 0;

// Makes the run's cgroups (v1: resets them) with the memory limit (0: none), no swap, and the bound
// on its tasks.
void makeRunCgroup(long long memoryMib) {
  bool made = cgroupMemoryMib != -2;
  for (size_t i = 0; i < cgroupHomes.size() && !made; i++) {
    if (!makeFolder(runCgroup(i))) die(("cannot create " + runCgroup(i)).c_str());
  }
  std::string bytes = memoryMib == 0 ? "-1" : std::to_string(memoryMib << 20);
  std::string memory = runCgroup(0), tasks = std::to_string(taskMargin);
  bool set = true;
  if (cgroupVersion == 1) {
    std::string swap = memory + "/memory.memsw.limit_in_bytes";
    bool hasSwap = access(swap.c_str(), F_OK) == 0;
    if (memoryMib != cgroupMemoryMib) {
      // The limit with swap may never be below the one without: lifted first, then both set.
      set = (!hasSwap || writeFile(swap, "-1")) &&
            writeFile(memory + "/memory.limit_in_bytes", bytes) &&
            (!hasSwap || writeFile(swap, bytes));
    }
    set = set && (made || writeFile(runCgroup(2) + "/pids.max", tasks)) &&
          writeFile(runCgroup(1) + "/cpuacct.usage", "0");
    cgroupMemoryMib = memoryMib;
    // The pages of an earlier run's files still count, until the kernel reclaims them: what the
    // cgroup holds at the start is not the run's. (memory.force_empty would take them away, at
    // more than the cost of a run.)
    set = set && writeFile(memory + "/memory.max_usage_in_bytes", "0");
    memoryBefore = numberIn(memory + "/memory.usage_in_bytes");
    oomKillsBefore = numberIn(memory + "/memory.oom_control", "oom_kill");
  } else {
    set = writeFile(memory + "/memory.max", memoryMib == 0 ? "max" : bytes) &&
          (access((memory + "/memory.swap.max").c_str(), F_OK) != 0 ||
           writeFile(memory + "/memory.swap.max", "0")) &&
          writeFile(memory + "/pids.max", tasks);
  }
  if (!set) die("cannot set the limits of the run's cgroup");
}

// The CPU time in µs of every process that has been in the run's cgroup.
long long cgroupCpuUs() {
  if (cgroupVersion == 1) return numberIn(runCgroup(1) + "/cpuacct.usage") / 1000;
  return numberIn(runCgroup(0) + "/cpu.stat", "usage_usec");
}

// Kills every process in the run's cgroup.
void killCgroup() {
  if (cgroupVersion == 2 && writeFile(runCgroup(0) + "/cgroup.kill", "1")) return;
  std::string procs;
  if (!readFile(runCgroup(2) + "/cgroup.procs", procs)) return;
  const char* at = procs.c_str();
  char* end;
  for (long pid; (pid = strtol(at, &end, 10)) > 0; at = end) kill(pid, SIGKILL);
}

// Takes the run's cgroups away, once its processes are gone; v1 keeps them for the next run.
void removeRunCgroup(bool last) {
  if (cgroupVersion == 1 && !last) return;
  for (const std::string& home : cgroupHomes) {
    std::string run = home + "/run";
    for (int tries = 0; rmdir(run.c_str()) != 0 && errno == EBUSY && tries < 1000; tries++) {
      killCgroup();
      timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
}

// At the end: the runner's cgroups go.
void removeCgroups() {
  if (cgroupMemoryMib != -2) removeRunCgroup(true);
  if (cgroupVersion == 2) {
    writeFile(cgroupOrigin + "/cgroup.procs", "0");
    rmdir((cgroupHomes[0] + "/runner").c_str());
  }
  for (const std::string& home : cgroupHomes) rmdir(home.c_str());
}

// The flags of a mount's options that a bind remount must keep.
unsigned long mountFlags(const std::string& options) {
  unsigned long flags = 0;
  const std::pair<const char*, unsigned long> known[] = {
      {"nosuid", MS_NOSUID},          {"nodev", MS_NODEV},           {"noexec", MS_NOEXEC},
      {"noatime", MS_NOATIME},        {"nodiratime", MS_NODIRATIME}, {"relatime", MS_RELATIME},
      {"strictatime", MS_STRICTATIME}};
  for (const auto& option : known) {
    if (hasWord(options, option.first)) flags |= option.second;
  }
  return flags;
}

// In a child: makes the runs' view in a mount namespace of its own, every mount read-only and
// the hidden folders empty, and writes "" to fd, or why it cannot.
[[noreturn]] void makeView(int fd) {
  std::string why;
  if (unshare(CLONE_NEWNS) != 0) {
    why = reason("cannot make a mount namespace");
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    why = reason("cannot make the mounts private");
  } else {
    for (const Mount& m : mounts()) {
      // A fresh /proc covers these in each run.
      if (m.point.compare(0, 6, "/proc/") == 0) continue;
      if (mount(nullptr, m.point.c_str(), nullptr,
                MS_REMOUNT | MS_BIND | MS_RDONLY | mountFlags(m.options), nullptr) != 0 &&
          errno != ENOENT && errno != EACCES) {
        why = reason("cannot make " + m.point + " read-only");
        break;
      }
    }
    for (const std::string& path : hidden) {
      struct stat folder;
      if (!why.empty() || stat(path.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) continue;
      if (mount("tmpfs", path.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC,
                "size=4k,mode=755") != 0) {
        why = reason("cannot hide " + path);
      }
    }
    if (why.empty() &&
        (mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=700") != 0 ||
         mkdir("/proc/bin", 0700) != 0 ||
         mount("tmpfs", "/proc/bin", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=700") != 0)) {
      why = reason("cannot mount the view's /proc");
    }
  }
  if (write(fd, why.data(), why.size()) < 0) _exit(1);
  close(fd);
  pause();
  _exit(0);
}

// True when the runner's network namespace has no network: each interface a loopback that is
// down, as in a new namespace, which the runs cannot bring up without capabilities.
bool noNetwork() {
  struct if_nameindex* names = if_nameindex();
  if (names == nullptr) return false;
  int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  bool none = probe >= 0;
  for (struct if_nameindex* name = names; none && name->if_index != 0; name++) {
    ifreq flags = {};
    strncpy(flags.ifr_name, name->if_name, IFNAMSIZ - 1);
    none = ioctl(probe, SIOCGIFFLAGS, &flags) == 0 && (flags.ifr_flags & IFF_LOOPBACK) != 0 &&
           (flags.ifr_flags & IFF_UP) == 0;
  }
  if (probe >= 0) close(probe);
  if_freenameindex(names);
  return none;
}

// Sets up the namespaces of the runs: no network for the runner and its runs, and the view;
// returns why there are none, or "".
std::string setUpNamespaces() {
  // A run's folder joins its view as a copy of its mount (Linux 5.2).
  int tree = syscall(SYS_open_tree, AT_FDCWD, "/", OPEN_TREE_CLONE | O_CLOEXEC);
  if (tree < 0) return reason("cannot copy a mount");
  close(tree);
  if (syscall(SYS_landlock_create_ruleset, nullptr, 0, landlockVersion) >= 6) {
    ScopedRuleset scope = {0, 0, scopeAbstractUnixSocket};
    scopeRuleset = syscall(SYS_landlock_create_ruleset, &scope, sizeof scope, 0);
  }
  // A network namespace costs the kernel milliseconds to make and to take away: one with no
  // network that the runner was started in (a judge makes one for all its runners) serves, when
  // Landlock keeps the runs of the runners that share it apart.
  if (!(scopeRuleset >= 0 && noNetwork()) && unshare(CLONE_NEWNET) != 0) {
    return reason("cannot make a network namespace");
  }
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) die("pipe");
  pid_t maker = fork();
  if (maker < 0) die("fork");
  if (maker == 0) {
    close(ready[0]);
    makeView(ready[1]);
  }
  close(ready[1]);
  std::string why;
  char buffer[512];
  for (ssize_t got; (got = read(ready[0], buffer, sizeof buffer)) > 0;) why.append(buffer, got);
  close(ready[0]);
  held = static_cast<Held*>(
      mmap(nullptr, sizeof(Held), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  if (held == MAP_FAILED) die("mmap");
  std::string home = "/proc/" + std::to_string(maker);
  if (why.empty()) {
    for (const Mount& m : mounts(home + "/mountinfo")) viewMounts.insert(m.id);
    trash = open((home + "/root/proc").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    viewNs = open((home + "/ns/mnt").c_str(), O_RDONLY | O_CLOEXEC);
    if (trash < 0 || viewNs < 0 || viewMounts.empty()) {
      why = reason("cannot open the view's mount namespace");
    }
  }
  kill(maker, SIGKILL);
  waitpid(maker, nullptr, 0);
  if (why.empty()) {
    // A run of root keeps no capability, so that it cannot undo its view by mounting. Dropped
    // from the runner's bounding and ambient sets, which it needs for no execv of its own, they
    // are gone from every run's at no cost per run.
    prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    for (int capability = 0; prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) == 0 || errno != EINVAL;
         capability++) {
    }
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) die("prctl");
  }
  return why;
}

// The line that says how the runs are contained.
std::string containment(const std::string& noCgroup, const std::string& noNamespaces) {
  std::string means = cgroupVersion == 0 ? "" : "cgroup v" + std::to_string(cgroupVersion);
  if (viewNs >= 0) means += means.empty() ? "namespaces" : " and namespaces";
  std::string line = "runs contained by ";
  if (means.empty()) {
    line += "rlimits only: ";
  } else {
    line += means + (noCgroup.empty() && noNamespaces.empty()
                         ? ""
                         : (cgroupVersion == 0 ? " and rlimits: " : " only: "));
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
  if (cgroupVersion != 0) return cgroupCpuUs();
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
  if (viewNs >= 0 && run.pid > 0 && !run.reaped) {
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
  if (cgroupVersion != 0) killCgroup();
  for (;;) {
    pid_t reaped = reap(run, -1, WNOHANG);
    if (reaped < 0) return;
    if (reaped > 0) continue;
    for (pid_t pid : descendants()) kill(pid, SIGKILL);
    if (cgroupVersion != 0) killCgroup();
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

// Sets the limits of the run's process, before execv.
void limitRun(long long cpuMs, long long memoryMib, long long outputKib, rlim_t tasks) {
  limit(RLIMIT_CORE, 0, 0);
  limit(RLIMIT_FSIZE, outputKib << 10, outputKib << 10);
  if (memoryMib != 0 && cgroupVersion != 0) {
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
  rlim_t seconds = (cpuMs + 999) / 1000 + 1;
  limit(RLIMIT_CPU, seconds, seconds + 1);
}

// Makes the program's process as the run wants it and runs ARG0.
[[noreturn]] void execute(long long cpuMs, long long memoryMib, long long outputKib, rlim_t tasks,
                          std::vector<char*>& argv) {
  setsid();
  if (viewNs >= 0 && scopeRuleset >= 0 &&
      syscall(SYS_landlock_restrict_self, scopeRuleset, 0) != 0) {
    cannot("scope", "the run");
  }
  closeInherited();
  // Ignored signals and the blocked mask survive execv; the program starts with neither.
  for (int s : ignored) signal(s, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  limitRun(cpuMs, memoryMib, outputKib, tasks);
  execv(argv[0], argv.data());
  cannot("run", argv[0]);
}

// In the run's init, in the view: moves to the trash what the last run mounted at path, which an
// init killed at any point may have left there.
void clear(const char* path) {
  for (;;) {
    struct statx top;
    if (statx(AT_FDCWD, path, 0, STATX_MNT_ID, &top) != 0) return;
    if ((top.stx_mask & STATX_MNT_ID) == 0) cannot("clear the view of", "the run");
    if (viewMounts.count(top.stx_mnt_id) != 0) return;
    // Stacked a few deep on each folder, as a folder costs more than a mount.
    std::string slot = "bin/" + std::to_string(held->trashed / 32);
    if ((held->trashed++ % 32 == 0 && mkdirat(trash, slot.c_str(), 0700) != 0 && errno != EEXIST) ||
        syscall(SYS_move_mount, AT_FDCWD, path, trash, slot.c_str(), 0) != 0) {
      cannot("clear the view of", "the run");
    }
  }
}

// In the run's init, in the view: takes away what the last run mounted there.
void clearView() {
  clear("/proc");
  if (held->dir[0] != '\0') clear(held->dir);
  held->dir[0] = '\0';
  if (held->trashed >= trashMounts) {
    if (umount2("/proc/bin", MNT_DETACH) != 0 ||
        mount("tmpfs", "/proc/bin", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=700") != 0) {
      cannot("clear the view of", "the run");
    }
    held->trashed = 0;
  }
}

// In the run's init, in the view: DIR, a copy of its mount in the runner's view (tree), is the one
// folder that the run may write, and stays where it is when a hidden folder holds it.
void mountDir(const std::string& dir, int tree) {
  auto attach = [&] {
    if (syscall(SYS_move_mount, tree, "", AT_FDCWD, dir.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0) {
      cannot("enter", dir.c_str());
    }
  };
  for (const std::string& path : hidden) {
    if (dir != path && dir.compare(0, path.size() + 1, path + "/") != 0) continue;
    snprintf(held->dir, sizeof held->dir, "%s", path.c_str());
    if (mount("tmpfs", path.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=755") != 0) {
      cannot("hide", path.c_str());
    }
    for (size_t slash = dir.find('/', path.size() + 1); slash != std::string::npos;
         slash = dir.find('/', slash + 1)) {
      mkdir(dir.substr(0, slash).c_str(), 0755);
    }
    mkdir(dir.c_str(), 0755);
    attach();
    if (mount(nullptr, path.c_str(), nullptr,
              MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0) {
      cannot("hide", path.c_str());
    }
    return;
  }
  snprintf(held->dir, sizeof held->dir, "%s", dir.c_str());
  attach();
}

// The child: fields holds CPU_MS ... STDERR, argv the program's null-terminated argv. With
// namespaces it is the init of the run's PID namespace: it makes the view, starts the program,
// and when that ends writes its wait status to statusPipe and exits, which ends the namespace
// and so every process of the run. An init ignores the signals that it has no handler for, even
// those that it raises itself, so the program is never the init.
[[noreturn]] void start(const std::vector<std::string>& fields, long long cpuMs,
                        long long memoryMib, long long outputKib, rlim_t tasks,
                        std::vector<char*>& argv, pid_t runner, int statusPipe) {
  // Should the runner die all the same, its run goes with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (viewNs < 0 && getppid() != runner) _exit(127);
  for (size_t i = 0; i < cgroupHomes.size(); i++) {
    if (!writeFile(runCgroup(i) + "/cgroup.procs", "0")) cannot("enter", runCgroup(i).c_str());
  }
  // STDERR first, so that a failure to open the other two is told there.
  openAs(2, fields[7], O_WRONLY | O_CREAT | O_TRUNC);
  openAs(0, fields[5], O_RDONLY);
  openAs(1, fields[6], O_WRONLY | O_CREAT | O_TRUNC);
  const std::string& dir = fields[4];
  if (viewNs < 0) {
    if (chdir(dir.c_str()) != 0) cannot("enter", dir.c_str());
    execute(cpuMs, memoryMib, outputKib, tasks, argv);
  }
  int tree = syscall(SYS_open_tree, AT_FDCWD, dir.c_str(), OPEN_TREE_CLONE | O_CLOEXEC);
  if (tree < 0) cannot("enter", dir.c_str());
  if (setns(viewNs, CLONE_NEWNS) != 0) cannot("enter the view of", "the run");
  clearView();
  mountDir(dir, tree);
  close(tree);
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    cannot("mount", "/proc");
  }
  if (chdir(dir.c_str()) != 0) cannot("enter", dir.c_str());
  // vfork: the init only waits, and copying its memory for a process that at once calls execv
  // would cost more than the rest of the run's start.
  pid_t program = vfork();
  if (program < 0) cannot("start", argv[0]);
  if (program == 0) execute(cpuMs, memoryMib, outputKib, tasks, argv);
  for (;;) {
    int status;
    pid_t reaped = wait(&status);
    if (reaped == program) {
      if (write(statusPipe, &status, sizeof status) < 0) _exit(127);
      // What is left of the run is reaped here, which counts its CPU time.
      kill(-1, SIGKILL);
      while (wait(nullptr) > 0 || errno == EINTR) {
      }
      _exit(0);
    }
    if (reaped < 0 && errno != EINTR) _exit(127);
  }
}

// The process of the run's program: with namespaces, the first child of its init.
pid_t programOf(Run& run) {
  if (viewNs < 0) return run.pid;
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
    if (left <= 0) left += runQueueNs(programOf(run));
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
  rlim_t tasks = cgroupVersion == 0 ? taskLimit() : 0;

  Run run;
  pid_t runner = getpid();
  if (cgroupVersion != 0) makeRunCgroup(memoryMib);
  int status[2] = {-1, -1};
  if (viewNs >= 0 && pipe2(status, O_CLOEXEC) != 0) die("pipe");
  long long begin = nowNs();
  // With namespaces, a fork whose child is the init of a PID namespace of its own.
  run.pid = viewNs < 0
                ? fork()
                : syscall(SYS_clone, CLONE_NEWPID | SIGCHLD, nullptr, nullptr, nullptr, nullptr);
  if (run.pid < 0) die("fork");
  if (run.pid == 0) start(fields, cpuMs, memoryMib, outputKib, tasks, argv, runner, status[1]);
  close(status[1]);
  run.statusPipe = status[0];
  bool late = watch(run, begin, cpuMs, wallMs, waited, stops);
  killAll(run);
  long long wallUsed = (nowNs() - begin) / 1000000;
  long long cpuUsed = run.cpuUs / 1000;
  long long memoryKib = run.maxRssKib;
  bool oom = false;
  if (cgroupVersion != 0) {
    cpuUsed = cgroupCpuUs() / 1000;
    std::string memory = runCgroup(0);
    long long peak =
        numberIn(memory + (cgroupVersion == 1 ? "/memory.max_usage_in_bytes" : "/memory.peak"));
    if (peak >= 0) memoryKib = std::max(memoryKib, (peak - memoryBefore) >> 10);
    oom = numberIn(memory + (cgroupVersion == 1 ? "/memory.oom_control" : "/memory.events"),
                   "oom_kill") > (cgroupVersion == 1 ? oomKillsBefore : 0);
    removeRunCgroup(false);
  }
  if (run.statusPipe >= 0) {
    int programStatus;
    if (read(run.statusPipe, &programStatus, sizeof programStatus) == sizeof programStatus) {
      run.status = programStatus;
    }
    close(run.statusPipe);
  }

  int code = 0;
  const char* how = "exit";
  if (cpuUsed > cpuMs) {
    how = "time";
  } else if (late) {
    how = "wall";
  } else if (oom) {
    how = "memory";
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
  if (printf("%s %d %lld %lld %lld\n", how, code, cpuUsed, wallUsed, memoryKib) < 0 ||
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
  std::sort(hidden.begin(), hidden.end());
  std::string noCgroup = useCgroup ? setUpCgroups() : "--no-cgroup";
  if (cgroupVersion != 0) atexit(removeCgroups);
  std::string noNamespaces = useNamespaces ? setUpNamespaces() : "--no-namespaces";
  if (printf("%s\n", containment(noCgroup, noNamespaces).c_str()) < 0 || fflush(stdout) != 0) {
    die("cannot write the containment line");
  }
  for (int s = 1; s < NSIG; s++) {
    struct sigaction action;
    if (sigaction(s, nullptr, &action) == 0 && action.sa_handler == SIG_IGN) ignored.push_back(s);
  }
  // A caller that stops reading ends the runner by a failed write, which leaves no cgroup behind;
  // the runs get SIGPIPE back.
  if (std::find(ignored.begin(), ignored.end(), SIGPIPE) == ignored.end())
    ignored.push_back(SIGPIPE);
  signal(SIGPIPE, SIG_IGN);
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
