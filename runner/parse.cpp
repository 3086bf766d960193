// The files of /proc and of the cgroups as the runner reads them: functions of their text only.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runner.h"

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

std::vector<Mount> parseMountinfo(const std::string& text) {
  std::vector<Mount> found;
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
    // The optional fields end at "-", which the type, the source and the super options follow.
    size_t dash = std::find(words.begin(), words.end(), "-") - words.begin();
    if (words.size() < 6 || dash + 3 >= words.size()) continue;
    found.push_back({unescape(words[3]), unescape(words[4]), words[5], words[dash + 1],
                     words[dash + 3], atol(words[0].c_str())});
  }
  return found;
}

bool hasWord(const std::string& list, const std::string& word) {
  std::string spaced = " " + list + " ";
  for (char& c : spaced) {
    if (c == ',' || c == '\n') c = ' ';
  }
  return spaced.find(" " + word + " ") != std::string::npos;
}

long long numberOf(const std::string& text) { return text.empty() ? -1 : atoll(text.c_str()); }

long long valueOf(const std::string& text, const std::string& key) {
  std::string lines = "\n" + text, wanted = "\n" + key + " ";
  size_t at = lines.find(wanted);
  return at == std::string::npos ? -1 : atoll(lines.c_str() + at + wanted.size());
}

std::vector<pid_t> pidsOf(const std::string& list) {
  std::vector<pid_t> pids;
  const char* at = list.c_str();
  char* end;
  for (long pid; (pid = strtol(at, &end, 10)) > 0; at = end) pids.push_back(pid);
  return pids;
}

long long cpuTicksOf(const std::string& stat) {
  // The command's name, in parentheses, may hold anything; the numbers follow the last ')'.
  size_t name = stat.rfind(')');
  long long user, system, childrenUser, childrenSystem;
  if (name == std::string::npos ||
      sscanf(stat.c_str() + name + 1,
             " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lld %lld %lld %lld", &user, &system,
             &childrenUser, &childrenSystem) != 4) {
    return 0;
  }
  return user + system + childrenUser + childrenSystem;
}

long long runQueueNsOf(const std::string& schedstat) {
  long long waited = 0;
  sscanf(schedstat.c_str(), "%*u %lld", &waited);
  return waited;
}

std::map<std::string, std::string> cgroupPathsOf(const std::string& text) {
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
  return paths;
}

std::string folderOf(const Mount& m, const std::string& path) {
  if (m.root == "/") return m.point + (path == "/" ? "" : path);
  if (path != m.root && path.compare(0, m.root.size() + 1, m.root + "/") != 0) return "";
  return m.point + path.substr(m.root.size());
}
