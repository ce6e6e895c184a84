// A drive's IDENTIFY DEVICE reply as a failing drive, a USB bridge or a driver may garble it (a
// short reply leaves the rest zero): the model name and the serial number come out trimmed and
// within their fields, and a reply made from what was read reads back the same.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "DiskFixtures.h"
#include "FuzzSupport.h"
#include "disks/uReadHDDSerialNum.h"

namespace {

using salvorin::fuzz::Require;

// No NUL within, and neither a blank nor a control character at either end.
bool Trimmed(const std::string& text) {
  const auto blank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  return text.find('\0') == std::string::npos &&
         (text.empty() || (!blank(text.front()) && !blank(text.back())));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace disks = salvorin::disks;
  const auto identify = std::make_unique<std::uint8_t[]>(disks::kIdentifySize);
  std::memcpy(identify.get(), data, std::min(size, disks::kIdentifySize));

  // A NUL never comes out of the reply, so these show whether the strings were assigned.
  const std::string unset(1, '\0');
  std::string model = unset, serial = unset;
  std::int64_t sectors = -1;
  const bool answered = disks::HddReadIdentify(identify.get(), model, serial, sectors);

  std::uint32_t field = 0;
  std::memcpy(&field, identify.get() + 120, 4);
  Require(sectors == field, "the sector count is the 32-bit field at byte 120");
  const bool blankSerial = std::all_of(identify.get() + 20, identify.get() + 40,
                                       [](std::uint8_t b) { return b == 0 || b == ' '; });
  Require((model == unset) == blankSerial && (serial == unset) == blankSerial,
          "the strings are assigned once the serial field is not blank");
  if (blankSerial) {
    Require(!answered, "a blank serial field is no answer");
    return 0;
  }
  Require(model.size() <= 40 && serial.size() <= 20, "the strings stay within their fields");
  Require(Trimmed(model) && Trimmed(serial), "the strings are trimmed");
  Require(answered == (!model.empty() && !serial.empty()),
          "the drive answered when both strings are there");
  if (!answered) return 0;

  const auto again =
      salvorin::testing::Identify(model, serial, static_cast<std::uint32_t>(sectors));
  std::string modelAgain, serialAgain;
  std::int64_t sectorsAgain = -1;
  Require(disks::HddReadIdentify(again.data(), modelAgain, serialAgain, sectorsAgain) &&
              modelAgain == model && serialAgain == serial && sectorsAgain == sectors,
          "a reply made from what was read reads back the same");
  return 0;
}
