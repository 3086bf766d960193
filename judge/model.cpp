/*
 * Keeps the fixed tables of folders and languages, and turns a solution's path into a Solution
 * that is ready to run. solutionOf splits the path, looks its parts up with findFolder and
 * findLanguage, and lets the language's command build argv. The tables are built on first use and
 * not changed afterwards, so pointers to their rows stay valid and can be compared by address.
 */
#include "model.h"

#include <algorithm>

const std::vector<Verdict>& allVerdicts() {
  static const std::vector<Verdict> all = {Verdict::AC, Verdict::WA, Verdict::TLE, Verdict::RTE};
  return all;
}

const char* display(Verdict verdict) {
  switch (verdict) {
    case Verdict::AC:
      return "OK";
    case Verdict::WA:
      return "WA";
    case Verdict::TLE:
      return "TL";
    case Verdict::RTE:
      return "RE";
  }
  // Reached only by a value outside the four verdicts; with no default case, a compiler can warn
  // when a new verdict is not handled here.
  return "?";
}

bool Folder::mayTimeOut() const { return allows(Verdict::TLE); }

bool Folder::allows(Verdict verdict) const {
  return std::find(may.begin(), may.end(), verdict) != may.end();
}

// Compares the whole list, so TLE must be the one required verdict: rejected and brute_force list
// it beside others and give false.
bool Folder::mustTimeOut() const { return must == std::vector<Verdict>{Verdict::TLE}; }

// The default folders of the ICPC package formats, with their rules: a folder is a row.
const std::vector<Folder>& folders() {
  const Verdict AC = Verdict::AC, WA = Verdict::WA, TLE = Verdict::TLE, RTE = Verdict::RTE;
  static const std::vector<Folder> all = {
      {"accepted", {AC}, {}},
      {"wrong_answer", {AC, WA}, {WA}},
      {"time_limit_exceeded", {AC, TLE}, {TLE}},
      {"run_time_error", {AC, RTE}, {RTE}},
      {"rejected", {AC, WA, TLE, RTE}, {WA, TLE, RTE}},
      {"brute_force", {AC, TLE, RTE}, {TLE, RTE}},
  };
  return all;
}

const Folder* findFolder(const std::string& name) {
  for (const Folder& folder : folders()) {
    if (folder.name == name) return &folder;
  }
  return nullptr;
}

const std::vector<Language>& languages() {
  static const std::vector<Language> all = {
      {".cpp", "C++",
       [](const Places& places, const std::string&, const std::string& name) {
         // The folder plays no part for a built program: with build /b, wrong_answer/sum.cpp runs
         // as /b/sum.
         return std::vector<std::string>{places.build + "/" + name};
       }},
      {".py", "Python 3",
       [](const Places& places, const std::string& folder, const std::string& name) {
         return std::vector<std::string>{places.python,
                                         places.sources + "/" + folder + "/" + name + ".py"};
       }},
  };
  return all;
}

const Language* findLanguage(const std::string& extension) {
  for (const Language& language : languages()) {
    if (language.extension == extension) return &language;
  }
  return nullptr;
}

std::optional<Solution> solutionOf(const std::string& path, const Places& places,
                                   std::string& error) {
  size_t slash = path.find('/'), dot = path.rfind('.');
  // The name needs at least one character, hence the 2: accepted/a.cpp has its slash at 8 and its
  // dot at 10 and passes, while accepted/.cpp has its dot at 9 and fails.
  if (slash == std::string::npos || dot == std::string::npos || dot < slash + 2) {
    error = "a solution is FOLDER/NAME.EXT, not '" + path + "'";
    return std::nullopt;
  }
  Solution solution;
  solution.name = path.substr(slash + 1, dot - slash - 1);
  solution.folder = findFolder(path.substr(0, slash));
  solution.language = findLanguage(path.substr(dot));
  // The split is at the first slash, so accepted/x/y.cpp leaves x/y as the name; it is refused
  // here with the same message as an unknown folder.
  if (!solution.folder || solution.name.find('/') != std::string::npos) {
    std::string known;
    for (const Folder& folder : folders()) known += (known.empty() ? "" : ", ") + folder.name;
    error = path + ": its folder is none of " + known;
    return std::nullopt;
  }
  if (!solution.language) {
    std::string known;
    for (const Language& language : languages()) {
      known += (known.empty() ? "" : ", ") + language.extension;
    }
    error = path + ": its extension is none of " + known;
    return std::nullopt;
  }
  solution.argv = solution.language->command(places, solution.folder->name, solution.name);
  return solution;
}

int warningCount(const std::string& text) {
  int count = 0;
  for (size_t at = text.find(": warning: "); at != std::string::npos;
       at = text.find(": warning: ", at + 1)) {
    count++;
  }
  return count;
}
