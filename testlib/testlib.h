// A minimal stand-in for the part of testlib (the 0.6.4 interface) that this
// package's generator and validator use, so that the package builds anywhere.
// The contest system provides the upstream testlib.h; to build against it
// here, configure with -DTESTLIB_DIR=<folder holding that testlib.h>.
//
// Verdicts, exit statuses and what the reader accepts agree with upstream,
// but for one byte: upstream reads 0xFF as the end of the input, so it accepts
// "0 0 0 0", a line end and 0xFF, and gives "1" and 0xFF the task's message.
// Here 0xFF is a byte like any other, and such a test is rejected for it.
// The random sequence and the wording of reading errors are this file's own:
// a given command line makes other ranks than upstream does.
#ifndef VORNA_TESTLIB_H
#define VORNA_TESTLIB_H

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

enum TResult { _ok = 0, _wa = 1, _pe = 2, _fail = 3 };

// Prints the verdict and the message as one line on stderr and exits with the verdict's status.
[[noreturn]] inline void quitf(TResult result, const char* format, ...) {
  static const char* const prefix[] = {"ok ", "wrong answer ", "wrong output format ", "FAIL "};
  fputs(prefix[result], stderr);
  va_list args;
  va_start(args, format);
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
  exit(result);
}

// splitmix64: its sequence is fixed by its definition, so a seed gives the
// same numbers with every compiler and standard library.
class random_t {
 public:
  void setSeed(uint64_t seed) { state = seed; }

  // Uniform on 0..n-1: draws below 2^64 mod n are rejected, so no value is favoured.
  int next(int n) {
    if (n <= 0) quitf(_fail, "random_t::next(n): n must be positive, but it is %d", n);
    uint64_t bound = static_cast<uint64_t>(n);
    uint64_t reject = (0 - bound) % bound;
    uint64_t x;
    do {
      x = mix(state += 0x9e3779b97f4a7c15ULL);
    } while (x < reject);
    return static_cast<int>(x % bound);
  }

  static uint64_t mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }

 private:
  uint64_t state = 0;
};

inline random_t rnd;

// Seeds rnd from every argument after the program name. Each argument is
// closed by a value that no byte takes, so "ab" and "a" "b" differ.
inline void registerGen(int argc, char* argv[]) {
  uint64_t h = 0;
  for (int i = 1; i < argc; i++) {
    for (const char* p = argv[i]; *p; p++) h = random_t::mix(h ^ static_cast<unsigned char>(*p));
    h = random_t::mix(h ^ 0x100);
  }
  rnd.setSeed(h);
}

// Fisher-Yates over rnd.
template <typename RandomIt>
void shuffle(RandomIt first, RandomIt last) {
  for (auto i = last - first - 1; i > 0; i--) {
    std::swap(first[i], first[rnd.next(static_cast<int>(i + 1))]);
  }
}

// Standard input, read strictly: nothing is skipped, every separator is read by its own call.
class InStream {
 public:
  int readInt(int minv, int maxv, const std::string& name = "") {
    // A token is the longest run of bytes other than blanks and line ends. Only
    // its head is kept, for the message; a longer one is no int32 anyway.
    std::string head;
    size_t size = 0;
    bool digits = true;
    for (int c = peek(); c != EOF && c != ' ' && c != '\t' && c != '\r' && c != '\n'; c = peek()) {
      get();
      if (size < kHead) head += static_cast<char>(c);
      if (!((c >= '0' && c <= '9') || (c == '-' && size == 0))) digits = false;
      size++;
    }
    if (size == 0)
      quitf(_fail, "Expected integer, but found %s on line %ld", describe(peek()).c_str(), line);
    size_t sign = head[0] == '-' ? 1 : 0;
    size_t body = size - sign;
    bool integer = digits && body > 0 && (head[sign] != '0' || (body == 1 && sign == 0));
    std::string shown = quote(head, size);
    if (!integer) quitf(_fail, "Expected integer, but found %s on line %ld", shown.c_str(), line);
    long long value = body <= 10 ? strtoll(head.c_str(), nullptr, 10) : 0;
    if (body > 10 || value < INT32_MIN || value > INT32_MAX) {
      quitf(_fail, "Expected int32, but found %s on line %ld", shown.c_str(), line);
    }
    if (value < minv || value > maxv) {
      if (name.empty()) quitf(_fail, "Integer %lld violates the range [%d, %d]", value, minv, maxv);
      quitf(_fail, "Integer %s equals to %lld, violates the range [%d, %d]", name.c_str(), value,
            minv, maxv);
    }
    return static_cast<int>(value);
  }

  void readSpace() { expect(' ', "space"); }

  void readEoln() {
    expect('\n', "line end");
    line++;
  }

  void readEof() {
    int c = peek();
    if (c != EOF)
      quitf(_fail, "Expected end of file, but found %s on line %ld", describe(c).c_str(), line);
  }

 private:
  static constexpr size_t kHead = 32;

  int get() {
    int c = getc(stdin);
    if (c == EOF && ferror(stdin)) quitf(_fail, "Cannot read standard input");
    return c;
  }

  int peek() {
    int c = get();
    if (c != EOF) ungetc(c, stdin);
    return c;
  }

  void expect(int wanted, const char* what) {
    int c = get();
    if (c != wanted)
      quitf(_fail, "Expected %s, but found %s on line %ld", what, describe(c).c_str(), line);
  }

  static std::string describe(int c) {
    switch (c) {
      case EOF:
        return "end of file";
      case ' ':
        return "space";
      case '\t':
        return "tab";
      case '\r':
        return "CR";
      case '\n':
        return "line end";
    }
    return quote(std::string(1, static_cast<char>(c)), 1);
  }

  // The bytes in quotes, each unprintable one as \xNN, so the message stays one line.
  static std::string quote(const std::string& bytes, size_t size) {
    std::string s = "\"";
    for (char ch : bytes) {
      unsigned char b = static_cast<unsigned char>(ch);
      if (b >= 0x20 && b < 0x7f && b != '"' && b != '\\') {
        s += ch;
      } else {
        char hex[5];
        snprintf(hex, sizeof hex, "\\x%02x", b);
        s += hex;
      }
    }
    return s + (size > bytes.size() ? "...\"" : "\"");
  }

  long line = 1;
};

inline InStream inf;

// Reading is always strict here, so there is nothing to switch on.
inline void registerValidation() {}

#endif
