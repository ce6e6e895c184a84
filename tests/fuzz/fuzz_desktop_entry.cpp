// A shortcut's launcher, with any text in its fields: the input's NUL-separated fields are the
// name, working folder, comment, icon, program and then the arguments. An entry that can be
// written holds no control character but its line ends, no special character of its command
// unquoted, and read back by the desktop-entry rules gives every field as it was.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "platform/linux/DesktopEntry.h"

namespace {

namespace backend = salvorin::platform::linux_backend;
using salvorin::fuzz::Require;

// The characters a word of Exec may hold only within double quotes.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A string value: the escapes \s \n \t \r and \\ and nothing else; a value begins with no blank,
// which readers would drop.
std::string StringOf(const std::string& value) {
  Require(value.empty() || (value.front() != ' ' && value.front() != '\t'),
          "a value begins with no blank");
  std::string text;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') {
      text += value[i];
      continue;
    }
    Require(i + 1 < value.size(), "a backslash escapes something");
    switch (value[++i]) {
      case 's': text += ' '; break;
      case 'n': text += '\n'; break;
      case 't': text += '\t'; break;
      case 'r': text += '\r'; break;
      case '\\': text += '\\'; break;
      default: Require(false, "a string holds only the escapes of strings");
    }
  }
  return text;
}

// "%%" is a percent sign; any other "%" would be a field code the desktop fills in.
void TakePercent(const std::string& exec, std::size_t& at, std::string& word) {
  Require(at + 1 < exec.size() && exec[at + 1] == '%', "no field code");
  word += '%';
  at += 2;
}

// Words separated by single blanks; a quoted word is quoted whole, with '"', '`', '$' and '\'
// escaped within.
std::vector<std::string> ExecWords(const std::string& exec) {
  std::vector<std::string> words;
  for (std::size_t at = 0; at <= exec.size(); ++at) {
    std::string word;
    if (at < exec.size() && exec[at] == '"') {
      for (++at;;) {
        Require(at < exec.size(), "a quote is closed");
        const char c = exec[at];
        if (c == '"') break;
        Require(c != '`' && c != '$', "` and $ are escaped within quotes");
        if (c == '%') {
          TakePercent(exec, at, word);
        } else if (c == '\\') {
          Require(at + 1 < exec.size() &&
                      std::string_view("\"`$\\").find(exec[at + 1]) != std::string_view::npos,
                  "only \" ` $ and \\ are escaped within quotes");
          word += exec[at + 1];
          at += 2;
        } else {
          word += c;
          ++at;
        }
      }
      ++at;
    } else {
      while (at < exec.size() && exec[at] != ' ') {
        Require(kReserved.find(exec[at]) == std::string_view::npos,
                "a reserved character is quoted");
        if (exec[at] == '%') {
          TakePercent(exec, at, word);
        } else {
          word += exec[at++];
        }
      }
    }
    Require(at == exec.size() || exec[at] == ' ', "words are separated by blanks");
    words.push_back(word);
  }
  return words;
}

std::map<std::string, std::string> Keys(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  Require(line == "[Desktop Entry]", "the entry begins with its group");
  std::map<std::string, std::string> keys;
  while (std::getline(lines, line)) {
    const std::size_t equals = line.find('=');
    Require(equals != std::string::npos, "every line is a key");
    Require(keys.emplace(line.substr(0, equals), line.substr(equals + 1)).second,
            "no key is written twice");
  }
  return keys;
}

void CheckOptional(const std::map<std::string, std::string>& keys, const char* key,
                   const std::string& field) {
  const auto found = keys.find(key);
  Require(found == keys.end() ? field.empty() : StringOf(found->second) == field,
          "an optional field reads back as it was");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> fields = salvorin::fuzz::NulSeparated(data, size);
  fields.resize(std::max<std::size_t>(fields.size(), 5));
  const backend::Launcher launcher{.name = fields[0],
                                   .command = {fields.begin() + 4, fields.end()},
                                   .workingDirectory = fields[1],
                                   .comment = fields[2],
                                   .icon = fields[3]};
  const std::string text = backend::DesktopEntryText(launcher);
  if (!backend::CanBeWritten(launcher)) return 0;

  for (const char c : text)
    Require(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F),
            "no control character but the line ends");
  const auto keys = Keys(text);
  Require(keys.at("Type") == "Application", "the entry starts a program");
  Require(StringOf(keys.at("Name")) == launcher.name, "the name reads back as it was");
  Require(ExecWords(StringOf(keys.at("Exec"))) == launcher.command,
          "the command reads back word by word");
  CheckOptional(keys, "Path", launcher.workingDirectory);
  CheckOptional(keys, "Comment", launcher.comment);
  CheckOptional(keys, "Icon", launcher.icon);
  const std::size_t optional =
      !launcher.workingDirectory.empty() + !launcher.comment.empty() + !launcher.icon.empty();
  Require(keys.size() == 3 + optional, "no other key");
  return 0;
}
