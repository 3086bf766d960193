/*
 * Looks up the word for how a run ended in a fixed table; a word not in it gives nullopt.
 */
#include "run.h"

#include <map>

std::optional<How> parseHow(const std::string& word) {
  static const std::map<std::string, How> words = {
      {"exit", How::Exit}, {"signal", How::Signal}, {"time", How::Time},
      {"wall", How::Wall}, {"memory", How::Memory}, {"output", How::Output}};
  auto found = words.find(word);
  if (found == words.end()) return std::nullopt;
  return found->second;
}
