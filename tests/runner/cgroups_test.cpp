// Where the runner's cgroups go on each kind of machine: planCgroups on the text of
// /proc/self/cgroup, mountinfo and the cgroup files as those machines have them.
#include <gtest/gtest.h>

#include "runner.h"

namespace {

// The paths below are built from this one. Constants of one file are initialised in the order they
// are written, so it has to stay above them.
const std::string top = "/sys/fs/cgroup";
// The cgroup v2 hierarchy alone, as on every current Debian, Ubuntu and Fedora.
const std::string unified =
    "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";
// This kind of machine: the controllers in v1, an empty v2 beside them.
const std::string v1Mounts =
    "36 27 0:32 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "37 36 0:33 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "38 36 0:34 / /sys/fs/cgroup/cpuacct rw,relatime - cgroup cgroup rw,cpuacct\n"
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "44 36 0:40 / /sys/fs/cgroup/pids rw,relatime - cgroup cgroup rw,pids\n"
    "45 36 0:41 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,name=systemd\n";
// Appended to v1Mounts, it gives the mountinfo of a machine with both versions. Its mount point is
// a folder beside the v1 hierarchies, so v2 paths there begin with /sys/fs/cgroup/unified.
const std::string hybridV2 =
    "46 36 0:42 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// Both lists hold memory and pids, the two controllers that the v2 plans ask for, and end in a
// line end as the kernel's files do.
const std::string all = "cpuset cpu io memory hugetlb pids rdma misc\n";
const std::string some = "cpu memory pids\n";
// A folder: cgroup.controllers, cgroup.subtree_control, the hierarchy's root, writable.
// The root, as root sees it, and as a user does.
CgroupFolder root(const std::string& handed) { return {all, handed, true, true}; }
CgroupFolder rootOfUser(const std::string& handed) { return {all, handed, true, false}; }
// given is what the cgroup has from its parent, handed what it passes on to its children. A cgroup
// can have memory and pids and still hand on neither, and many cases below turn on that
// difference.
CgroupFolder writable(const std::string& given, const std::string& handed) {
  return {given, handed, false, true};
}
// Differs from writable only in the last value, so a pair of cases can show what the right to
// write alone changes.
CgroupFolder locked(const std::string& given, const std::string& handed) {
  return {given, handed, false, false};
}

const std::string user = top + "/user.slice/user-1000.slice";
const std::string manager = user + "/user@1000.service";
// In the cases that use it, the slice above is writable too and hands on memory and pids, yet the
// plan stays in the scope.
const std::string scope = manager + "/app.slice/run-r1.scope";
const std::string session = top + "/user.slice/user-0.slice/session-1.scope";
const std::string jury = top + "/jury";

// The plan in a line: "v1 in BASES", "v2 in BASE" and what changes there, or "none: WHY".
std::string lineOf(const CgroupPlan& plan) {
  // Version 0 stands for no plan, and why then holds the reason, which the cases compare word for
  // word.
  if (plan.version == 0) return "none: " + plan.why;
  std::string line = "v" + std::to_string(plan.version) + " in";
  // The order of the bases is part of the comparison: for v1 it is memory, cpuacct, pids.
  for (const std::string& base : plan.bases) line += " " + base;
  // An empty enable means that the base already hands on what is needed, so nothing changes there
  // and no leaf is named. Otherwise moveProcesses chooses the wording: "processes into" a leaf
  // that takes them, or "marked by" a leaf while they stay where they are.
  if (!plan.enable.empty()) {
    line += ", " + plan.enable + (plan.moveProcesses ? ", processes into " : ", marked by ") +
            plan.leaf;
  }
  return line;
}

// One row of the table: what the runner would read on such a machine, and the plan expected from
// it.
struct Machine {
  const char* name;
  // self is the text of /proc/self/cgroup, a line for each hierarchy as number:controllers:path,
  // where v2 has the number 0 and no controllers.
  std::string self, mountinfo;
  // Keyed by the full path of the folder. A cgroup that is left out stands for one whose files
  // could not be read.
  std::map<std::string, CgroupFolder> folders;
  // Written as lineOf gives it, so a change to that wording changes every row.
  std::string plan;
};

TEST(CgroupPlan, EachKindOfMachine) {
  // The kernel lets a v2 cgroup other than the hierarchy's root hand on memory only when it holds
  // no processes itself. So at the real root the processes stay, while in a container, whose top
  // is called / but is not that root, they move into a leaf. Only what is not yet handed on is
  // enabled: with "cpu pids" the plan is +memory and the leaf is vorna-leaf-memory. After a move
  // the runner finds itself in the leaf, and the plan must then be the cgroup above, with nothing
  // to change.
  const Machine machines[] = {
      {"v1 with an empty v2 beside, as this machine",
       "9:name=systemd:/\n8:pids:/\n4:memory:/process_api/8c46\n2:cpuacct:/\n1:cpu:/\n0::/\n",
       v1Mounts + hybridV2,
       {{top + "/unified", {"hugetlb\n", "", true, true}}},
       "v1 in /sys/fs/cgroup/memory/process_api/8c46 /sys/fs/cgroup/cpuacct /sys/fs/cgroup/pids"},
      {"hybrid as systemd mounts it: v2 with no controllers at all",
       "5:pids:/user.slice/user-0.slice/session-1.scope\n"
       "4:memory:/user.slice/user-0.slice/session-1.scope\n2:cpuacct:/user.slice\n"
       "1:name=systemd:/user.slice/user-0.slice/session-1.scope\n"
       "0::/user.slice/user-0.slice/session-1.scope\n",
       v1Mounts + hybridV2,
       {},
       "v1 in /sys/fs/cgroup/memory/user.slice/user-0.slice/session-1.scope "
       "/sys/fs/cgroup/cpuacct/user.slice "
       "/sys/fs/cgroup/pids/user.slice/user-0.slice/session-1.scope"},
      {"v1 without a pids hierarchy",
       "4:memory:/\n2:cpuacct:/\n",
       "38 36 0:34 / /sys/fs/cgroup/cpuacct rw - cgroup cgroup rw,cpuacct\n"
       "40 36 0:36 / /sys/fs/cgroup/memory rw - cgroup cgroup rw,memory\n",
       {},
       "none: no cgroup v1 hierarchy of pids"},
      {"v2 without memory and pids, nor v1",
       "0::/init.scope\n",
       unified,
       {{top, {"cpu io\n", "cpu\n", true, true}}},
       "none: no cgroup v1 hierarchy of memory, and cgroup v2 has no memory and pids "
       "(/sys/fs/cgroup/cgroup.controllers: cpu io)"},
      {"v2 as root, the controllers handed down by systemd: in the lowest that hands them on",
       "0::/user.slice/user-0.slice/session-1.scope\n",
       unified,
       {{top, root("cpu io memory pids\n")},
        {top + "/user.slice", writable(some, some)},
        {top + "/user.slice/user-0.slice", writable(some, "memory pids\n")},
        {session, writable("memory pids\n", "")}},
       "v2 in /sys/fs/cgroup/user.slice/user-0.slice"},
      {"v2 as root, no controllers handed down: the root hands them on, its processes stay",
       "0::/user.slice/user-0.slice/session-1.scope\n",
       unified,
       {{top, root("")},
        {top + "/user.slice", writable("", "")},
        {top + "/user.slice/user-0.slice", writable("", "")},
        {session, writable("", "")}},
       "v2 in /sys/fs/cgroup, +memory +pids, marked by /sys/fs/cgroup/vorna-leaf-memory-pids"},
      {"v2 as root at the root, which hands pids on but not memory: only memory is enabled",
       "0::/\n",
       unified,
       {{top, root("cpu pids\n")}},
       "v2 in /sys/fs/cgroup, +memory, marked by /sys/fs/cgroup/vorna-leaf-memory"},
      {"v2 as root in a container's cgroup namespace: its top holds all its processes",
       "0::/\n",
       unified,
       {{top, writable(all, "")}},
       "v2 in /sys/fs/cgroup, +memory +pids, processes into /sys/fs/cgroup/vorna-leaf-memory-pids"},
      {"the same, started after another runner there moved the processes",
       "0::/vorna-leaf-memory-pids\n",
       unified,
       {{top, writable(all, "memory pids\n")}},
       "v2 in /sys/fs/cgroup"},
      {"v2 as root with the cgroups mounted read-only",
       "0::/\n",
       "30 23 0:26 / /sys/fs/cgroup ro,nosuid - cgroup2 cgroup2 rw\n",
       {{top, locked(all, "")}},
       "none: cgroup v2: the runner may not write its cgroup /sys/fs/cgroup (start it in a "
       "delegated cgroup)"},
      {"delegated by systemd-run --user --scope: the scope, not its manager's slice above",
       "0::/user.slice/user-1000.slice/user@1000.service/app.slice/run-r1.scope\n",
       unified,
       {{top, rootOfUser(all)},
        {top + "/user.slice", locked(some, some)},
        {user, locked(some, some)},
        {manager, writable(some, some)},
        {manager + "/app.slice", writable(some, some)},
        {scope, writable(some, "")}},
       "v2 in " + scope + ", +memory +pids, processes into " + scope + "/vorna-leaf-memory-pids"},
      {"the same, started after another runner there moved the processes",
       "0::/user.slice/user-1000.slice/user@1000.service/app.slice/run-r1.scope/"
       "vorna-leaf-memory-pids\n",
       unified,
       {{top, rootOfUser(all)},
        {manager + "/app.slice", writable(some, some)},
        {scope, writable(some, "memory pids\n")}},
       "v2 in " + scope},
      {"delegated by hand, the shell in the delegated cgroup itself",
       "0::/jury\n",
       unified,
       {{top, rootOfUser(all)}, {jury, writable(some, "")}},
       "v2 in /sys/fs/cgroup/jury, +memory +pids, processes into "
       "/sys/fs/cgroup/jury/vorna-leaf-memory-pids"},
      {"delegated by hand, the shell in a child that the controllers reach: nothing moves",
       "0::/jury/shell\n",
       unified,
       {{top, rootOfUser(all)},
        {jury, writable(some, some)},
        {jury + "/shell", writable(some, "")}},
       "v2 in /sys/fs/cgroup/jury"},
      {"the same, the child made for the user by root",
       "0::/jury/shell\n",
       unified,
       {{top, rootOfUser(all)}, {jury, writable(some, some)}, {jury + "/shell", locked(some, "")}},
       "v2 in /sys/fs/cgroup/jury"},
      {"delegated by hand, nothing handed to the shell's child: the delegated one hands them on",
       "0::/jury/shell\n",
       unified,
       {{top, rootOfUser(all)}, {jury, writable(some, "")}, {jury + "/shell", writable("", "")}},
       "v2 in /sys/fs/cgroup/jury, +memory +pids, processes into "
       "/sys/fs/cgroup/jury/vorna-leaf-memory-pids"},
      {"delegated, but not given memory and pids",
       "0::/jury\n",
       unified,
       {{top, rootOfUser(all)}, {jury, writable("cpu io\n", "")}},
       "none: cgroup v2: /sys/fs/cgroup/jury, the cgroup delegated to the runner, is not given "
       "memory and pids (its cgroup.controllers: cpu io)"},
      {"a normal user without a delegated cgroup",
       "0::/user.slice/user-1000.slice/session-2.scope\n",
       unified,
       {{top, rootOfUser(all)},
        {top + "/user.slice", locked(all, all)},
        {user, locked(all, all)},
        {user + "/session-2.scope", locked(all, "")}},
       "none: cgroup v2: the runner may not write its cgroup "
       "/sys/fs/cgroup/user.slice/user-1000.slice/session-2.scope (start it in a delegated "
       "cgroup)"},
      {"a mount of a part of the hierarchy that the runner's cgroup is not in",
       "4:memory:/\n0::/elsewhere\n",
       "30 23 0:26 /jobs /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
       {},
       "none: no cgroup v1 hierarchy of memory"},
      {"files that could not be read: nothing is given",
       "0::/a\n",
       unified,
       {},
       "none: no cgroup v1 hierarchy of memory, and cgroup v2 has no memory and pids "
       "(/sys/fs/cgroup/cgroup.controllers: )"},
  };
  for (const Machine& m : machines) {
    // EXPECT goes on after a wrong row, so one run shows all the kinds of machine that a change
    // affects.
    EXPECT_EQ(lineOf(planCgroups(m.self, m.mountinfo, m.folders)), m.plan) << m.name;
  }
}

// The chain is the list of cgroups that a plan may look at, so one that is too long or too short
// would have the wrong folders read.
TEST(CgroupPlan, TheChainFromTheGivenCgroupToItsMount) {
  // In a mount of a part, the part's root is taken off the path: /jobs/a in a mount of /jobs at
  // /mnt/cg leaves /a, hence /mnt/cg/a and then /mnt/cg. /other is not below /jobs and gives an
  // empty chain. The leaf's name is dropped only as the last part of the path.
  struct Row {
    std::string self, mountinfo;
    // The runner's cgroup comes first and the mount point last, and the comparison checks this
    // order too.
    std::vector<std::string> chain;
  } rows[] = {
      {"0::/a/b\n", unified, {top + "/a/b", top + "/a", top}},
      {"0::/\n", unified, {top}},
      // In a runners' leaf, the runner was given the cgroup above it.
      {"0::/a/vorna-leaf-memory-pids\n", unified, {top + "/a", top}},
      {"0::/vorna-leaf-pids\n", unified, {top}},
      // A leaf of that name above the runner's cgroup is only a cgroup.
      {"0::/vorna-leaf-pids/a\n",
       unified,
       {top + "/vorna-leaf-pids/a", top + "/vorna-leaf-pids", top}},
      // A mount of a part of the hierarchy: the chain ends at its top.
      {"0::/jobs/a\n",
       "30 23 0:26 /jobs /mnt/cg rw - cgroup2 cgroup2 rw\n",
       {"/mnt/cg/a", "/mnt/cg"}},
      {"0::/other\n", "30 23 0:26 /jobs /mnt/cg rw - cgroup2 cgroup2 rw\n", {}},
      // No v2 line, or no v2 mount.
      {"4:memory:/\n", unified, {}},
      {"0::/a\n", v1Mounts, {}},
      {"", "", {}},
  };
  for (const Row& row : rows) {
    // The rows have no names, so a failure prints the two texts that it came from.
    EXPECT_EQ(cgroupChain(row.self, row.mountinfo), row.chain) << row.self << row.mountinfo;
  }
}

}  // namespace
