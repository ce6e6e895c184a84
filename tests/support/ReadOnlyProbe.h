// Whether the system refuses writers of a file with the read-only attribute, as Windows does for
// every user. Wine run by root does not: its read-only attribute is the Unix write bit, which root
// passes.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace salvorin::testing {

// Why a writer may open a read-only file in `folder`; nullopt where every writer is refused.
std::optional<std::string> ReadOnlyNotEnforced(const std::filesystem::path& folder);

}  // namespace salvorin::testing
