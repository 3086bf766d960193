// The runner's readers of /proc and cgroup files, on their text as the kernel writes it.
#include <gtest/gtest.h>

#include "runner.h"

namespace {

// The number of optional fields varies, so the fields after them can be found only from the lone
// dash: type, source and super options follow it. The source, such as /dev/root, is in the line
// but is not compared.
TEST(Mountinfo, FieldsOfEachLine) {
  struct Row {
    const char* line;
    long id;
    const char *root, *point, *options, *type, *superOptions;
  } rows[] = {
      {"36 35 98:0 /mnt1 /mnt2 rw,noatime master:1 - ext3 /dev/root rw,errors=continue", 36,
       "/mnt1", "/mnt2", "rw,noatime", "ext3", "rw,errors=continue"},
      // No optional field, and several.
      {"22 1 0:21 / /proc rw,nosuid - proc proc rw", 22, "/", "/proc", "rw,nosuid", "proc", "rw"},
      {"40 22 0:35 / /sys/fs/cgroup/memory ro shared:9 master:3 unbindable - cgroup cgroup "
       "rw,memory",
       40, "/", "/sys/fs/cgroup/memory", "ro", "cgroup", "rw,memory"},
      // A space, a tab, a line end and a backslash in the paths.
      {"50 1 8:1 /a\\040b /c\\011d\\012e\\134f rw - ext4 /dev/sda1 rw", 50, "/a b", "/c\td\ne\\f",
       "rw", "ext4", "rw"},
      // A word that is a dash among the optional fields' neighbours is not one of them.
      {"51 1 8:1 /x\\055 /- rw - tmpfs none rw,size=4k", 51, "/x-", "/-", "rw", "tmpfs",
       "rw,size=4k"},
  };
  for (const Row& row : rows) {
    std::vector<Mount> found = parseMountinfo(std::string(row.line) + "\n");
    // ASSERT, because found[0] below must not be read from an empty list.
    ASSERT_EQ(found.size(), 1u) << row.line;
    const Mount& m = found[0];
    EXPECT_EQ(m.id, row.id) << row.line;
    EXPECT_EQ(m.root, row.root) << row.line;
    EXPECT_EQ(m.point, row.point) << row.line;
    EXPECT_EQ(m.options, row.options) << row.line;
    EXPECT_EQ(m.type, row.type) << row.line;
    EXPECT_EQ(m.superOptions, row.superOptions) << row.line;
  }
}

// A line that is cut short is dropped by itself, and the lines after it still count: of the six
// here the first and the last remain.
TEST(Mountinfo, LinesThatAreNoMountAreLeftOut) {
  std::string text =
      "1 0 0:1 / / rw - rootfs rootfs rw\n"
      "\n"
      "2 1 0:2 / /a rw\n"                 // no separator
      "3 1 0:3 / /b rw - tmpfs tmpfs\n"   // no super options after it
      "4 1 0:4 /\n"                       // cut short
      "5 1 0:5 / /c ro - tmpfs none ro";  // the last line, without its end
  std::vector<Mount> found = parseMountinfo(text);
  // The points alone tell the two apart, but they are read by index, so the count has to be right
  // first.
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].point, "/");
  EXPECT_EQ(found[1].point, "/c");
  EXPECT_TRUE(parseMountinfo("").empty());
}

TEST(Unescape, OctalEscapesOnly) {
  // The digits are octal: 040 is 32, a space, 011 is 9, a tab, and 134 is 64 + 24 + 4 = 92, a
  // backslash. A backslash without three digits after it stays as it is. Each backslash is doubled
  // here only for C++.
  const std::pair<const char*, const char*> rows[] = {
      {"/plain", "/plain"},   {"\\040", " "}, {"a\\040b\\040", "a b "}, {"\\134\\134", "\\\\"},
      {"end\\04", "end\\04"}, {"\\", "\\"},   {"tab\\011", "tab\t"},    {"", ""},
  };
  for (const auto& row : rows) EXPECT_EQ(unescape(row.first), row.second) << row.first;
}

