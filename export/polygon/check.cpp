// The checker of the Polygon package: compares the output with the answer token by token, as
// the ICPC default output validator does (the job's ICPC checker): white space of any kind and
// amount apart, and case too. Written against testlib's interface, old calls only, so that it
// builds with the package's testlib.h, with upstream's, and with CMS's under -DCMS.
// Usage: check INPUT OUTPUT ANSWER [RESULT [-appes]]   (under -DCMS: check INPUT ANSWER OUTPUT)
#include "testlib.h"

#include <cctype>
#include <deque>
#include <string>

// The next word of STREAM into WORD, false at its end. A testlib that reads \v and \f as parts
// of a token, as the ICPC validator does not, gives tokens that split here into words.
bool nextWord(InStream& stream, std::deque<std::string>& pending, std::string& word) {
  while (pending.empty() && !stream.seekEof()) {
    std::string token = stream.readToken(), piece;
    for (char c : token + ' ') {
      if (c == '\v' || c == '\f' || c == ' ') {
        if (!piece.empty()) pending.push_back(piece);
        piece.clear();
      } else {
        piece += c;
      }
    }
  }
  if (pending.empty()) return false;
  word = pending.front();
  pending.pop_front();
  return true;
}

std::string lowered(std::string word) {
  for (char& c : word) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return word;
}

// The word as a message shows it: its head only, for a word of a megabyte.
std::string shown(const std::string& word) {
  return word.size() <= 32 ? word : word.substr(0, 32) + "...";
}

int main(int argc, char* argv[]) {
  registerTestlibCmd(argc, argv);
  std::deque<std::string> answerWords, outputWords;
  std::string expected, found;
  int n = 0;
  while (nextWord(ans, answerWords, expected)) {
    n++;
    if (!nextWord(ouf, outputWords, found)) {
      quitf(_wa, "the output ends after %d words, the answer has more", n - 1);
    }
    if (lowered(found) != lowered(expected)) {
      quitf(_wa, "word %d differs - expected: '%s', found: '%s'", n, shown(expected).c_str(),
            shown(found).c_str());
    }
  }
  if (nextWord(ouf, outputWords, found)) {
    quitf(_wa, "Extra information in the output file: the answer has %d words", n);
  }
  quitf(_ok, "%d words", n);
}
