// The limits of every run, derived once from problem.yaml's time and memory limits: each folder's
// CPU limit, the wall bound, the margins of the folders' rules, and the limits of gen and the
// validator. Every other part asks this type.
#ifndef VORNA_LIMITS_H
#define VORNA_LIMITS_H

#include <string>

#include "model.h"

struct Limits {
  long long timeMs = 0, memoryMib = 0, outputKib = 0;
  // The programs are sanitizer builds, whose shadow memory no address-space limit allows.
  bool sanitized = false;

  // An accepted run keeps to the time limit divided by this (ac_to_time_limit).
  static constexpr long long acceptedShare = 2;
  // A time_limit_exceeded solution runs to this many times it, and must reach it on some test
  // (time_limit_to_tle): as a fraction, numerator and denominator.
  static constexpr long long tleTimes = 3, tleParts = 2;
  // gen and the validator do little; they get this many times a solution's limits.
  static constexpr long long toolFactor = 10;

  // The CPU limit of one run of a solution of FOLDER.
  long long cpuMs(const Folder& folder) const;
  // A run's wall-clock bound: three times its CPU limit and a second, so that a run that blocks is
  // stopped soon too, and a run that computes is not, on a loaded machine, before its CPU limit.
  static long long wallMs(long long cpuMs);
  // The memory limit of a run, 0 for none.
  long long runMemoryMib() const;
  long long toolCpuMs() const;
  long long toolMemoryMib() const;
  // True when a run of CPU_MS keeps to the accepted margin.
  bool withinMargin(long long cpuMs) const;
  // "1.5": the factor of time_limit_tle as the messages show it.
  static std::string tleFactorText();
};

#endif
