// The cgroups: the runner's own (v2 where its hierarchy has the controllers, else v1) and the
// run's under them, made, entered, read and removed; where they go is planCgroups's.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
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
// v2: the plan that the runner's cgroups were set up by, for what it takes back at the end.
CgroupPlan plan;
// v1: the memory limit that the run's cgroups have, -2 before they are made, and the OOM kills
// in them before the run. They are made once and reset for each run: making and removing them
// would cost more than a run.
long long cgroupMemoryMib = -2;
long long oomKillsBefore = 0;
long long memoryBefore = 0;

const std::string homePrefix = "vorna-runner-";

// Takes away the empty cgroups in folder that runners which are gone left, when killed; returns
// how many of other runners stay, and fills leaf with the name of a leaf of runners there.
int removeStale(const std::string& folder, std::string& leaf) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int others = 0;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name.rfind(leafPrefix, 0) == 0) leaf = name;
    if (name.rfind(homePrefix, 0) != 0) continue;
    pid_t pid = atoi(name.c_str() + homePrefix.size());
    std::string stale = folder + "/" + name;
    if (pid > 0 && pid != getpid() && kill(pid, 0) != 0 && errno == ESRCH) {
      rmdir((stale + "/run").c_str());
      rmdir(stale.c_str());
    }
    others += pid != getpid() && access(stale.c_str(), F_OK) == 0;
  }
  closedir(dir);
  return others;
}

// Makes the folder anew: one left by a runner that was killed is taken away first.
bool makeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0755) == 0) return true;
  return errno == EEXIST && rmdir(path.c_str()) == 0 && mkdir(path.c_str(), 0755) == 0;
}

// v2: what the runner sees of each folder of the chain, for planCgroups.
std::map<std::string, CgroupFolder> foldersOf(const std::vector<std::string>& chain) {
  std::map<std::string, CgroupFolder> folders;
  for (const std::string& folder : chain) {
    CgroupFolder& f = folders[folder];
    readFile(folder + "/cgroup.controllers", f.controllers);
    readFile(folder + "/cgroup.subtree_control", f.subtreeControl);
    f.topmost = access((folder + "/cgroup.type").c_str(), F_OK) != 0;
    f.writable = access(folder.c_str(), W_OK) == 0 &&
                 access((folder + "/cgroup.procs").c_str(), W_OK) == 0 &&
                 access((folder + "/cgroup.subtree_control").c_str(), W_OK) == 0;
  }
  return folders;
}

// v2: the plan of the machine as it is now.
CgroupPlan planNow(const std::string& mountinfo) {
  std::string self;
  if (!readFile("/proc/self/cgroup", self)) {
    CgroupPlan none;
    none.why = reason("cannot read /proc/self/cgroup");
    return none;
  }
  return planCgroups(self, mountinfo, foldersOf(cgroupChain(self, mountinfo)));
}

// v2: holds the lock of the base, by which the runners that share it set up and leave one at a
// time: each sees what the others changed, and only the last to leave takes it back.
struct BaseLock {
  int fd;
  explicit BaseLock(const std::string& base)
      : fd(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd >= 0 && flock(fd, LOCK_EX) != 0) {
      close(fd);
      fd = -1;
    }
  }
  ~BaseLock() {
    if (fd >= 0) close(fd);
  }
};

// Moves every process of the cgroup from into the cgroup to, those that the ones moved start
// meanwhile too; false when some stay.
bool moveProcesses(const std::string& from, const std::string& to) {
  for (int tries = 0; tries < 100; tries++) {
    std::string procs;
    if (!readFile(from + "/cgroup.procs", procs)) return false;
    std::vector<pid_t> pids = pidsOf(procs);
    if (pids.empty()) return true;
    // One that has ended meanwhile cannot move, nor needs to.
    for (pid_t pid : pids) writeFile(to + "/cgroup.procs", std::to_string(pid));
  }
  return false;
}

// v2, under the lock: once no other runner is in the base, takes back what the runners enabled
// there and brings its processes back from their leaf.
void restoreBase() {
  std::string base = plan.bases[0], leaf;
  if (removeStale(base, leaf) != 0 || leaf.empty()) return;
  std::string disable;
  for (size_t at = strlen(leafPrefix); at <= leaf.size();) {
    size_t dash = std::min(leaf.find('-', at), leaf.size());
    disable += (disable.empty() ? "-" : " -") + leaf.substr(at, dash - at);
    at = dash + 1;
  }
  if (!writeFile(base + "/cgroup.subtree_control", disable)) return;
  moveProcesses(base + "/" + leaf, base);
  rmdir((base + "/" + leaf).c_str());
}

// v2, under the lock: makes the base hand memory and pids on as planned, then the runner's own
// cgroup in it; returns why not, or "".
std::string setUpV2() {
  const std::string& base = plan.bases[0];
  std::string leaf;
  removeStale(base, leaf);
  if (!plan.leaf.empty()) {
    if (mkdir(plan.leaf.c_str(), 0755) != 0 && errno != EEXIST) {
      return reason("cannot create " + plan.leaf);
    }
    // A process that the moved ones started in the base meanwhile keeps the base busy: moved too.
    for (int tries = 0; !writeFile(base + "/cgroup.subtree_control", plan.enable); tries++) {
      if (errno != EBUSY || tries == 10 ||
          (plan.moveProcesses && !moveProcesses(base, plan.leaf))) {
        std::string why = reason("cannot enable memory and pids in " + base);
        restoreBase();
        return why;
      }
    }
  }
  std::string home = base + "/" + homePrefix + std::to_string(getpid());
  if (!makeFolder(home)) {
    // Named by the folder, not the runner's own cgroup, so that the report says the same each time.
    std::string why = reason("cannot create a cgroup in " + base);
    restoreBase();
    return why;
  }
  if (!writeFile(home + "/cgroup.subtree_control", "+memory +pids")) {
    std::string why = reason("cannot set up a cgroup in " + base);
    rmdir(home.c_str());
    restoreBase();
    return why;
  }
  version = 2;
  homes = {home};
  return "";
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
  std::string mountinfo;
  if (!readFile("/proc/self/mountinfo", mountinfo)) return reason("cannot read mountinfo");
  plan = planNow(mountinfo);
  // Planned again under the lock of the base, as the runners that share it may have changed it.
  for (int tries = 0; plan.version == 2 && tries < 3; tries++) {
    BaseLock lock(plan.bases[0]);
    if (lock.fd < 0) return reason("cannot lock " + plan.bases[0]);
    CgroupPlan now = planNow(mountinfo);
    if (now.version == 2 && now.bases == plan.bases) {
      plan = now;
      return setUpV2();
    }
    plan = now;
  }
  if (plan.version != 1) {
    return plan.version == 0 ? plan.why : "cgroup v2: its cgroups changed while the runner planned";
  }
  std::string self = std::to_string(getpid()), leaf;
  for (const std::string& folder : plan.bases) {
    removeStale(folder, leaf);
    std::string home = folder + "/" + homePrefix + self;
    if (!makeFolder(home)) return reason("cannot create a cgroup in " + folder);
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
  if (version == 1) {
    for (const std::string& home : homes) rmdir(home.c_str());
    return;
  }
  BaseLock lock(plan.bases[0]);
  rmdir(homes[0].c_str());
  restoreBase();
}
