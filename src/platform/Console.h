// The few console facts the command line needs.
#pragma once

namespace salvorin::platform {

// Whether standard error is shown on a terminal, where a progress line can redraw itself.
bool StandardErrorIsTerminal();

}  // namespace salvorin::platform
