// The judging's model: verdicts, the folders that declare what a solution must get, the languages
// and the solutions, each a row of a table.
#ifndef VORNA_MODEL_H
#define VORNA_MODEL_H

#include <optional>
#include <string>
#include <vector>

enum class Verdict { AC, WA, TLE, RTE };
const std::vector<Verdict>& allVerdicts();
// What the report and the messages show: OK, WA, TL, RE.
const char* display(Verdict verdict);

// A folder of solutions/ and the rule it declares for each solution in it.
struct Folder {
  std::string name;
  std::vector<Verdict> may;   // on every test, one of these
  std::vector<Verdict> must;  // on some test, one of these (none: OK everywhere is all there is)
  bool mayTimeOut() const;
  bool allows(Verdict verdict) const;
  // True when the folder's rule is to be too slow: its solutions must reach the
  // time_limit_exceeded factor on some test.
  bool mustTimeOut() const;
};
// In the order of the report's columns.
const std::vector<Folder>& folders();
const Folder* findFolder(const std::string& name);

// Where the programs are, for a language's command.
struct Places {
  std::string build, sources, python;
};

struct Language {
  std::string extension, name;
  std::vector<std::string> (*command)(const Places& places, const std::string& folder,
                                      const std::string& name);
};
const std::vector<Language>& languages();
const Language* findLanguage(const std::string& extension);

struct Solution {
  std::string name;
  const Folder* folder = nullptr;
  const Language* language = nullptr;
  std::vector<std::string> argv;
  // Its form in the ICPC packages, which reads the test on stdin and answers on stdout; empty
  // when the job makes no ICPC package.
  std::vector<std::string> exportedArgv;
  int warnings = 0;  // the compiler's, where the build kept them
};
// How many warnings the compiler's messages TEXT hold.
int warningCount(const std::string& text);
// The solution of the file FOLDER/NAME.EXT, run from PLACES; nullopt with ERROR filled when the
// path is none, with what is wrong.
std::optional<Solution> solutionOf(const std::string& path, const Places& places,
                                   std::string& error);

#endif
