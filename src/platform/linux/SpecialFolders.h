// Where the shell's special folders and the temporary folder are on Linux: the XDG base
// directories and the user folders of $XDG_CONFIG_HOME/user-dirs.dirs, with their usual defaults
// under $HOME. The folders are named whether or not they exist yet.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace salvorin::platform::linux_backend {

// The folder of a CSIDL number, without a final separator; nothing for a number with no Linux
// counterpart. ZKRFiles::fInfo_GetSpecialFolderLocation lists which folder each number names.
// The XDG_*_DIR user folders come from user-dirs.dirs; an environment variable that is unset,
// empty or not an absolute path counts as unset, as the XDG rules say.
std::optional<std::string> SpecialFolderPath(std::int32_t csidl);

// $TMPDIR when set, else /tmp, with a final separator.
std::string TempFolderPath();

}  // namespace salvorin::platform::linux_backend
