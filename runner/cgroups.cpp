// The cgroups: the runner's own (v2 where its hierarchy has the controllers, else v1) and the
// run's under them, made, entered, read and removed.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "runner.h"

namespace {

// 0 without cgroups, else the version in use.
int version = 0;
// The runner's own folders of cgroups: v1 one each in memory, cpuacct and pids; v2 one.
std::vector<std::string> homes;
// v2: the cgroup that the runner came from, to go back to at the end.
std::string origin;
// v1: the memory limit that the run's cgroups have, -2 before they are made, and the OOM kills
// in them before the run. They are made once and reset for each run: making and removing them
// would cost more than a run.
long long cgroupMemoryMib = -2;
long long oomKillsBefore = 0;
long long memoryBefore = 0;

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

// The run's cgroup in each hierarchy: memory (and all, in v2), cpuacct, pids.
std::string runCgroup(size_t i) { return homes[std::min(i, homes.size() - 1)] + "/run"; }

// Takes the run's cgroups away, once its processes are gone; v1 keeps them for the next run.
void removeRunCgroup(bool last) {
  if (version == 1 && !last) return;
  for (const std::string& home : homes) {
    std::string run = home + "/run";
    for (int tries = 0; rmdir(run.c_str()) != 0 && errno == EBUSY && tries < 1000; tries++) {
      killCgroup();
      timespec pause = {0, 1000000};
      nanosleep(&pause, nullptr);
    }
  }
}

}  // namespace

std::string setUpCgroups() {
  std::string text;
  if (!readFile("/proc/self/cgroup", text)) return reason("cannot read /proc/self/cgroup");
  std::map<std::string, std::string> paths = cgroupPathsOf(text);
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
    version = 2;
    homes = {home};
    origin = own;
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
    homes.push_back(home);
  }
  version = 1;
  return "";
}

int cgroupVersion() { return version; }

void makeRunCgroup(long long memoryMib) {
  bool made = cgroupMemoryMib != -2;
  for (size_t i = 0; i < homes.size() && !made; i++) {
    if (!makeFolder(runCgroup(i))) die(("cannot create " + runCgroup(i)).c_str());
  }
  std::string bytes = memoryMib == 0 ? "-1" : std::to_string(memoryMib << 20);
  std::string memory = runCgroup(0), tasks = std::to_string(taskMargin);
  bool set = true;
  if (version == 1) {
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

void enterRunCgroup() {
  for (size_t i = 0; i < homes.size(); i++) {
    if (!writeFile(runCgroup(i) + "/cgroup.procs", "0")) cannot("enter", runCgroup(i).c_str());
  }
}

long long cgroupCpuUs() {
  if (version == 1) return numberIn(runCgroup(1) + "/cpuacct.usage") / 1000;
  return numberIn(runCgroup(0) + "/cpu.stat", "usage_usec");
}

void killCgroup() {
  if (version == 2 && writeFile(runCgroup(0) + "/cgroup.kill", "1")) return;
  std::string procs;
  if (!readFile(runCgroup(2) + "/cgroup.procs", procs)) return;
  for (pid_t pid : pidsOf(procs)) kill(pid, SIGKILL);
}

CgroupUsage finishRunCgroup() {
  std::string memory = runCgroup(0);
  long long peak =
      numberIn(memory + (version == 1 ? "/memory.max_usage_in_bytes" : "/memory.peak"));
  CgroupUsage used = {cgroupCpuUs(), peak < 0 ? -1 : (peak - memoryBefore) >> 10,
                      numberIn(memory + (version == 1 ? "/memory.oom_control" : "/memory.events"),
                               "oom_kill") > (version == 1 ? oomKillsBefore : 0)};
  removeRunCgroup(false);
  return used;
}

void removeCgroups() {
  if (cgroupMemoryMib != -2) removeRunCgroup(true);
  if (version == 2) {
    writeFile(origin + "/cgroup.procs", "0");
    rmdir((homes[0] + "/runner").c_str());
  }
  for (const std::string& home : homes) rmdir(home.c_str());
}
