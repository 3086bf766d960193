// runner: runs programs under a judge's limits, many runs in one process, for doall.sh.
//
// Usage: runner [--no-cgroup] [--no-namespaces] [--hide PATH]...
// --no-cgroup and --no-namespaces forgo those means of containment; --hide PATH (absolute) is
// taken and has no effect, as a run's root holds nothing of the machine's but the table's folders
// and its own files. The first line on stdout, written at once,
// is one sentence that begins with "runs " and says how the runs are contained.
// Then it reads requests from stdin, each a sequence of NUL-terminated fields (protocol.h):
//   CPU_MS WALL_MS MEMORY_MIB OUTPUT_KIB DIR STDIN STDOUT STDERR ARGC ARG0 ARG1 ...
// The numbers are decimal, at most 9 digits; CPU_MS, WALL_MS, OUTPUT_KIB and ARGC are positive,
// MEMORY_MIB 0 means no memory limit. For each request it runs ARG0 (execv, no PATH search, the
// clean environment: a fixed PATH, HOME=DIR, LC_ALL=C.UTF-8) with the ARGC fields ARG0... as argv,
// stdin from STDIN, stdout and stderr to STDOUT and STDERR (created or truncated, 0644), in DIR, in
// a session of its own, and writes one line (flushed when no request is waiting, and after any run
// that did not exit 0):
//   HOW CODE CPU_MS WALL_MS MEMORY_KIB
// CPU_MS is the CPU time (user+sys) of every process of the run: its cgroup's count where there is
// one, else the sum of what wait4 gives for each as it is reaped; WALL_MS is the elapsed time,
// until the last of them is reaped; MEMORY_KIB the run's peak memory, its cgroup's peak (less what
// the cgroup held at the start, pages of an earlier run's files) or, above that, the largest
// ru_maxrss of its processes. HOW is the first of these that holds:
//   time    CODE 0: the run used more than CPU_MS of CPU time
//   wall    CODE 0: stopped at the wall-clock bound WALL_MS, which does not count the run's
//           wait on a run queue: with namespaces its init's, until it has started the program,
//           and the longest of a task of the run's program, any thread of it or of the processes
//           that it started (/proc/PID/task/TID/schedstat; on a kernel without it, all the
//           elapsed time counts), while it runs
//   memory  CODE 0: stopped by the memory limit of the run's cgroup (an OOM kill in it)
//   output  CODE 0: STDOUT, STDERR or a regular file at the top of DIR, whatever wrote it, has
//           OUTPUT_KIB KiB or more, or the run's files in total (DIR's, in its folders too, and
//           its private /tmp's) have reached filesFactor times that
//   signal  CODE is the signal that ended ARG0's process
//   exit    CODE is its exit status
// The run ends when ARG0's process ends or a limit stops it. Then every process that it started
// is killed and reaped before the line is written, those that left its process group or session
// too: the runner is the reaper of its runs' orphans, and kills through the cgroup.
// Containment, each part where the machine allows it (root, or a delegated cgroup v2):
// - cgroup: v2 where its hierarchy has the memory and pids controllers, else the v1 memory, cpuacct
//   and pids hierarchies (a cgroup under the runner's own, reset for each run). In v2 the runner
//   makes a cgroup of its own, vorna-runner-PID, which holds the run's cgroup, in the lowest
//   cgroup from its own up that it may write and that hands memory and pids on. Without one, it
//   makes one hand them on: the top of the hierarchy if it may write that (root), else the cgroup
//   delegated to it (by systemd, up to its unit), once the processes there, the runner's too, are
//   in a leaf beside (planCgroups). The runners change that under a lock of the cgroup, and the
//   last to leave takes it back. MEMORY_MIB bounds all the run's processes together, with no
//   swap; pids.max is 128; RLIMIT_STACK is MEMORY_MIB, and there is no RLIMIT_AS.
// - without a cgroup: RLIMIT_AS of MEMORY_MIB per process, RLIMIT_STACK of an eighth of it, so that
//   a few threads fit, and RLIMIT_NPROC of the count of tasks of the runner's real user (taken
//   again for each run; in the runner's own user namespace, those of the namespace) plus 128; the
//   kernel enforces RLIMIT_NPROC neither for root nor
//   for a process with CAP_SYS_RESOURCE or CAP_SYS_ADMIN, so a run of root has no bound on its
//   processes then.
// - namespaces: a runner that is not root first makes a user namespace of its own, in which its
//   runs run as its user; a runner of root runs them as nobody. The runner and its runs are in a
//   network namespace with no network (the one that the runner was started in, when that has
//   none and Landlock 6 scopes each run so that it reaches no abstract Unix socket made outside
//   it; else one of its own); each run in PID, IPC and UTS namespaces of its own, whose init is
//   the runner's child (ARG0 is its second process, so that it keeps the signals it raises), and
//   in a root of its own: the read-only system folders of view.cpp's table, ARG0's interpreter's
//   prefix where it has one, the argv's files read-only, DIR as the one writable folder, a /tmp
//   of the files' bound, a /dev of null, zero, random and urandom, and the PID namespace's /proc
//   with /proc/sys read-only. ARG0 starts with no capability. The files STDIN, STDOUT and STDERR
//   are opened before, outside that root. Where / is no mount point (a chroot), the view starts
//   from a bind of it. Needs Linux 5.8 (open_tree, the mount ID of statx).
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
//
// What follows is the runner's table of contents: a section for each of its files.
#ifndef VORNA_RUNNER_H
#define VORNA_RUNNER_H

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "protocol.h"

