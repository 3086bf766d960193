// The runs' namespaces: a user namespace where the runner is not root, a network namespace with
// no network, and the mount namespace of the view, in which each run gets a root of its own made
// of the table below; and the Landlock scope.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

#include "runner.h"

namespace {

// What a run's root holds of the machine, read-only: the system's program folders (a symbolic
// link stays one) and what their dynamic linker reads of /etc. The rest of it is the run's own:
// its program, its folder, /tmp, /dev and /proc.
const char* const systemPaths[] = {"/usr",   "/bin",    "/lib",  "/lib32",
                                   "/lib64", "/libx32", "/sbin", "/etc/ld.so.cache"};
// The devices of a run's /dev.
const char* const devices[] = {"null", "zero", "random", "urandom"};

// The mount namespace of the runs' view, -1 without namespaces.
int viewNs = -1;
// The view holds the machine's mounts as the runner found them, but a tmpfs on its /proc that
// holds "base", the read-only mounts that each run's root binds from, "root", where the init of a
// run makes its root and chroots into it, and "bin", the trash. The root of the last run is moved
// into the trash, not unmounted: each unmount waits for an RCU grace period, which costs every
// processor, and emptying the trash does so once for many runs. The count of roots there is in
// memory shared with the inits, which may be killed at any point; each init works in the view
// itself, one at a time.
struct Held {
  int trashed;
};
Held* held = nullptr;
// The view's own mounts: what is at a path and not one of them is a run's.
std::set<long> viewMounts;
int trash = -1;
const int trashMounts = 200;
// The uid and gid of a run of root: those of nobody, which owns no file of the machine.
const uid_t runUid = 65534;
// True where the runner made a user namespace, in which its runs run as its own user.
bool ownUserNs = false;
// Landlock's scopes (ABI 6): a run reaches no abstract Unix socket made outside it, even in a
// network namespace that other runners share. The ruleset, made once for all the runs; -1 without.
int scopeRuleset = -1;
struct ScopedRuleset {
  unsigned long long handledAccessFs, handledAccessNet, scoped;
};
const unsigned long long scopeAbstractUnixSocket = 1;
const unsigned landlockVersion = 1;

// The flags that a read-only bind of the mount holding path keeps: a user namespace may not
// lift them.
unsigned long readOnlyFlags(const char* path) {
  struct statvfs fs;
  unsigned long flags = MS_RDONLY | MS_NOSUID;
  if (statvfs(path, &fs) != 0) return flags;
  const std::pair<unsigned long, unsigned long> kept[] = {{ST_NODEV, MS_NODEV},
                                                          {ST_NOEXEC, MS_NOEXEC},
                                                          {ST_NOATIME, MS_NOATIME},
                                                          {ST_NODIRATIME, MS_NODIRATIME},
                                                          {ST_RELATIME, MS_RELATIME}};
  for (const auto& flag : kept) {
    if ((fs.f_flag & flag.first) != 0) flags |= flag.second;
  }
  return flags;
}

// Binds from onto to (made as an empty folder or file), read-only; "" or why it cannot.
std::string bindReadOnly(const std::string& from, const std::string& to, bool folder) {
  if (folder ? mkdir(to.c_str(), 0755) != 0 && errno != EEXIST
             : close(open(to.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644)) != 0) {
    return reason("cannot make " + to);
  }
  if (mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount(nullptr, to.c_str(), nullptr, MS_REMOUNT | MS_BIND | readOnlyFlags(from.c_str()),
            nullptr) != 0) {
    return reason("cannot bind " + from);
  }
  return "";
}

// In the view: makes /proc/base, what each run's root binds from: the system paths and /dev.
std::string makeBase() {
  if (mount("tmpfs", "/proc", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=755") != 0 ||
      mkdir("/proc/bin", 0700) != 0 || mkdir("/proc/root", 0755) != 0 ||
      mkdir("/proc/base", 0755) != 0 ||
      mount("tmpfs", "/proc/bin", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=700") != 0 ||
      mount("tmpfs", "/proc/base", "tmpfs", 0, "mode=755") != 0) {
    return reason("cannot mount the view's /proc");
  }
  for (const char* path : systemPaths) {
    struct stat what;
    std::string to = std::string("/proc/base") + strrchr(path, '/');
    char link[PATH_MAX];
    ssize_t length;
    if (lstat(path, &what) != 0) continue;
    std::string why;
    if (S_ISLNK(what.st_mode) && (length = readlink(path, link, sizeof link - 1)) > 0) {
      link[length] = '\0';
      if (symlink(link, to.c_str()) != 0) why = reason("cannot link " + to);
    } else {
      why = bindReadOnly(path, to, S_ISDIR(what.st_mode));
    }
    if (!why.empty()) return why;
  }
  if (mkdir("/proc/base/dev", 0755) != 0 ||
      mount("tmpfs", "/proc/base/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755") != 0) {
    return reason("cannot mount the runs' /dev");
  }
  for (const char* device : devices) {
    std::string why =
        bindReadOnly(std::string("/dev/") + device, "/proc/base/dev/" + std::string(device), false);
    // A device opened for writing writes; read-only is the mount, not the device.
    if (!why.empty()) return why;
  }
  const std::pair<const char*, const char*> links[] = {{"stdin", "/proc/self/fd/0"},
                                                       {"stdout", "/proc/self/fd/1"},
                                                       {"stderr", "/proc/self/fd/2"},
                                                       {"fd", "/proc/self/fd"}};
  for (const auto& link : links) {
    if (symlink(link.second, ("/proc/base/dev/" + std::string(link.first)).c_str()) != 0) {
      return reason("cannot make the runs' /dev");
    }
  }
  if (mount(nullptr, "/proc/base/dev", nullptr,
            MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NOEXEC, nullptr) != 0 ||
      mount(nullptr, "/proc/base", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    return reason("cannot make the runs' /dev read-only");
  }
  return "";
}

// In a child: makes the runs' view in a mount namespace of its own and writes "" to fd, or why it
// cannot.
[[noreturn]] void makeView(int fd) {
  std::string why;
  if (unshare(CLONE_NEWNS) != 0) {
    why = reason("cannot make a mount namespace");
  } else if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 &&
             // Where / is no mount point (a chroot), onto a bind of it.
             (errno != EINVAL || mount("/", "/", nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
              chdir("/..") != 0 || chroot(".") != 0 ||
              mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)) {
    why = reason("cannot make the mounts private");
  } else {
    why = makeBase();
  }
  if (write(fd, why.data(), why.size()) < 0) _exit(1);
  close(fd);
  pause();
  _exit(0);
}

// Where the runner is not root: a user namespace of its own in which it is, mapped to its user.
std::string enterUserNamespace() {
  std::string uid = std::to_string(geteuid()), gid = std::to_string(getegid());
  // With a mount namespace that it owns, to copy mounts in; the machine's mounts still reach it.
  if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return reason("cannot make a user namespace");
  if (!writeFile("/proc/self/setgroups", "deny") ||
      !writeFile("/proc/self/uid_map", "0 " + uid + " 1") ||
      !writeFile("/proc/self/gid_map", "0 " + gid + " 1")) {
    return reason("cannot map the user namespace");
  }
  return "";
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

// In the run's init, in the view: takes away the root of the last run, which an init killed at
// any point may have left, and empties the trash now and then.
void clearView() {
  clear("root");
  if (held->trashed >= trashMounts) {
    if (umount2("bin", MNT_DETACH) != 0 ||
        mount("tmpfs", "bin", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=700") != 0) {
      cannot("clear the view of", "the run");
    }
    held->trashed = 0;
  }
}

// In the run's init: makes the folders that lead to path in the run's root.
void makeParents(const std::string& path) {
  for (size_t slash = path.find('/', 5); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    mkdir(path.substr(0, slash).c_str(), 0755);
  }
}

// In the run's init: path as an empty folder or file, to mount on; false when it cannot be made.
bool makePlace(const std::string& path, bool folder) {
  if (folder) return mkdir(path.c_str(), 0755) == 0 || errno == EEXIST;
  int file = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  return file >= 0 && close(file) == 0;
}

// In the run's init: mounts at TO a /dev of the run's own, writable until it is remounted, that
// holds what the runs' /dev at FROM holds: its devices bound, its links made anew.
bool copyDev(const std::string& from, const std::string& to) {
  if (mount("tmpfs", to.c_str(), "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755,size=64k") != 0) {
    return false;
  }
  DIR* folder = opendir(from.c_str());
  if (folder == nullptr) return false;
  bool made = true;
  while (dirent* entry = readdir(folder)) {
    std::string name = entry->d_name, source = from + "/" + name, target = to + "/" + name;
    char link[PATH_MAX];
    ssize_t length;
    if (name == "." || name == "..") continue;
    if ((length = readlink(source.c_str(), link, sizeof link - 1)) > 0) {
      link[length] = '\0';
      made = made && symlink(link, target.c_str()) == 0;
    } else {
      made = made && makePlace(target, false) &&
             mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
             mount(nullptr, target.c_str(), nullptr,
                   MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NOEXEC, nullptr) == 0;
    }
  }
  closedir(folder);
  return made;
}

// In the run's init: mounts the copy tree at path of its root, read-only where its flags say so.
void attach(int tree, const std::string& path, bool folder, unsigned long readOnly) {
  makeParents(path);
  if (!makePlace(path, folder) ||
      syscall(SYS_move_mount, tree, "", AT_FDCWD, path.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0 ||
      (readOnly != 0 &&
       mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | readOnly, nullptr) != 0)) {
    cannot("mount", path.c_str() + 4);
  }
}

// The prefix of an interpreter installed with a library of its own outside the system paths, as a
// Python of a user's: PREFIX/bin/NAME (by its real path) beside a folder PREFIX/lib/NAME; "" for
// any other program.
std::string interpreterPrefix(const std::string& program) {
  char real[PATH_MAX];
  if (realpath(program.c_str(), real) == nullptr) return "";
  std::string path = real, name = path.substr(path.rfind('/') + 1);
  if (path.size() < name.size() + 6 ||
      path.compare(path.size() - name.size() - 5, 5, "/bin/") != 0) {
    return "";
  }
  std::string prefix = path.substr(0, path.size() - name.size() - 5);
  struct stat lib;
  if (prefix.empty() || stat((prefix + "/lib/" + name).c_str(), &lib) != 0 ||
      !S_ISDIR(lib.st_mode)) {
    return "";
  }
  for (const char* system : systemPaths) {
    if (prefix == system || prefix.rfind(std::string(system) + "/", 0) == 0) return "";
  }
  return prefix;
}

}  // namespace

std::string setUpNamespaces() {
  if (geteuid() != 0) {
    std::string why = enterUserNamespace();
    if (!why.empty()) return why;
    ownUserNs = true;
  }
  // A run's folder and program join its root as copies of their mounts (Linux 5.2).
  int tree = syscall(SYS_open_tree, AT_FDCWD, "/", OPEN_TREE_CLONE | AT_RECURSIVE | O_CLOEXEC);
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

void enterView(const RunRequest& request) {
  // Copies of the mounts of the folder and of the program's files, made in the runner's view.
  std::vector<std::pair<int, std::string>> files;
  for (const std::string& arg : request.argv) {
    struct stat file;
    if (arg[0] != '/' || stat(arg.c_str(), &file) != 0 || !S_ISREG(file.st_mode)) continue;
    int copy =
        syscall(SYS_open_tree, AT_FDCWD, arg.c_str(), OPEN_TREE_CLONE | AT_RECURSIVE | O_CLOEXEC);
    if (copy < 0) cannot("mount", arg.c_str());
    files.emplace_back(copy, arg);
  }
  // An interpreter's prefix, read-only, where ARG0 is one with a library of its own.
  std::string prefix = interpreterPrefix(request.argv[0]);
  int prefixTree = prefix.empty() ? -1
                                  : syscall(SYS_open_tree, AT_FDCWD, prefix.c_str(),
                                            OPEN_TREE_CLONE | AT_RECURSIVE | O_CLOEXEC);
  if (!prefix.empty() && prefixTree < 0) cannot("mount", prefix.c_str());
  std::vector<unsigned long> filesFlags;
  for (const auto& file : files) filesFlags.push_back(readOnlyFlags(file.second.c_str()));
  unsigned long prefixFlags = prefix.empty() ? 0 : readOnlyFlags(prefix.c_str());
  int dir = syscall(SYS_open_tree, AT_FDCWD, request.dir.c_str(),
                    OPEN_TREE_CLONE | AT_RECURSIVE | O_CLOEXEC);
  if (dir < 0) cannot("enter", request.dir.c_str());
  // A run of root runs as nobody, who must write its folder.
  if (!ownUserNs && chown(request.dir.c_str(), runUid, runUid) != 0) {
    cannot("enter", request.dir.c_str());
  }
  // From the view's /proc, found by its descriptor even in a chroot.
  if (setns(viewNs, CLONE_NEWNS) != 0 || fchdir(trash) != 0) cannot("enter the view of", "the run");
  clearView();
  if (mount("tmpfs", "root", "tmpfs", MS_NOSUID, "mode=755,size=64k") != 0) {
    cannot("mount the root of", "the run");
  }
  for (const char* path : systemPaths) {
    std::string from = std::string("base") + strrchr(path, '/'), to = std::string("root") + path;
    struct stat what;
    char link[PATH_MAX];
    ssize_t length;
    if (lstat(from.c_str(), &what) != 0) continue;
    makeParents(to);
    if (S_ISLNK(what.st_mode)) {
      if ((length = readlink(from.c_str(), link, sizeof link - 1)) <= 0) cannot("link", path);
      link[length] = '\0';
      if (symlink(link, to.c_str()) != 0) cannot("link", path);
    } else if (!makePlace(to, S_ISDIR(what.st_mode)) ||
               mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
      cannot("mount", path);
    }
  }
  // The runs' /dev, read-only; one of the run's own where its folder or a file of it lies under
  // /dev, as a TMPDIR of /dev/shm puts it, to mount them on.
  bool underDev = request.dir.rfind("/dev/", 0) == 0 || prefix.rfind("/dev/", 0) == 0;
  for (const auto& file : files) underDev = underDev || file.second.rfind("/dev/", 0) == 0;
  if (mkdir("root/dev", 0755) != 0 ||
      (underDev ? !copyDev("base/dev", "root/dev")
                : mount("base/dev", "root/dev", nullptr, MS_BIND | MS_REC, nullptr) != 0)) {
    cannot("mount", "/dev");
  }
  // Before the folder and the files, which may lie under /tmp: there, in the run's /tmp.
  if (mkdir("root/tmp", 0755) != 0 ||
      mount("tmpfs", "root/tmp", "tmpfs", MS_NOSUID | MS_NODEV,
            ("mode=1777,size=" + std::to_string(filesBound(request) >> 10) + "k").c_str()) != 0) {
    cannot("mount", "/tmp");
  }
  if (prefixTree >= 0) attach(prefixTree, "root" + prefix, true, prefixFlags);
  for (size_t i = 0; i < files.size(); i++) {
    // A file that the root holds already, as /bin/sh or the interpreter, keeps its place.
    if (access(("root" + files[i].second).c_str(), F_OK) == 0) continue;
    attach(files[i].first, "root" + files[i].second, false, filesFlags[i]);
  }
  attach(dir, "root" + request.dir, true, 0);
  if (underDev && mount(nullptr, "root/dev", nullptr,
                        MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NOEXEC, nullptr) != 0) {
    cannot("mount", "/dev");
  }
  if (mkdir("root/proc", 0555) != 0 ||
      mount("proc", "root/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0 ||
      mount("root/proc/sys", "root/proc/sys", nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
      mount(nullptr, "root/proc/sys", nullptr,
            MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    cannot("mount", "/proc");
  }
  if (mount(nullptr, "root", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID, nullptr) != 0 ||
      chroot("root") != 0) {
    cannot("enter the root of", "the run");
  }
}

bool ownUserNamespace() { return ownUserNs; }

uid_t runUser() { return viewNs >= 0 && !ownUserNs && geteuid() == 0 ? runUid : getuid(); }

void becomeRunUser() {
  if (viewNs >= 0 && !ownUserNs &&
      (setgroups(0, nullptr) != 0 || setresgid(runUid, runUid, runUid) != 0 ||
       setresuid(runUid, runUid, runUid) != 0)) {
    cannot("become nobody for", "the run");
  }
}

void scopeRun() {
  if (viewNs >= 0 && scopeRuleset >= 0 &&
      syscall(SYS_landlock_restrict_self, scopeRuleset, 0) != 0) {
    cannot("scope", "the run");
  }
}
