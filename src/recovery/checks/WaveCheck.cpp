// A WAV's samples have no structure of their own to decode: what can be checked is that the
// header describes a sound and that the file holds every byte its header promises.
#include <algorithm>
#include <fstream>
#include <vector>

#include "recovery/checks/KindChecks.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery {
namespace {


// The chunks before the samples are a few kilobytes; a header that runs past this is not read.
constexpr std::size_t kHeadLength = 1 << 20;
constexpr std::uint32_t kSizeInDs64 = 0xFFFFFFFF;  // RF64's 32-bit sizes that defer to ds64
constexpr std::uint64_t kLargestSize = std::uint64_t{1} << 60;  // no source holds more

struct WaveLayout {
  std::uint64_t riffSize = 0;      // from the header, or ds64 for RF64
  std::uint64_t ds64DataSize = 0;  // RF64 only
  bool hasFormat = false;
  bool formatSound = false;        // the fmt chunk describes a sound
  std::uint64_t dataStart = 0;     // 0 until the data chunk is found
  std::uint64_t dataSize = 0;
};

bool DescribesSound(const std::uint8_t* format, std::uint32_t size) {
  if (size < 16) return false;
  const std::uint16_t tag = LittleEndian16(format);
  const std::uint16_t channels = LittleEndian16(format + 2);
  const std::uint32_t rate = LittleEndian32(format + 4);
  const std::uint16_t blockAlign = LittleEndian16(format + 12);
  return tag != 0 && channels != 0 && rate != 0 && blockAlign != 0;
}

// Reads the chunk at `at` of `head` into `layout`; the offset of the next chunk.
std::uint64_t TakeChunk(std::span<const std::uint8_t> head, std::uint64_t at, WaveLayout& layout) {
  const std::uint8_t* chunk = head.data() + at;
  const std::uint32_t size = LittleEndian32(chunk + 4);
  const std::uint64_t bodyEnd = at + 8 + size;
  const bool bodyInHead = bodyEnd <= head.size();
  if (Holds(chunk, 0, "ds64") && size >= 16 && bodyInHead) {
    layout.riffSize = LittleEndian64(chunk + 8);
    layout.ds64DataSize = LittleEndian64(chunk + 16);
  } else if (Holds(chunk, 0, "fmt ")) {
    layout.hasFormat = true;
    layout.formatSound = bodyInHead && DescribesSound(chunk + 8, size);
  } else if (Holds(chunk, 0, "data")) {
    layout.dataStart = at + 8;
    layout.dataSize = size == kSizeInDs64 ? layout.ds64DataSize : size;
  }
  return bodyEnd + (size & 1);
}

}  // namespace

Integrity CheckWaveHeader(std::span<const std::uint8_t> head, std::int64_t fileSize) {
  if (head.size() < 12 || !Holds(head.data(), 8, "WAVE")) return Integrity::Unreadable;
  const bool rf64 = Holds(head.data(), 0, "RF64");
  if (!rf64 && !Holds(head.data(), 0, "RIFF")) return Integrity::Unreadable;
  WaveLayout layout;
  layout.riffSize = LittleEndian32(head.data() + 4);
  std::uint64_t at = 12;
  while (layout.dataStart == 0 && at + 8 <= head.size()) at = TakeChunk(head, at, layout);
  if (layout.dataStart == 0)
    return at < static_cast<std::uint64_t>(fileSize) && head.size() >= kHeadLength
               ? Integrity::Unchecked
               : Integrity::Unreadable;
  if (!layout.formatSound || layout.riffSize > kLargestSize || layout.dataSize > kLargestSize)
    return Integrity::Unreadable;
  const std::uint64_t dataEnd = layout.dataStart + layout.dataSize;
  const std::uint64_t riffEnd = 8 + layout.riffSize;
  // Sizes that were never written (a recording cut off leaves a RIFF size too small for its
  // samples), or that promise more than the file holds.
  const bool promisesMore = dataEnd > riffEnd || riffEnd > static_cast<std::uint64_t>(fileSize);
  return promisesMore ? Integrity::Damaged : Integrity::Whole;
}

Integrity CheckWaveFile(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary | std::ios::ate);
  if (!in) return Integrity::Unreadable;
  const std::int64_t fileSize = in.tellg();
  std::vector<std::uint8_t> head(std::min<std::int64_t>(fileSize, kHeadLength));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size())))
    return Integrity::Unreadable;
  return CheckWaveHeader(head, fileSize);
}

}  // namespace salvorin::recovery
