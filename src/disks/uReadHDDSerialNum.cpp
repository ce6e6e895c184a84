/*
 * Sends the ATA identify command through the SMART pass-through and decodes the answer into model,
 * serial number and sector count. HddGetNTSmartModel opens a handle of its own,
 * HddSendSmartCommand builds the command block and strips the reply's header, and HddReadIdentify
 * picks out the fields. Decoding touches no device, so it works on any 512-byte identify buffer.
 */
#include "disks/uReadHDDSerialNum.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace salvorin::disks {
namespace {

// Byte offsets into the identify data are twice the ATA word numbers: serial at word 10, model at
// word 27, sector count at word 60.
constexpr std::size_t kSerialOffset = 20;
constexpr std::size_t kSerialLength = 20;
constexpr std::size_t kModelOffset = 54;
constexpr std::size_t kModelLength = 40;
constexpr std::size_t kSectorCountOffset = 120;

std::string PhysicalDrivePath(std::int32_t drive) {
  return "\\\\.\\PhysicalDrive" + std::to_string(drive);
}

std::array<std::uint8_t, kSmartCommandBlockSize> CommandBlock(std::uint8_t drive,
                                                              std::uint8_t command) {
  std::array<std::uint8_t, kSmartCommandBlockSize> block{};
  const std::uint32_t bufferSize = kIdentifySize;
  std::memcpy(block.data(), &bufferSize, 4);  // cBufferSize
  block[5] = 1;                               // bSectorCountReg
  block[6] = 1;                               // bSectorNumberReg
  // Bit 4 selects the second drive of a pair: drive 0 gives 0xA0, drive 1 gives 0xB0 and drive 2
  // gives 0xA0 again. The full number goes into byte 12.
  block[9] = static_cast<std::uint8_t>(0xA0 | ((drive & 1) << 4));  // bDriveHeadReg
  block[10] = command;                                              // bCommandReg
  block[12] = drive;                                                // bDriveNumber
  return block;
}

bool Blank(const std::uint8_t* bytes, std::size_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0 || b == 0x20; });
}

// The field's bytes up to the first NUL, without leading and trailing control characters and blanks.
std::string TrimmedField(const std::uint8_t* bytes, std::size_t length) {
  const auto* end = std::find(bytes, bytes + length, 0);
  std::string text(bytes, end);
  // Without the unsigned cast, bytes from 0x80 up could be negative and pass for blanks.
  const auto isBlank = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  const auto first = std::find_if_not(text.begin(), text.end(), isBlank);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), isBlank).base();
  // In a text of blanks only, first is the end and last the beginning, so this test yields an
  // empty string instead of a reversed range.
  return first < last ? std::string(first, last) : std::string();
}

// A text field as the drive sends it, the two characters of each word exchanged, back in
// reading order and trimmed.
std::string DriveText(const std::uint8_t* field, std::size_t length) {
  std::vector<std::uint8_t> text(field, field + length);
  // Swapping comes before trimming, because dropping a single leading character would shift every
  // pair. "DISK" arrives as "IDKS".
  HddSwapBytePairs(text.data(), static_cast<std::int32_t>(length));
  return TrimmedField(text.data(), length);
}

}  // namespace

void HddSwapBytePairs(std::uint8_t* memory, std::int32_t length) {
  // With an odd length the last byte stays where it is; lengths 0 and 1 change nothing.
  for (std::int32_t i = 0; i + 1 < length; i += 2) std::swap(memory[i], memory[i + 1]);
}

bool HddSendSmartCommand(platform::Handle device, std::uint8_t byDrive, std::uint8_t byCommand,
                         std::uint8_t* destination, std::int32_t& length) {
  const auto block = CommandBlock(byDrive, byCommand);
  std::array<std::uint8_t, kSmartReplySize> reply{};
  length = 0;
  std::uint32_t returned = 0;
  if (!platform::Current().DeviceIoControl(device, platform::SMART_RCV_DRIVE_DATA, block.data(),
                                           kSmartCommandBlockSize, reply.data(), kSmartReplySize,
                                           &returned))
    return false;
  // The returned count includes the 16-byte header: 528 gives 512. Signed arithmetic keeps a reply
  // of 10 bytes at -6, which the clamp turns into 0 rather than a huge length.
  const std::int64_t data = static_cast<std::int64_t>(returned) - kSmartReplyHeaderSize;
  length = static_cast<std::int32_t>(std::clamp<std::int64_t>(data, 0, kIdentifySize));
  std::memcpy(destination, reply.data() + kSmartReplyHeaderSize, static_cast<std::size_t>(length));
  return true;
}

bool HddGetNTSmartModel(std::int32_t iDrive, std::string& sModel, std::string& sSerial,
                        std::int64_t& i64MaxSectors) {
  // Zeroed because the reply's length is not checked below: a serial field that a short reply
  // never reached reads as blank, and HddReadIdentify refuses it.
  std::array<std::uint8_t, kIdentifySize> identify{};
  platform::Platform& os = platform::Current();
  const platform::Handle device =
      os.CreateFile(PhysicalDrivePath(iDrive), platform::Access::DeviceCommands,
                    platform::Share::ReadWrite, platform::Creation::OpenExisting);
  if (device == platform::kInvalidHandle) return false;
  std::int32_t length = 0;
  if (!HddSendSmartCommand(device, static_cast<std::uint8_t>(iDrive), kAtaIdentifyDevice,
                           identify.data(), length)) {
    os.CloseHandle(device);
    return false;
  }
  os.CloseHandle(device);
  return HddReadIdentify(identify.data(), sModel, sSerial, i64MaxSectors);
}

bool HddReadIdentify(const std::uint8_t* identify, std::string& sModel, std::string& sSerial,
                     std::int64_t& i64MaxSectors) {
  // Read as unsigned before widening, so that counts from 2^31 up do not turn negative.
  std::uint32_t sectors = 0;
  std::memcpy(&sectors, identify + kSectorCountOffset, 4);
  i64MaxSectors = sectors;
  if (Blank(identify + kSerialOffset, kSerialLength)) return false;
  sModel = DriveText(identify + kModelOffset, kModelLength);
  sSerial = DriveText(identify + kSerialOffset, kSerialLength);
  // Blank looks at all 20 serial bytes while TrimmedField stops at the first NUL, so a serial can
  // pass the earlier test and still come out empty.
  return !sModel.empty() && !sSerial.empty();
}

}  // namespace salvorin::disks
