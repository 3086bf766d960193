/*
 * Puts into words how a run ended and which rule of its folder a solution broke. stopReason turns
 * a run's end into a phrase, and noAnswerReason extends it when the run left no valid answer.
 * brokenRule first checks run by run, in test order, then what must happen on some test, and
 * returns at the first failure. From noAnswerReason and brokenRule an empty string means that
 * nothing is wrong.
 */
#include "rules.h"

#include <algorithm>

#include "text.h"

std::string stopReason(const Result& r, long long cpuMs, long long memoryMib, long long outputKib) {
  switch (r.how) {
    case How::Exit:
      return "exit status " + std::to_string(r.code);
    case How::Signal:
      return "killed by signal " + std::to_string(r.code);
    case How::Time:
      return "stopped at its time limit of " + std::to_string(cpuMs) + " ms of CPU time";
    case How::Wall: {
      long long wall = Limits::wallMs(cpuMs);
      // seconds() drops trailing zeros, so a whole number of seconds gets ".0" back: 5000 ms reads
      // "5.0 s", 2500 ms "2.5 s".
      return "stopped at the wall-clock bound of " + seconds(wall) + (wall % 1000 ? "" : ".0") +
             " s after " + std::to_string(r.cpuMs) + " ms of CPU time: it waited or slept";
    }
    case How::Output:
      return "stopped at its output limit of " + sizeOf(outputKib);
    case How::Memory:
      return "stopped at its memory limit of " + sizeOf(memoryMib * 1024);
  }
  return "";
}

std::string noAnswerReason(const Result& r, long long cpuMs, long long memoryMib,
                           long long outputKib) {
  // Exactly a digit 0 to 3 and a line end: "2" without the line end, or "4\n", is no answer.
  bool answer = r.output && r.output->size() == 2 && (*r.output)[0] >= '0' &&
                (*r.output)[0] <= '3' && (*r.output)[1] == '\n';
  if (r.how == How::Exit && r.code == 0 && answer) return "";
  std::string reason = stopReason(r, cpuMs, memoryMib, outputKib);
  if (r.how != How::Exit) return reason;
  // Cut at the first NUL byte, then to 40 bytes. A missing output and an empty one both show as
  // ''.
  std::string start = r.output ? r.output->substr(0, r.output->find('\0')).substr(0, 40) : "";
  return reason + ", vorna.out holds " + shellQuoted(start);
}

static std::string article(const Folder& folder) {
  return (std::string("aeiou").find(folder.name[0]) != std::string::npos ? "an " : "a ") +
         folder.name;
}

// "OK, WA and TL", with LAST "or" for "OK, WA or TL".
static std::string joined(const std::vector<Verdict>& verdicts, const char* last) {
  std::string text;
  for (size_t i = 0; i < verdicts.size(); i++) {
    // The separator goes before each verdict but the first; LAST replaces the comma before the
    // final one, also when there are just two.
    text += i == 0 ? "" : i + 1 == verdicts.size() ? std::string(" ") + last + " " : ", ";
    text += display(verdicts[i]);
  }
  return text;
}

// The rule of FOLDER for each test, as the messages end.
static std::string mayRule(const Folder& folder) {
  if (folder.must.empty()) return article(folder) + " solution must get OK on every test";
  return article(folder) + " solution may get only " + joined(folder.may, "and");
}

static bool among(Verdict verdict, const std::vector<Verdict>& verdicts) {
  return std::find(verdicts.begin(), verdicts.end(), verdict) != verdicts.end();
}

// Both start with a space, so that a message can append one or leave it out.
static const char* const byIcpc = " by the ICPC default output validator";
static const char* const byCms = " by CMS's comparison";

std::string brokenRule(const Folder& folder, const std::vector<Test>& tests,
                       const std::vector<Judged>& runs, const Limits& limits) {
  // RUNS[i] belongs to TESTS[i], so TESTS must be at least as long as RUNS.
  for (size_t i = 0; i < runs.size(); i++) {
    const Judged& run = runs[i];
    std::string on = " on " + tests[i].shown();
    if (!folder.allows(run.icpc)) {
      bool said = run.icpc == Verdict::RTE && !run.result.said.empty();
      // The validator is named only when the two verdicts differ; otherwise the verdict holds for
      // both.
      return std::string("got ") + display(run.icpc) + (run.cms == run.icpc ? "" : byIcpc) + on +
             ", but " + mayRule(folder) + (said ? ": " + run.result.said : "");
    }
    // Reached only with an allowed ICPC verdict, so the two differ here and the message has to
    // name CMS.
    if (!folder.allows(run.cms)) {
      return std::string("got ") + display(run.cms) + byCms + on + ", but " + mayRule(folder);
    }
    if (!folder.mayTimeOut() && !limits.withinMargin(run.result.cpuMs)) {
      return "took " + std::to_string(run.result.cpuMs) + " ms" + on +
             ", more than half the time limit of " + std::to_string(limits.timeMs) + " ms, which " +
             article(folder) + " solution must keep to on every test " + "(ac_to_time_limit " +
             std::to_string(Limits::acceptedShare) + ")";
    }
  }
  // Each comparison needs a verdict of the must list on some run, but not both on the same run. No
  // runs at all break this rule.
  if (!folder.must.empty()) {
    bool icpc = false, cms = false;
    for (const Judged& run : runs) {
      icpc = icpc || among(run.icpc, folder.must);
      cms = cms || among(run.cms, folder.must);
    }
    if (!icpc || !cms) {
      // Equal flags mean here that both failed, so neither is named.
      const char* by = icpc == cms ? "" : !icpc ? byIcpc : byCms;
      return "got no " + joined(folder.must, "or") + by + ", which " + article(folder) +
             " solution must get on some test";
    }
  }
  if (folder.mustTimeOut()) {
    long long limit = limits.cpuMs(folder);
    size_t slowest = 0;
    for (size_t i = 0; i < runs.size(); i++) {
      const Result& r = runs[i].result;
      // One run that was stopped for time, or used at least the limit in CPU time, is enough. This
      // is the last rule, so it can return at once.
      if (r.how == How::Time || r.how == How::Wall || r.cpuMs >= limit) return "";
      if (r.cpuMs > runs[slowest].result.cpuMs) slowest = i;
    }
    // Without runs, slowest is still 0 and would index an empty vector. On equal times the
    // earliest test is named.
    std::string took = runs.empty() ? ""
                                    : ": its slowest run took " +
                                          std::to_string(runs[slowest].result.cpuMs) + " ms on " +
                                          tests[slowest].shown();
    std::string factor = Limits::tleFactorText();
    return "reached " + factor + " times the time limit (" + std::to_string(limit) +
           " ms) on no test, which " + article(folder) +
           " solution must on some test (time_limit_to_tle " + factor + ")" + took;
  }
  return "";
}
