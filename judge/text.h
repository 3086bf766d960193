// Texts of the messages and the report.
#ifndef VORNA_TEXT_H
#define VORNA_TEXT_H

#include <string>

// The bytes S quoted as bash's printf %q quotes them in the C locale.
std::string shellQuoted(const std::string& s);
// What a program wrote to stderr, on one line: up to a NUL byte, line ends as spaces.
std::string oneLine(const std::string& bytes);
// The last line of BYTES that is not blank, at most 200 bytes of it, quoted as the shell would
// where it holds more than printable characters: what a failing run said last.
std::string lastLine(const std::string& bytes);
// A size in MiB, or in KiB when it is no whole number of MiB.
std::string sizeOf(long long kib);
// VALUE with DECIMALS decimals.
std::string fixed(double value, int decimals);
// MS as seconds, without trailing zeros: 2500 is "2.5", 1000 is "1".
std::string seconds(long long ms);

#endif
