// The few console facts the command line needs.
#pragma once

#include <string>
#include <vector>

namespace salvorin::platform {

// Whether standard error is shown on a terminal, where a progress line can redraw itself.
bool StandardErrorIsTerminal();

// The program's arguments in UTF-8, its own name first. Windows hands argv over in the ANSI code
// page, which cannot hold every name, so there they are taken from the wide command line.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

}  // namespace salvorin::platform