// main.cpp: the command line, the loop of requests and each run from its start to its line.

// Kills what is left of the run in progress and exits 1 with what failed and errno's message.
[[noreturn]] void die(const char* what);

// parse.cpp: the files of /proc and of the cgroups as the runner reads them, pure functions of
// their text.

// A mount of the runner's view, from /proc/self/mountinfo.
struct Mount {
  std::string root, point, options, type, superOptions;
  long id;
};
// The path in a field of mountinfo, which writes a space, tab, line end or backslash as \ and
// three octal digits.
std::string unescape(const std::string& field);
// The mounts of mountinfo's lines, but the lines that are not those of a mount.
std::vector<Mount> parseMountinfo(const std::string& text);
// True when the list of words, separated by spaces, commas or line ends, holds word.
bool hasWord(const std::string& list, const std::string& word);
// The number that a file of one number holds; -1 when it is empty.
long long numberOf(const std::string& text);
// The number that follows "KEY " at the start of one of its lines; -1 without it.
long long valueOf(const std::string& text, const std::string& key);
// The positive numbers at the start of the list, separated by white space: the pids of a
// children or cgroup.procs file.
std::vector<pid_t> pidsOf(const std::string& list);
// The clock ticks of CPU time of a process and the children it reaped, from /proc/PID/stat; 0 when
// the text is not such a line.
long long cpuTicksOf(const std::string& stat);
// The run-queue wait in ns from /proc/PID/schedstat; 0 without it.
long long runQueueNsOf(const std::string& schedstat);
// The cgroup path of each controller in /proc/PID/cgroup; that of the v2 hierarchy as "v2".
std::map<std::string, std::string> cgroupPathsOf(const std::string& text);
// The folder of the cgroup path in the hierarchy mounted as m, or "" where m does not hold it.
std::string folderOf(const Mount& m, const std::string& path);

// The cgroup in which the runners that enable memory and pids in a cgroup v2 put the processes that
// it held, named after what they enabled (vorna-leaf-memory-pids); the last runner to leave takes
// both back.
inline constexpr char leafPrefix[] = "vorna-leaf-";
// What the runner sees of a cgroup v2 folder, for planCgroups.
struct CgroupFolder {
  std::string controllers,
      subtreeControl;     // the text of cgroup.controllers, cgroup.subtree_control
  bool topmost = false;   // the hierarchy's root (it has no cgroup.type), where processes may stay
  bool writable = false;  // the runner may make cgroups in it and write its cgroup.procs and
                          // cgroup.subtree_control
};
// Where the runner's cgroups go, and what it changes first.
struct CgroupPlan {
  int version = 0;  // 0: no cgroup, for the reason why
  std::string why;
  // v1: the runner's cgroup in memory, cpuacct and pids; v2: the one cgroup in which the runner
  // makes its own, vorna-runner-PID, which holds the run's cgroup. The runner stays where it is, or
  // in the leaf with the other processes of the base, and each run's first process joins the run's
  // cgroup from there.
  std::vector<std::string> bases;
  // v2: what the base's cgroup.subtree_control gets ("" when it hands memory and pids on), once its
  // processes are in the leaf (moveProcesses; not from the hierarchy's root, which may keep them).
  std::string enable, leaf;
  bool moveProcesses = false;
};
// The cgroup v2 folders that planCgroups reads, from the one given to the runner (its own, or the
// one above the leaf that it is in) up to the top of its mount; none without cgroup v2.
std::vector<std::string> cgroupChain(const std::string& self, const std::string& mountinfo);
// The plan of the runner's cgroups from the text of /proc/self/cgroup and /proc/self/mountinfo and
// the folders of cgroupChain. v2 where its top gives memory and pids: in the lowest cgroup of the
// chain that the runner may write and that hands them on; else in the top if the runner may write
// it, or else in the lowest cgroup delegated to it that is given them, which it makes hand them on.
// Else v1, where each of memory, cpuacct and pids has a hierarchy.
CgroupPlan planCgroups(const std::string& self, const std::string& mountinfo,
                       const std::map<std::string, CgroupFolder>& folders);

// files.cpp: reading and writing whole files, the processes of /proc, the clock.

