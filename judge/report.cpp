/*
 * Formats a finished Report as text on stdout; it judges nothing itself. printReport sets the
 * order of the sections, and printRows and printSolutions collect their cells first and hand them
 * to printTable, which needs every row before it can set a width. Solutions, judged and broken
 * share the index s, while tests, answers and the inner lists of judged share t, so these lists
 * must keep the same order and length.
 */
#include "report.h"

#include <algorithm>
#include <iostream>

#include "text.h"

namespace {

// BY picks which of a run's two verdicts is counted, so one function serves both the ICPC and the
// CMS tally. Verdicts that did not occur are left out, giving text such as "12 OK, 3 TL".
std::string counts(const std::vector<Judged>& runs, Verdict Judged::*by) {
  std::string text;
  for (Verdict verdict : allVerdicts()) {
    long n =
        std::count_if(runs.begin(), runs.end(), [&](const Judged& j) { return j.*by == verdict; });
    if (n > 0) text += (text.empty() ? "" : ", ") + std::to_string(n) + " " + display(verdict);
  }
  return text;
}

// Prints ROWS as a table, each column as wide as its widest cell: RIGHT[c] aligns column c to the
// right, GAPS[c] goes before it (two spaces by default).
void printTable(const std::vector<std::vector<std::string>>& rows, const std::vector<bool>& right,
                const std::vector<std::string>& gaps) {
  std::vector<size_t> width;
  for (const auto& row : rows) {
    // Rows may differ in length: the header of the test table has no cell for the notes.
    width.resize(std::max(width.size(), row.size()));
    for (size_t c = 0; c < row.size(); c++) width[c] = std::max(width[c], row[c].size());
  }
  for (const auto& row : rows) {
    std::string text;
    for (size_t c = 0; c < row.size(); c++) {
      std::string pad(width[c] - row[c].size(), ' ');
      // The first column never gets a gap, and columns past the end of GAPS or RIGHT fall back to
      // two spaces and left alignment.
      std::string gap = c == 0 ? "" : c < gaps.size() ? gaps[c] : "  ";
      text += gap + (c < right.size() && right[c] ? pad + row[c] : row[c] + pad);
    }
    // Removes the padding after the last cell. For a row of blanks the search gives npos, and npos
    // + 1 is 0, so the whole line is erased.
    std::cout << text.erase(text.find_last_not_of(' ') + 1) << "\n";
  }
}

// Returns null when no limit ended the run, which the caller must test before making a string of
// it.
const char* limitNote(How how) {
  switch (how) {
    case How::Time:
      return "CPU time";
    case How::Wall:
      return "wall clock";
    case How::Memory:
      return "memory limit";
    case How::Output:
      return "output limit";
    default:
      return nullptr;
  }
}

// A row for each test: its pattern, values and answer, each solution's verdict, and the notes.
void printRows(const Report& r) {
  const std::vector<Solution>& solutions = *r.solutions;
  std::vector<std::vector<std::string>> rows = {
      {"test", "pattern", "a[0]", "a[1]", "a[2]", "a[3]", "answer"}};
  for (const Solution& solution : solutions) rows[0].push_back(solution.name);
  for (size_t t = 0; t < r.tests->size(); t++) {
    const Test& test = (*r.tests)[t];
    std::vector<std::string> row = {std::to_string(test.number), test.pattern};
    for (int v : test.values) row.push_back(std::to_string(v));
    row.push_back(r.answers[t].substr(0, 1));
    std::string notes = test.sample ? "sample" : "";
    for (size_t s = 0; s < solutions.size(); s++) {
      const Judged& run = r.judged[s][t];
      // The CMS verdict is shown only where it differs: a run that is WA for ICPC and OK for CMS
      // prints as WA/OK(CMS).
      row.push_back(std::string(display(run.icpc)) +
                    (run.cms == run.icpc ? "" : "/" + std::string(display(run.cms)) + "(CMS)"));
      std::string note = limitNote(run.result.how) ? limitNote(run.result.how) : "";
      // What a crash said last, as far as the row has room.
      if (note.empty() && run.icpc == Verdict::RTE && !run.result.said.empty()) {
        note = "stderr: " + run.result.said.substr(0, 60);
      }
      if (!note.empty())
        notes += (notes.empty() ? "" : ", ") + solutions[s].name + " (" + note + ")";
    }
    row.push_back(notes);
    rows.push_back(row);
  }
  // Only the seven fixed columns are described here. The solutions and the notes, whose number
  // varies, take printTable's defaults.
  printTable(rows, {true, false, true, true, true, true, true},
             {"", "  ", "  ", " ", " ", " ", "  "});
}

// A line for each solution: its folder, language, verdicts, slowest and largest run, and the
// rule it broke or "as expected".
void printSolutions(const Report& r) {
  std::vector<std::vector<std::string>> lines;
  for (size_t s = 0; s < r.solutions->size(); s++) {
    const Solution& solution = (*r.solutions)[s];
    const std::vector<Judged>& runs = r.judged[s];
    std::string tally = counts(runs, &Judged::icpc), cms = counts(runs, &Judged::cms);
    // The totals are compared, not the single tests: if two tests swap WA and TL between the two
    // rules, the tallies are equal and no CMS part is printed.
    if (cms != tally) tally += " (CMS: " + cms + ")";
    auto byCpu = [](const Judged& a, const Judged& b) { return a.result.cpuMs < b.result.cpuMs; };
    auto byMemory = [](const Judged& a, const Judged& b) {
      return a.result.memoryKib < b.result.memoryKib;
    };
    // The position in RUNS is also the position in the tests, which is how the test's number is
    // found below. Among equal runs the first is named. RUNS must not be empty, since the element
    // found is read.
    size_t slow = std::max_element(runs.begin(), runs.end(), byCpu) - runs.begin();
    size_t large = std::max_element(runs.begin(), runs.end(), byMemory) - runs.begin();
    // Converted to double before dividing, as whole numbers would drop the fraction: 1500 ms under
    // a limit of 2000 ms gives 0.75.
    double share =
        static_cast<double>(runs[slow].result.cpuMs) / static_cast<double>(r.limits.timeMs);
    std::string language = solution.language->name;
    if (solution.warnings > 0) {
      language += ", " + std::to_string(solution.warnings) +
                  (solution.warnings == 1 ? " warning" : " warnings");
    }
    lines.push_back({solution.name, solution.folder->name, language, tally,
                     "slowest " + std::to_string(runs[slow].result.cpuMs) + " ms on test " +
                         std::to_string((*r.tests)[slow].number) + " (" + fixed(share, 2) +
                         " of the time limit)",
                     "largest " + fixed(runs[large].result.memoryKib / 1024.0, 1) +
                         " MiB on test " + std::to_string((*r.tests)[large].number),
                     r.broken[s].empty() ? "as expected" : r.broken[s]});
  }
  printTable(lines, {}, {});
}

// The limits, gen's command line and the build.
void printSettings(const Report& r) {
  const Limits& l = r.limits;
  std::vector<std::string> slowFolders;
  for (const Folder& folder : folders()) {
    bool used = std::any_of(r.solutions->begin(), r.solutions->end(),
                            [&](const Solution& s) { return s.folder == &folder; });
    if (used && folder.mayTimeOut()) slowFolders.push_back(folder.name);
  }
  std::string slow;
  for (size_t i = 0; i < slowFolders.size(); i++) {
    // Joins the names as prose: one stands alone, two give "time_limit_exceeded and rejected", and
    // three give "time_limit_exceeded, rejected and brute_force".
    slow += (i == 0 ? "" : i + 1 == slowFolders.size() ? " and " : ", ") + slowFolders[i];
  }
  std::cout << "limits: " << seconds(l.timeMs) << " s of CPU time"
            << (slow.empty()
                    ? ""
                    : " (" + slow + " solutions run to " + Limits::tleFactorText() + " times it)")
            << ", " << l.memoryMib << " MiB of memory and " << sizeOf(l.outputKib)
            << " of output per run (problem.yaml)\n";
  if (l.sanitized) {
    std::cout << "memory limit off: the programs are sanitizer builds, which cannot run under an "
                 "address-space limit\n";
  }
  std::cout << "gen's command line: " << r.seedText << "\n";
  std::cout << "programs of the build " << r.buildText << "\n";
}

}  // namespace

void printReport(const Report& r) {
  size_t samples =
      std::count_if(r.tests->begin(), r.tests->end(), [](const Test& test) { return test.sample; });
  printRows(r);
  std::cout << r.tests->size() << " tests (" << samples << " samples)\n";
  // The claim that each pattern occurs once is printed only when nothing was found missing.
  // Samples are not gen's tests and are subtracted: 20 tests with 5 samples give 15.
  if (r.patterns.empty()) {
    std::cout << "patterns: the " << r.tests->size() - samples << " tests of gen hold each of the "
              << patternCount() << " equality patterns once\n";
  }
  std::cout << r.containment << "\n";
  printSolutions(r);
  printSettings(r);
  std::cout.flush();
}
