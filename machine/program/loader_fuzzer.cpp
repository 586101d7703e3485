// Fuzzes the command tail built from host words (TailFromHost): the words
// are the input split at NUL bytes. Invariants: a word holding a quote is
// refused with a message and nothing else is; the tail is a blank before
// each word, a word with a blank or a tab in quotes; and read back as DOS
// reads a tail (blanks part words, quotes group them) it gives the
// non-empty words again, in order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "machine/program/loader.h"
#include "machine/session/session_variables.h"

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

std::vector<std::string> ReadBack(const std::string& tail) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false, in_word = false;
  for (char c : tail) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if (c == ' ' && !quoted) {
      if (in_word && !word.empty()) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1, "zancom");
  std::string current;
  for (std::size_t i = 0; i < size && words.size() < 64; ++i) {
    if (data[i] == 0) {
      words.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (!current.empty()) words.push_back(current);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  std::string tail, error;
  const bool ok = machine::TailFromHost(static_cast<int>(words.size()), argv.data(), std::nullopt, tail, error);
  bool any_quote = false;
  std::size_t length = 0;
  std::vector<std::string> expected;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& w = words[i];
    any_quote = any_quote || w.find('"') != std::string::npos;
    length += 1 + w.size() + (w.find_first_of(" \t") != std::string::npos ? 2 : 0);
    if (!w.empty()) expected.push_back(w);
  }
  Check(ok == !any_quote, "a tail refused without a quote, or one with a quote accepted");
  if (!ok) {
    Check(!error.empty(), "a refusal without a message");
    return 0;
  }
  Check(tail.size() == length, "the tail is not the words with their blanks and quotes");
  Check(words.size() > 1 || tail.empty(), "a tail without words");
  Check(tail.empty() || tail[0] == ' ', "the tail does not start with a blank");
  Check(ReadBack(tail) == expected, "the tail does not read back as the words");
  return 0;
}