long long nowNs();
// Fills text with the whole file; false when it cannot be read, as when its process is gone.
bool readFile(const std::string& path, std::string& text);
bool writeFile(const std::string& path, const std::string& text);
// The number that the file holds, or that follows "KEY " on one of its lines; -1 without it.
long long numberIn(const std::string& path, const char* key = nullptr);
// "WHAT: " and errno's message.
std::string reason(const std::string& what);
std::vector<Mount> mounts(const std::string& file = "/proc/self/mountinfo");
// Appends to found the children of every thread of the process pid that are not in seen yet.
void childrenOf(pid_t pid, std::vector<pid_t>& found, std::set<pid_t>& seen);

// cgroups.cpp: the runner's cgroups (v2, else v1) and the run's, made, entered, read and removed.

// Sets up the runner's cgroups, v2 where its hierarchy has the controllers, else v1; returns
// why there are none, or "".
std::string setUpCgroups();
// 0 without cgroups, else the version in use.
int cgroupVersion();
// Makes the run's cgroups (v1: resets them) with the memory limit (0: none), no swap, and the
// bound on its tasks.
void makeRunCgroup(long long memoryMib);
// In the run's first process: moves it into the run's cgroups.
void enterRunCgroup();
// The CPU time in µs of every process that has been in the run's cgroup.
long long cgroupCpuUs();
// Kills every process in the run's cgroup.
void killCgroup();
// What the run's cgroup counted, read once its processes are gone, after which v2 removes it.
struct CgroupUsage {
  long long cpuUs, memoryKib;  // memoryKib -1 when the cgroup has no peak
  bool oom;
};
CgroupUsage finishRunCgroup();
// At the end: the runner's cgroups go.
void removeCgroups();

// view.cpp: the runs' namespaces: no network, the mounts of their view, the Landlock scope.

// Sets up the namespaces of the runs: no network for the runner and its runs, and the view in
// which the paths hidden are empty; returns why there are none, or "".
std::string setUpNamespaces();
// True when the runs have namespaces.
bool haveView();
// In the run's init: enters the view, takes away the root of the last run, makes the run's root
// (the system's folders, the program's files, DIR, /tmp, /dev and the PID namespace's /proc) and
// chroots into it.
void enterView(const RunRequest& request);
// True where the runner made a user namespace, in which its runs run as its own user.
bool ownUserNamespace();
// The user that the runs run as: nobody for a runner of root with namespaces, else the runner's.
uid_t runUser();
// In the run's program, before execv: a run of root becomes nobody.
void becomeRunUser();
// In the run's program, before execv: the Landlock scope of the runs, where there is one.
void scopeRun();

// child.cpp: the run's first process, from the fork to execv.

// The processes or threads that a run may start: in its cgroup, or beyond what its user has.
const rlim_t taskMargin = 128;

// Notes the signals that the runner was started with ignored, which the runs get back, and
// SIGPIPE; before the runner ignores SIGPIPE itself.
void noteIgnoredSignals();
// The bound on the run's tasks without a cgroup: in the runner's own user namespace, its own and
// its run's init's plus the margin; else the tasks of the run's user, counted at most once a
// second, plus the margin; 0 for root, for whom the kernel enforces none.
rlim_t taskLimit();
// The child: makes the run's process (with namespaces, the init of its PID namespace, which writes
// a ProgramEnd to statusPipe) and runs argv, ARG0's null-terminated argv.
[[noreturn]] void start(const RunRequest& request, std::vector<char*>& argv, rlim_t tasks,
                        pid_t runner, int statusPipe);
// In the child, before execv: exits 127 with "runner: cannot WHAT NAME: " and errno's message.
[[noreturn]] void cannot(const char* what, const char* name);

// watch.cpp: the run's CPU time, its wall-clock bound, its output, the kill and the reaping.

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
  // The run's run-queue wait that the bound does not count, as last read while its program ran.
  long long queuedNs = 0;
  // The most that its /tmp was seen to hold, and once its files in total reached their bound.
  long long tmpBytes = 0;
  bool filesFull = false;
};
// What a run's init writes to the status pipe when the program ends: its wait status, and what the
// run's /tmp holds then.
struct ProgramEnd {
  int status;
  long long tmpBytes;
};
// Reads what the watch needs to know of the machine, once.
void setUpWatch();
// Waits until the run's first process exits or a limit stops the run; true when that was the
// wall-clock bound. A stop signal of stops, which waited holds with SIGCHLD, kills the run and
// ends the runner.
bool watch(Run& run, const RunRequest& request, long long begin, const sigset_t& waited,
           const sigset_t& stops);
// The run's files in total, in DIR and its private /tmp, may hold this many times OUTPUT_KIB.
const long long filesFactor = 4;
// The bound in bytes on the run's files in total.
long long filesBound(const RunRequest& request);
// True once the files in DIR (in its folders too; nested deeper than 32, past the bound) and in
// the run's /tmp, while it runs, have reached the bound together; notes it in the run.
bool filesFull(Run& run, const RunRequest& request);
// Kills every process of the run and reaps them all, the run's first one included.
void killAll(Run& run);
// True when the file STDOUT or STDERR, or a regular file at the top of DIR, has reached the
// output limit of bytes.
bool outputFull(const RunRequest& request, off_t bytes);

#endif
