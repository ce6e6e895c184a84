/*
 * Turns one Windows command line into a list of arguments by walking the string with an index.
 * Each reader takes that index, appends to the caller's string and returns where it stopped, so
 * the readers chain without shared state. The program's name is read first under its own rule, and
 * the remainder goes through the argument loop.
 */
#include "platform/linux/CommandLine.h"

#include <cstddef>

namespace salvorin::platform::linux_backend {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::size_t SkipBlanks(const std::string& text, std::size_t at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  return at;
}

// Reads the run of backslashes at `at` and what it means before the character after it.
std::size_t ReadBackslashes(const std::string& text, std::size_t at, std::string& word,
                            bool& quoteIsLiteral) {
  std::size_t count = 0;
  while (at + count < text.size() && text[at + count] == '\\') ++count;
  const bool beforeQuote = at + count < text.size() && text[at + count] == '"';
  // Three backslashes and a quote give one backslash and a literal quote; two give one backslash,
  // and the quote still opens or closes quoting.
  word.append(beforeQuote ? count / 2 : count, '\\');
  quoteIsLiteral = beforeQuote && count % 2 == 1;
  return at + count;
}

// Reads one argument starting at `at` (not a blank); returns where it ends.
std::size_t ReadArgument(const std::string& text, std::size_t at, std::string& word) {
  bool quoted = false;
  while (at < text.size() && (quoted || !IsBlank(text[at]))) {
    if (text[at] == '\\') {
      bool quoteIsLiteral = false;
      at = ReadBackslashes(text, at, word, quoteIsLiteral);
      // ReadBackslashes stops on the quote, so a literal one is taken here, before the loop could
      // read it as a delimiter.
      if (quoteIsLiteral) word += text[at++];
    } else if (quoted && text.compare(at, 2, "\"\"") == 0) {
      // Quoting stays on after the pair: "a""b" is read as a"b.
      word += '"';
      at += 2;
    } else if (text[at] == '"') {
      quoted = !quoted;
      ++at;
    } else {
      word += text[at++];
    }
  }
  return at;
}

// The program's name: up to the first blank outside double quotes, the quotes left out.
std::size_t ReadProgramName(const std::string& text, std::size_t at, std::string& name) {
  bool quoted = false;
  for (; at < text.size() && (quoted || !IsBlank(text[at])); ++at) {
    if (text[at] == '"')
      quoted = !quoted;
    else
      name += text[at];
  }
  return at;
}

}  // namespace

std::vector<std::string> SplitWindowsArguments(const std::string& text) {
  std::vector<std::string> arguments;
  for (std::size_t at = SkipBlanks(text, 0); at < text.size(); at = SkipBlanks(text, at)) {
    std::string word;
    // An argument starts on a non-blank, so each pass moves forward; a lone "" yields an empty
    // argument that is still kept.
    at = ReadArgument(text, at, word);
    arguments.push_back(std::move(word));
  }
  return arguments;
}

std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine) {
  const std::size_t start = SkipBlanks(commandLine, 0);
  if (start == commandLine.size()) return {};
  std::string program;
  const std::size_t rest = ReadProgramName(commandLine, start, program);
  std::vector<std::string> arguments{program};
  for (std::string& argument : SplitWindowsArguments(commandLine.substr(rest)))
    arguments.push_back(std::move(argument));
  return arguments;
}

}  // namespace salvorin::platform::linux_backend
