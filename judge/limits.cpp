/*
 * Derives the limits in whole milliseconds and MiB, without floating point.
 */
#include "limits.h"

long long Limits::cpuMs(const Folder& folder) const {
  // Rounded up: 1001 ms gives 3004 / 2 = 1502.
  return folder.mayTimeOut() ? (timeMs * tleTimes + tleParts - 1) / tleParts : timeMs;
}

long long Limits::wallMs(long long cpuMs) { return cpuMs * 3 + 1000; }

long long Limits::runMemoryMib() const { return sanitized ? 0 : memoryMib; }

long long Limits::toolCpuMs() const { return timeMs * toolFactor; }

// No limit, 0, stays 0 when multiplied.
long long Limits::toolMemoryMib() const { return runMemoryMib() * toolFactor; }

// Multiplying avoids rounding an odd limit.
bool Limits::withinMargin(long long cpuMs) const { return cpuMs * acceptedShare <= timeMs; }

std::string Limits::tleFactorText() {
  return std::to_string(tleTimes / tleParts) + "." +
         std::to_string(tleTimes % tleParts * 10 / tleParts);
}
