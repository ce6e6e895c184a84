// Windows command lines as callers hand them over, taken apart into the arguments a program gets.
// The input is read twice: as one command line, split as a character-by-character reference of
// the rules splits it; and as a list of arguments separated by NULs, which quoted and joined
// split back into the list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "platform/linux/CommandLine.h"

namespace {

using salvorin::fuzz::Require;
using Words = std::vector<std::string>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Blanks outside quotes end a word; "" within quotes is one quote; a run of backslashes before a
// quote gives half as many, and an odd one out makes the quote literal; elsewhere they stand.
Words ReferenceArguments(const std::string& text) {
  Words words;
  std::string word;
  bool inWord = false, quoted = false;
  std::size_t backslashes = 0;
  for (std::size_t at = 0; at <= text.size(); ++at) {
    const bool end = at == text.size();
    const char c = end ? '\0' : text[at];
    if (c == '\\' && !end) {
      ++backslashes;
      inWord = true;
    } else if (c == '"' && !end) {
      word.append(backslashes / 2, '\\');
      const bool literal = backslashes % 2 == 1;
      backslashes = 0;
      inWord = true;
      if (literal || (quoted && at + 1 < text.size() && text[at + 1] == '"')) {
        word += '"';
        at += literal ? 0 : 1;
      } else {
        quoted = !quoted;
      }
    } else {
      word.append(backslashes, '\\');
      backslashes = 0;
      if (end || (!quoted && IsBlank(c))) {
        if (inWord) words.push_back(word);
        word.clear();
        inWord = false;
      } else {
        word += c;
        inWord = true;
      }
    }
  }
  return words;
}

// The program's name runs to the first blank outside quotes and loses its quotes.
Words ReferenceCommandLine(const std::string& line) {
  std::size_t at = 0;
  while (at < line.size() && IsBlank(line[at])) ++at;
  if (at == line.size()) return {};
  std::string program;
  for (bool quoted = false; at < line.size() && (quoted || !IsBlank(line[at])); ++at) {
    if (line[at] == '"')
      quoted = !quoted;
    else
      program += line[at];
  }
  Words command{program};
  for (const std::string& argument : ReferenceArguments(line.substr(at)))
    command.push_back(argument);
  return command;
}

// In double quotes; a run of backslashes is doubled before a quote (its own, escaped, or the
// closing one), so every backslash and quote stands for itself.
std::string Quoted(const std::string& argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    quoted += c;
    backslashes = 0;
  }
  quoted.append(2 * backslashes, '\\');
  return quoted + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace backend = salvorin::platform::linux_backend;
  const std::string line(reinterpret_cast<const char*>(data), size);
  Require(backend::SplitWindowsArguments(line) == ReferenceArguments(line),
          "arguments split as the rules say");
  Require(backend::SplitWindowsCommandLine(line) == ReferenceCommandLine(line),
          "a command line splits as the rules say");

  const Words list = salvorin::fuzz::NulSeparated(data, size);
  std::string joined;
  for (const std::string& argument : list) joined += " " + Quoted(argument);
  Require(backend::SplitWindowsArguments(joined) == list,
          "quoted arguments split back into themselves");
  return 0;
}
