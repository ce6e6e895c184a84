// The user's own signature: its hex text and the extension of its files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/support/Sector.h"

namespace salvorin::recovery {

using Signature = std::vector<std::uint8_t>;

// Hex digits to bytes, high digit first. A last odd digit is ignored, and conversion stops at the
// first pair holding anything but 0-9, A-F, a-f: the signature is the pairs converted before it.
Signature ParseHexSignature(std::string_view hex);

// Why a custom signature text cannot be searched for as typed: a character that is not a hex
// digit, or more bytes than a sector holds. Empty when it can, also when it has no whole pair and
// so matches nothing.
std::string HexSignatureFault(std::string_view hex);

// Why an extension cannot end the names of custom files: a folder separator in it would put them
// outside the output folder, or nowhere. Empty when it can.
std::string CustomExtensionFault(std::string_view extension);

}  // namespace salvorin::recovery
