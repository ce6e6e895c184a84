// The drive identity query: asks an ATA drive for its IDENTIFY DEVICE data and reads its model
// name, serial number and count of addressable sectors from it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace salvorin::disks {

inline constexpr std::uint8_t kAtaIdentifyDevice = 0xEC;
inline constexpr std::uint32_t kSmartCommandBlockSize = 32;
inline constexpr std::uint32_t kSmartReplySize = 528;
inline constexpr std::uint32_t kSmartReplyHeaderSize = 16;
inline constexpr std::size_t kIdentifySize = 512;

// True when the drive answered with a model name and a serial number, both non-empty after
// trimming. The sector count is delivered once the drive answered, even when the result is False;
// the strings are assigned once the serial field is not blank.
bool HddGetNTSmartModel(std::int32_t iDrive, std::string& sModel, std::string& sSerial,
                        std::int64_t& i64MaxSectors);

// Reads the IDENTIFY DEVICE data (kIdentifySize bytes, as the drive sends them) with the contract
// of HddGetNTSmartModel.
bool HddReadIdentify(const std::uint8_t* identify, std::string& sModel, std::string& sSerial,
                     std::int64_t& i64MaxSectors);

// Sends one ATA command through the SMART pass-through and copies the data part of the reply to
// `destination` (512 bytes). Returns the platform's success; `length` is the data's byte count.
bool HddSendSmartCommand(platform::Handle device, std::uint8_t byDrive, std::uint8_t byCommand,
                         std::uint8_t* destination, std::int32_t& length);

// Exchanges the two bytes of every 16-bit word, length div 2 words from the start.
void HddSwapBytePairs(std::uint8_t* memory, std::int32_t length);

}  // namespace salvorin::disks