TEST(ProcStat, CpuTicksOfTheProcessAndItsReapedChildren) {
  // The sum is of user and system time, first the process's own and then its reaped children's: 7
  // + 3 + 20 + 10 = 40. All four must be there: the line that ends after 5 5 gives 0, not 10.
  const std::pair<const char*, long long> rows[] = {
      {"42 (sh) S 1 42 42 0 -1 4194560 100 200 0 0 7 3 20 10 20 0 1 0 100 2000000 100", 40},
      // A name may hold spaces and parentheses: the numbers follow the last ')'.
      {"43 (a) b) (c) R 1 43 43 0 -1 0 0 0 0 0 1 2 3 4 20 0 1 0", 10},
      {"44 (x) Z 1 44 44 0 -1 0 0 0 0 0 0 0 0 0", 0},
      // Cut short, or no stat line at all: nothing to count.
      {"45 (y) S 1 45 45 0 -1 0 0 0 0 0 5 5", 0},
      {"garbage", 0},
      {"", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(cpuTicksOf(row.first), row.second) << row.first;
}

TEST(ProcSchedstat, TheRunQueueWaitIsTheSecondField) {
  // The first field is the time spent running and the third a count of time slices. 123456789012
  // does not fit in 32 bits, so the value must stay a long long on the whole way.
  const std::pair<const char*, long long> rows[] = {
      {"1200000 3400000 17\n", 3400000},
      {"0 0 0\n", 0},
      {"987654321012 123456789012 9\n", 123456789012},
      {"5\n", 0},
      {"", 0},
  };
  for (const auto& row : rows) EXPECT_EQ(runQueueNsOf(row.first), row.second) << row.first;
}

TEST(ProcChildren, PidsUpToTheFirstThatIsNone) {
  EXPECT_EQ(pidsOf("12 345 6 "), (std::vector<pid_t>{12, 345, 6}));
  // Line ends separate pids as well as spaces do.
  EXPECT_EQ(pidsOf("7\n8\n"), (std::vector<pid_t>{7, 8}));
  EXPECT_EQ(pidsOf(""), std::vector<pid_t>{});
  // Reading stops at the x, so the 10 after it is not found.
  EXPECT_EQ(pidsOf("9 x 10"), std::vector<pid_t>{9});
}

TEST(CgroupFiles, KeyValueLines) {
  // The keys overlap on purpose: oom is the start of oom_kill, and kill is its end. Only a whole
  // key at the start of a line may match, so oom gives 2, oom_kill 1 and kill nothing.
  const char* events = "low 0\nhigh 0\nmax 12\noom 2\noom_kill 1\noom_group_kill 0\n";
  const char* oomControl = "oom_kill_disable 0\nunder_oom 0\noom_kill 3\n";
  const char* cpuStat = "usage_usec 250000\nuser_usec 200000\nsystem_usec 50000\n";
  struct Row {
    const char *text, *key;
    // -1 says that the key is not there, which differs from a count of 0, as low has.
    long long value;
  } rows[] = {
      {events, "oom_kill", 1},
      {events, "oom", 2},
      {events, "low", 0},
      {events, "kill", -1},
      {events, "oom_kill_disable", -1},
      {oomControl, "oom_kill", 3},
      {cpuStat, "usage_usec", 250000},
      {cpuStat, "system_usec", 50000},
      {"", "oom_kill", -1},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(valueOf(row.text, row.key), row.value) << row.key << " in " << row.text;
  }
}

TEST(CgroupFiles, FilesOfOneNumber) {
  EXPECT_EQ(numberOf("123456789\n"), 123456789);
  EXPECT_EQ(numberOf("0\n"), 0);
  // As with valueOf, -1 keeps an empty file apart from one that says 0.
  EXPECT_EQ(numberOf(""), -1);
}

TEST(CgroupFiles, ControllerAndOptionLists) {
  // Words end at a space, a comma or a line end, so one function reads both controller files and
  // mount options. Only whole words count: cpu is not found in a list that has just cpuacct, nor
  // memory in memory_recursiveprot.
  struct Row {
    const char *list, *word;
    bool has;
  } rows[] = {
      {"cpuset cpu io memory hugetlb pids rdma misc\n", "memory", true},
      {"cpuset cpu io memory hugetlb pids rdma misc\n", "misc", true},
      {"cpuset cpu io memory\n", "pids", false},
      {"memory pids\n", "pids", true},
      {"", "memory", false},
      {"rw,nosuid,nodev,noexec,relatime,cpu,cpuacct", "cpuacct", true},
      {"rw,nosuid,nodev,noexec,relatime,cpu,cpuacct", "cpu", true},
      {"rw,nosuid,nodev,noexec,relatime,cpuacct", "cpu", false},
      {"rw,memory_recursiveprot", "memory", false},
      {"rw,noatime", "atime", false},
  };
  for (const Row& row : rows) EXPECT_EQ(hasWord(row.list, row.word), row.has) << row.word;
}

TEST(CgroupFiles, PathsOfEachController) {
  // Controllers that share a hierarchy each get an entry of their own: 2:cpu,cpuacct:/a gives /a
  // for both. The v2 line names no controllers and is kept under the key v2.
  std::map<std::string, std::string> hybrid = cgroupPathsOf(
      "9:name=systemd:/\n8:pids:/jobs\n4:memory:/process_api/8c46\n2:cpu,cpuacct:/a\n0::/\n");
  EXPECT_EQ(hybrid, (std::map<std::string, std::string>{{"name=systemd", "/"},
                                                        {"pids", "/jobs"},
                                                        {"memory", "/process_api/8c46"},
                                                        {"cpu", "/a"},
                                                        {"cpuacct", "/a"},
                                                        {"v2", "/"}}));
  // Only the first two colons separate fields, so a colon in the path stays. The last line may
  // lack its line end.
  std::map<std::string, std::string> unified = cgroupPathsOf("0::/user.slice/a:b");
  EXPECT_EQ(unified, (std::map<std::string, std::string>{{"v2", "/user.slice/a:b"}}));
  EXPECT_TRUE(cgroupPathsOf("no colons here\n\n").empty());
}

TEST(CgroupFiles, FolderOfACgroupInItsMount) {
  // The values follow the order of Mount's members: root, point, options, type, super options and
  // id.
  Mount whole = {"/", "/sys/fs/cgroup", "rw", "cgroup2", "rw", 1};
  // Only /jobs/a and what is below it can be seen through this mount. /jobs/a/run becomes
  // /sys/fs/cgroup/run, while /jobs/ab shares the letters but not the folder and gives an empty
  // string, as do the cgroups above.
  Mount part = {"/jobs/a", "/sys/fs/cgroup", "rw", "cgroup2", "rw", 2};
  struct Row {
    // The rows point to the two mounts above, which must therefore outlive the loop.
    const Mount* mount;
    const char *path, *folder;
  } rows[] = {
      {&whole, "/", "/sys/fs/cgroup"},
      {&whole, "/user.slice/x", "/sys/fs/cgroup/user.slice/x"},
      {&part, "/jobs/a", "/sys/fs/cgroup"},
      {&part, "/jobs/a/run", "/sys/fs/cgroup/run"},
      {&part, "/jobs/ab", ""},
      {&part, "/jobs", ""},
      {&part, "/", ""},
  };
  for (const Row& row : rows) EXPECT_EQ(folderOf(*row.mount, row.path), row.folder) << row.path;
}

}  // namespace
