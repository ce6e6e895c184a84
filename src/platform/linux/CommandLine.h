// A Windows command line read as its program reads it, so that Linux can start the program with
// the same arguments without a shell.
#pragma once

#include <string>
#include <vector>

namespace salvorin::platform::linux_backend {

// Arguments split at blanks and tabs. Double quotes group blanks into one argument and "" inside
// quotes stands for one quote; backslashes are literal, except before a quote, where each pair
// gives one backslash and an odd one out makes the quote literal.
std::vector<std::string> SplitWindowsArguments(const std::string& text);

// A whole command line: the program's name first, which takes quotes but no backslash escapes,
// then the arguments as above.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);

}  // namespace salvorin::platform::linux_backend
