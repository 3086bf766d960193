// Whole files read and written, the processes of /proc, the clock.
#include <dirent.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runner.h"

// Wraps the system calls behind the runner's clock and its reading of /proc and other small files,
// and hands what it reads to the parsers as text. Failure to open or read comes back as a value,
// such as false, -1 or an empty list, so the caller decides what it means.
long long nowNs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000000000LL + t.tv_nsec;
}

bool readFile(const std::string& path, std::string& text) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text.clear();
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, got);
  close(fd);
  // 0 is the end of the file, -1 a failed read, after which text may hold a part.
  return got == 0;
}

// The file must exist already, and its old content is not truncated. The text goes in one write,
// and a short one counts as failure.
bool writeFile(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  return close(fd) == 0 && written;
}

// -1 stands for an unreadable file, an empty one and a missing key alike.
long long numberIn(const std::string& path, const char* key) {
  std::string text;
  if (!readFile(path, text)) return -1;
  return key == nullptr ? numberOf(text) : valueOf(text, key);
}

std::string reason(const std::string& what) { return what + ": " + strerror(errno); }

std::vector<Mount> mounts(const std::string& file) {
  std::string text;
  if (!readFile(file, text)) return {};
  return parseMountinfo(text);
}

// The kernel lists children per thread, so each thread's list is read. The caller's seen set keeps
// a pid from being found twice, across calls too.
void childrenOf(pid_t pid, std::vector<pid_t>& found, std::set<pid_t>& seen) {
  std::string task = "/proc/" + std::to_string(pid) + "/task";
  DIR* threads = opendir(task.c_str());
  if (threads == nullptr) return;
  std::string list;
  while (dirent* thread = readdir(threads)) {
    if (thread->d_name[0] == '.' || !readFile(task + "/" + thread->d_name + "/children", list)) {
      continue;
    }
    for (pid_t child : pidsOf(list)) {
      if (seen.insert(child).second) found.push_back(child);
    }
  }
  closedir(threads);
}
