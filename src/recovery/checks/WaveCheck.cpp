// A WAV's samples have no structure of their own to decode: what can be checked is that the
// header describes a sound and that the file holds every byte its header promises.
#include <algorithm>
#include <fstream>
#include <optional>
#include <vector>

#include "recovery/checks/KindChecks.h"
#include "recovery/formats/Riff.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery {
namespace {

using formats::FourCc;

// The chunks before the samples are a few kilobytes; a header that runs past this is not read.
constexpr std::size_t kHeadLength = 1 << 20;

struct WaveLayout {
  bool rf64 = false;
  std::uint64_t riffSize = 0;  // from the header, or ds64 for RF64
  formats::Ds64 ds64;          // RF64 only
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

// Reads `chunk` of `head` into `layout`.
void TakeChunk(std::span<const std::uint8_t> head, const formats::Chunk& chunk,
               WaveLayout& layout) {
  const auto size = static_cast<std::uint32_t>(chunk.size);
  const std::optional<formats::Ds64> ds64 =
      layout.rf64 ? formats::ReadDs64(head, chunk) : std::nullopt;
  if (ds64) {
    layout.ds64 = *ds64;
    layout.riffSize = ds64->riffSize;
  } else if (chunk.id == FourCc("fmt ")) {
    layout.hasFormat = true;
    layout.formatSound =
        chunk.BodyEnd() <= head.size() && DescribesSound(head.data() + chunk.BodyOffset(), size);
  } else if (chunk.id == FourCc("data")) {
    layout.dataStart = chunk.BodyOffset();
    layout.dataSize = layout.rf64 ? formats::Rf64DataSize(size, layout.ds64) : size;
  }
}

}  // namespace

Integrity CheckWaveHeader(std::span<const std::uint8_t> head, std::int64_t fileSize) {
  const std::optional<formats::RiffHeader> riff = formats::ReadRiffHeader(head);
  if (!riff || riff->form != FourCc("WAVE")) return Integrity::Unreadable;
  WaveLayout layout;
  layout.rf64 = riff->Is64();
  layout.riffSize = riff->chunk.size;
  std::uint64_t at = formats::kRiffHeaderLength;
  while (layout.dataStart == 0) {
    const std::optional<formats::Chunk> chunk = formats::ReadChunk(head, at);
    if (!chunk) break;
    TakeChunk(head, *chunk, layout);
    at = chunk->End();
  }
  if (layout.dataStart == 0)
    return at < static_cast<std::uint64_t>(fileSize) && head.size() >= kHeadLength
               ? Integrity::Unchecked
               : Integrity::Unreadable;
  if (!layout.formatSound || layout.riffSize > formats::kLargestChunkSize ||
      layout.dataSize > formats::kLargestChunkSize)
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
