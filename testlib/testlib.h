// A minimal stand-in for the part of testlib (the 0.6.4 interface) that this
// package's generator, validator and checker use, so that the package builds
// anywhere. A checker speaks testlib's protocol (check INPUT OUTPUT ANSWER
// [RESULT [-appes]], exit 0 OK, 1 WA, 2 PE, 3 FAIL), and under -DCMS that of
// CMS (check INPUT ANSWER OUTPUT, the score on stdout, the message on stderr).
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

// Ends the run with the verdict and the message: one line on stderr and the verdict's exit
// status, and for a checker what its protocol asks for too. Defined below the streams.
[[noreturn]] inline void quitf(TResult result, const char* format, ...);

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
// A checker's streams are files, read by tokens, and a fault in reading one gives the verdict
// that the stream's role has: the output's a PE, the input's and the answer's a FAIL.
class InStream {
 public:
  // Reads the file PATH from here on; a fault in reading it ends the run with FAULT.
  void open(const char* path, TResult fault) {
    file = fopen(path, "rb");
    if (file == nullptr) quitf(_fail, "Cannot open %s", path);
    name = path;
    error = fault;
  }

  // Skips white space; true when nothing follows it.
  bool seekEof() {
    while (isWhite(peek())) get();
    return peek() == EOF;
  }

  // Skips white space and reads the token after it, the longest run of other bytes.
  std::string readToken() {
    if (seekEof()) quitf(error, "Unexpected end of file - token expected in %s", name.c_str());
    std::string token;
    while (peek() != EOF && !isWhite(peek())) token += static_cast<char>(get());
    return token;
  }

  std::string readWord() { return readToken(); }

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
      quitf(error, "Expected integer, but found %s on line %ld", describe(peek()).c_str(), line);
    size_t sign = head[0] == '-' ? 1 : 0;
    size_t body = size - sign;
    bool integer = digits && body > 0 && (head[sign] != '0' || (body == 1 && sign == 0));
    std::string shown = quote(head, size);
    if (!integer) quitf(error, "Expected integer, but found %s on line %ld", shown.c_str(), line);
    long long value = body <= 10 ? strtoll(head.c_str(), nullptr, 10) : 0;
    if (body > 10 || value < INT32_MIN || value > INT32_MAX) {
      quitf(error, "Expected int32, but found %s on line %ld", shown.c_str(), line);
    }
    if (value < minv || value > maxv) {
      if (name.empty()) quitf(error, "Integer %lld violates the range [%d, %d]", value, minv, maxv);
      quitf(error, "Integer %s equals to %lld, violates the range [%d, %d]", name.c_str(), value,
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
      quitf(error, "Expected end of file, but found %s on line %ld", describe(c).c_str(), line);
  }

 private:
  static constexpr size_t kHead = 32;

  // The white space of the ICPC default output validator, which C's isspace also takes.
  static bool isWhite(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }

  int get() {
    int c = getc(file);
    if (c == EOF && ferror(file)) quitf(error, "Cannot read %s", name.c_str());
    return c;
  }

  int peek() {
    int c = get();
    if (c != EOF) ungetc(c, file);
    return c;
  }

  void expect(int wanted, const char* what) {
    int c = get();
    if (c != wanted)
      quitf(error, "Expected %s, but found %s on line %ld", what, describe(c).c_str(), line);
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
  FILE* file = stdin;
  std::string name = "standard input";
  TResult error = _fail;
};

inline InStream inf, ouf, ans;

// Reading is always strict here, so there is nothing to switch on.
inline void registerValidation() {}

// What registerTestlibCmd set: whether this is a checker, and the result file it writes.
struct CheckerRun {
  bool checker = false;
  const char* resultPath = nullptr;
  bool appes = false;
};
inline CheckerRun checkerRun;

// Opens the checker's streams from its command line, in the order of the protocol's arguments.
inline void registerTestlibCmd(int argc, char* argv[]) {
  checkerRun.checker = true;
#ifdef CMS
  if (argc != 4)
    quitf(_fail, "Program must be run with MODE <input-file> <answer-file> <output-file>");
  inf.open(argv[1], _fail);
  ans.open(argv[2], _fail);
  ouf.open(argv[3], _pe);
#else
  if (argc < 4 || argc > 6 || (argc == 6 && std::string(argv[5]) != "-appes")) {
    quitf(_fail,
          "Program must be run with MODE <input-file> <output-file> <answer-file> "
          "[<report-file> [<-appes>]]");
  }
  if (argc >= 5) checkerRun.resultPath = argv[4];
  checkerRun.appes = argc == 6;
  inf.open(argv[1], _fail);
  ouf.open(argv[2], _pe);
  ans.open(argv[3], _fail);
#endif
}

// The message with the characters that XML reserves as references.
inline std::string xmlEscaped(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

inline void quitf(TResult result, const char* format, ...) {
  static const char* const prefix[] = {"ok ", "wrong answer ", "wrong output format ", "FAIL "};
  static const char* const outcome[] = {"accepted", "wrong-answer", "presentation-error", "fail"};
  static bool quitting = false;
  char text[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  std::string message = text;
  // A checker that accepts leaves no output unread; the guard stops a fault in that read from
  // coming back here.
  if (checkerRun.checker && result == _ok && !quitting) {
    quitting = true;
    if (!ouf.seekEof()) {
      result = _wa;
      message = "Extra information in the output file";
    }
  }
#ifdef CMS
  // CMS shows the message to the contestant, so it names the outcome in CMS's words only; a
  // fault of the jury's files fails the evaluation itself.
  if (checkerRun.checker && result != _fail) {
    printf("%s\n", result == _ok ? "1.0" : "0.0");
    fprintf(stderr, "%s\n", result == _ok ? "translate:success" : "translate:wrong");
    exit(0);
  }
#endif
  fprintf(stderr, "%s%s\n", prefix[result], message.c_str());
  if (checkerRun.resultPath != nullptr) {
    FILE* file = fopen(checkerRun.resultPath, "w");
    if (file != nullptr) {
      if (checkerRun.appes) {
        fprintf(file, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>");
        fprintf(file, "<result outcome = \"%s\">%s</result>\n", outcome[result],
                xmlEscaped(message).c_str());
      } else {
        fprintf(file, "%s%s\n", prefix[result], message.c_str());
      }
      fclose(file);
    }
  }
  exit(result);
}

#endif
