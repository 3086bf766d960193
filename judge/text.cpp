/*
 * Formats bytes, sizes and times for messages. shellQuoted makes any bytes printable, and lastLine
 * calls it when its line needs that; oneLine only joins lines and leaves other control characters
 * as they are.
 */
#include "text.h"

#include <algorithm>
#include <cstdio>
#include <map>

std::string shellQuoted(const std::string& s) {
  if (s.empty()) return "''";
  bool plain = std::all_of(s.begin(), s.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  std::string quoted;
  if (plain) {
    const std::string special = " !\"$&'()*,;<>?[\\]^`{|}";
    for (size_t i = 0; i < s.size(); i++) {
      // '#' and '~' are special to a shell only at the start of a word.
      bool first = i == 0 && (s[i] == '#' || s[i] == '~');
      if (first || special.find(s[i]) != std::string::npos) quoted += '\\';
      quoted += s[i];
    }
    return quoted;
  }
  const std::map<char, const char*> named = {
      {'\a', "\\a"}, {'\b', "\\b"}, {'\033', "\\E"}, {'\f', "\\f"},  {'\n', "\\n"},
      {'\r', "\\r"}, {'\t', "\\t"}, {'\v', "\\v"},   {'\\', "\\\\"}, {'\'', "\\'"}};
  quoted = "$'";
  for (char c : s) {
    auto found = named.find(c);
    if (found != named.end()) {
      quoted += found->second;
    } else if (c >= 0x20 && c < 0x7f) {
      quoted += c;
    } else {
      char octal[8];
      // The cast keeps a negative char from printing as a long octal number: byte 0xff becomes
      // \377.
      snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      quoted += octal;
    }
  }
  return quoted + "'";
}

std::string oneLine(const std::string& bytes) {
  std::string line = bytes.substr(0, bytes.find('\0'));
  if (!line.empty() && line.back() == '\n') line.pop_back();
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

std::string lastLine(const std::string& bytes) {
  std::string text = bytes.substr(0, bytes.find('\0'));
  const char* blank = " \t\r\n";
  size_t end = text.find_last_not_of(blank);
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
  // The line holds the character at end, which is not blank, so both searches find something.
  line = line.substr(line.find_first_not_of(blank));
  // The cut comes before the quoting, so a quoted line can be longer than 200.
  line = line.substr(0, std::min(line.find_last_not_of(blank) + 1, size_t{200}));
  bool plain = std::all_of(line.begin(), line.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
  return plain ? line : shellQuoted(line);
}

std::string sizeOf(long long kib) {
  // 2048 gives "2 MiB", 1536 gives "1536 KiB".
  return kib % 1024 == 0 ? std::to_string(kib / 1024) + " MiB" : std::to_string(kib) + " KiB";
}

std::string fixed(double value, int decimals) {
  char text[32];
  snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string seconds(long long ms) {
  // Adding 1000 and dropping the first digit keeps the leading zeros: 2050 ms gives "2.050", then
  // "2.05". The point stops the trimming, so 10000 ms gives "10", not "1".
  std::string text = std::to_string(ms / 1000) + "." + std::to_string(ms % 1000 + 1000).substr(1);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}
