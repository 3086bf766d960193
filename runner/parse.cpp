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

namespace {

bool givesBoth(const std::string& list) { return hasWord(list, "memory") && hasWord(list, "pids"); }

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// A file's text without its line end, for a message.
std::string oneLine(const std::string& text) { return text.substr(0, text.find('\n')); }

// The folder above, or "" at the top of the file system.
std::string parentOf(const std::string& folder) {
  size_t slash = folder.rfind('/');
  return slash == std::string::npos || slash == 0 ? "" : folder.substr(0, slash);
}

// v2, whose top gives memory and pids: where the runner's cgroups go, as planCgroups says.
CgroupPlan planV2(const std::vector<std::string>& chain,
                  const std::map<std::string, CgroupFolder>& folders) {
  auto at = [&folders](const std::string& folder) {
    auto found = folders.find(folder);
    return found == folders.end() ? CgroupFolder{} : found->second;
  };
  // The cgroups that the runner may make its own in, lowest first. Where it may write the top, the
  // hierarchy in its view is its own (root, or a namespace of cgroups delegated to it): any that it
  // may write. Else those of the cgroup delegated to it: from the lowest that it may write (its
  // own may be one made for it) up to the first that it may not write, or to the first unit of
  // systemd (.scope, .service), whose parent is the manager's.
  bool ownsAll = at(chain.back()).writable;
  std::vector<std::string> mine;
  for (const std::string& folder : chain) {
    if (!at(folder).writable) {
      if (ownsAll || mine.empty()) continue;
      break;
    }
    mine.push_back(folder);
    if (!ownsAll && (endsWith(folder, ".scope") || endsWith(folder, ".service"))) break;
  }
  CgroupPlan plan;
  plan.version = 2;
  // The lowest that hands memory and pids on already: nothing else changes.
  for (const std::string& folder : mine) {
    if (givesBoth(at(folder).subtreeControl)) {
      plan.bases = {folder};
      return plan;
    }
  }
  // Else the top, or the lowest delegated one that is given them, hands them on from now.
  std::string base = ownsAll ? chain.back() : "";
  for (size_t i = 0; i < mine.size() && base.empty(); i++) {
    if (givesBoth(at(mine[i]).controllers)) base = mine[i];
  }
  if (base.empty()) {
    CgroupPlan none;
    none.why = mine.empty() ? "cgroup v2: the runner may not write its cgroup " + chain[0] +
                                  " (start it in a delegated cgroup)"
                            : "cgroup v2: " + mine.back() +
                                  ", the cgroup delegated to the runner, is not given memory "
                                  "and pids (its cgroup.controllers: " +
                                  oneLine(at(mine.back()).controllers) + ")";
    return none;
  }
  std::string names;
  for (const char* controller : {"memory", "pids"}) {
    if (hasWord(at(base).subtreeControl, controller)) continue;
    plan.enable += (plan.enable.empty() ? "+" : " +") + std::string(controller);
    names += (names.empty() ? "" : "-") + std::string(controller);
  }
  plan.bases = {base};
  plan.leaf = base + "/" + leafPrefix + names;
  plan.moveProcesses = !at(base).topmost;
  return plan;
}

}  // namespace

std::vector<std::string> cgroupChain(const std::string& self, const std::string& mountinfo) {
  std::map<std::string, std::string> paths = cgroupPathsOf(self);
  if (!paths.count("v2")) return {};
  for (const Mount& m : parseMountinfo(mountinfo)) {
    std::string own = m.type == "cgroup2" ? folderOf(m, paths["v2"]) : "";
    if (own.empty()) continue;
    // In the leaf where a runner put the processes of the cgroup that it was given, the runner was
    // given that one.
    std::string folder = own;
    if (own.size() > m.point.size() && own.rfind(std::string("/") + leafPrefix) == own.rfind('/')) {
      folder = parentOf(own);
    }
    std::vector<std::string> chain;
    for (; folder.size() > m.point.size(); folder = parentOf(folder)) chain.push_back(folder);
    chain.push_back(m.point);
    return chain;
  }
  return {};
}

CgroupPlan planCgroups(const std::string& self, const std::string& mountinfo,
                       const std::map<std::string, CgroupFolder>& folders) {
  std::vector<std::string> chain = cgroupChain(self, mountinfo);
  std::string v2;
  if (!chain.empty()) {
    auto top = folders.find(chain.back());
    std::string controllers = top == folders.end() ? "" : top->second.controllers;
    if (givesBoth(controllers)) return planV2(chain, folders);
    v2 = "cgroup v2 has no memory and pids (" + chain.back() +
         "/cgroup.controllers: " + oneLine(controllers) + ")";
  }
  CgroupPlan plan;
  std::map<std::string, std::string> paths = cgroupPathsOf(self);
  std::vector<Mount> all = parseMountinfo(mountinfo);
  for (const char* controller : {"memory", "cpuacct", "pids"}) {
    std::string folder;
    for (const Mount& m : all) {
      if (m.type == "cgroup" && hasWord(m.superOptions, controller) && paths.count(controller)) {
        folder = folderOf(m, paths[controller]);
      }
    }
    if (folder.empty()) {
      plan.bases.clear();
      plan.why = "no cgroup v1 hierarchy of " + std::string(controller) +
                 (v2.empty() ? "" : ", and " + v2);
      return plan;
    }
    plan.bases.push_back(folder);
  }
  plan.version = 1;
  return plan;
}
