// The runs' namespaces: a network namespace with no network, the mount namespace of their view
// (read-only, the hidden folders empty, the run's folder writable), and the Landlock scope.
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "runner.h"

namespace {

// The paths that the runs do not see, outermost first.
std::vector<std::string> hide;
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
    for (const std::string& path : hide) {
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
  for (const std::string& path : hide) {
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

}  // namespace

std::string setUpNamespaces(const std::vector<std::string>& hidden) {
  hide = hidden;
  std::sort(hide.begin(), hide.end());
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
  return why;
}

bool haveView() { return viewNs >= 0; }

void enterView(const std::string& dir) {
  int tree = syscall(SYS_open_tree, AT_FDCWD, dir.c_str(), OPEN_TREE_CLONE | O_CLOEXEC);
  if (tree < 0) cannot("enter", dir.c_str());
  if (setns(viewNs, CLONE_NEWNS) != 0) cannot("enter the view of", "the run");
  clearView();
  mountDir(dir, tree);
  close(tree);
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    cannot("mount", "/proc");
  }
}

void scopeRun() {
  if (viewNs >= 0 && scopeRuleset >= 0 &&
      syscall(SYS_landlock_restrict_self, scopeRuleset, 0) != 0) {
    cannot("scope", "the run");
  }
}
