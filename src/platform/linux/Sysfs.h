// Small attribute files of sysfs and procfs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace salvorin::platform::linux_backend {

// An attribute's first line without its line end.
std::string FirstLine(std::string_view text);

// A line as an unsigned decimal, digits alone; nothing for anything else or a value past 64 bits.
std::optional<std::uint64_t> UnsignedDecimal(std::string_view line);

// The file's first line without its line end; nothing when it cannot be read.
std::optional<std::string> ReadFirstLine(const std::string& path);

// The file's first line as an unsigned decimal; nothing when it is missing or not a number.
std::optional<std::uint64_t> ReadUnsigned(const std::string& path);

bool PathExists(const std::string& path);

}  // namespace salvorin::platform::linux_backend
