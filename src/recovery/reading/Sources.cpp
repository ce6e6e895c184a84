/*
 * Opens the source a user picked, reads image files, and holds the search for the first unreadable
 * sector that drives and images share. A source first tries a large read; on an error it hands
 * ReadUpToFirstUnreadable a callback that seeks and reads one piece, and then sets its position to
 * where the good data ended. Failures come back as a ReadResult, or as a Fault when opening.
 */
#include "recovery/reading/Sources.h"

#include <algorithm>

#include "recovery/reading/DriveSources.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery {
namespace {

ReadResult LastErrorFailure(std::int64_t bytes) {
  return ReadFailure(bytes, platform::Current().GetLastError());
}

}  // namespace

ReadResult ReadFailure(std::int64_t bytes, platform::ErrorCode code) {
  return {bytes, true, platform::IsDeviceGoneError(code), platform::Current().ErrorText(code)};
}

// Bytes before `good` are in the buffer, and `doubtEnd` is the end of the smallest piece that
// failed. With sector 5 of 8 bad, 0 to 3 read, 4 to 5 fail, 4 reads, and then 5 fails alone, so 5
// sectors are delivered.
ReadResult ReadUpToFirstUnreadable(std::span<std::uint8_t> into, const PieceReader& readAt) {
  const auto size = static_cast<std::int64_t>(into.size());
  const auto pieceAt = [&](std::int64_t from, std::int64_t to) {
    return readAt(from, into.subspan(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from)));
  };
  std::int64_t good = 0;
  std::int64_t doubtEnd = size;
  while (doubtEnd - good > kSectorSize) {
    // Rounded down to whole sectors but never below one. As more than a sector is in doubt here,
    // the piece is always shorter than the doubt and each pass shrinks it.
    const std::int64_t half = std::max(kSectorSize, (doubtEnd - good) / 2 / kSectorSize * kSectorSize);
    const PieceRead piece = pieceAt(good, good + half);
    if (piece.error != 0) {
      if (platform::IsDeviceGoneError(piece.error)) return ReadFailure(good, piece.error);
      doubtEnd = good + half;
      continue;
    }
    if (piece.bytes < half) return {good + piece.bytes, false, false, {}};  // the data ends here
    good += half;
  }
  // Runs to `size` and not to `doubtEnd`: if the suspect sector reads this time, the rest of the
  // run still has to be delivered.
  while (good < size) {
    const std::int64_t want = std::min(kSectorSize, size - good);
    const PieceRead piece = pieceAt(good, good + want);
    if (piece.error != 0) return ReadFailure(good, piece.error);
    good += piece.bytes;
    if (piece.bytes < want) break;
  }
  return {good, false, false, {}};
}

// size_ needs the open file; it is declared after file_ in the class and so initialised after it.
ImageFileSource::ImageFileSource(const std::string& fileName)
    : file_(fileName, platform::fmOpenRead | platform::fmShareDenyNone), size_(file_.Size()) {}

ReadResult ImageFileSource::Read(std::span<std::uint8_t> into) {
  platform::Platform& os = platform::Current();
  const std::int64_t start = file_.Position();
  std::int64_t done = 0;
  // The system may deliver less than asked without an error, so the loop goes on until the buffer
  // is full or a read gives 0 bytes.
  while (done < static_cast<std::int64_t>(into.size())) {
    std::uint32_t n = 0;
    const auto want = static_cast<std::uint32_t>(into.size() - static_cast<std::size_t>(done));
    if (!os.ReadFile(file_.FileHandle(), into.data() + done, want, &n)) {
      // A device may refuse a whole request for one bad sector: find the first one it refuses.
      if (into.size() <= kSectorSize) return LastErrorFailure(0);
      // The search begins again at `start`, covering bytes already delivered in earlier passes, so
      // its result counts for the whole buffer.
      const ReadResult result = ReadUpToFirstUnreadable(into, [&](std::int64_t offset, auto piece) {
        std::uint32_t got = 0;
        if (!Seek(start + offset)) return PieceRead{0, os.GetLastError()};
        if (!os.ReadFile(file_.FileHandle(), piece.data(), static_cast<std::uint32_t>(piece.size()),
                         &got))
          return PieceRead{0, os.GetLastError()};
        return PieceRead{got, 0};
      });
      Seek(start + result.bytes);
      return result;
    }
    if (n == 0) break;
    done += n;
  }
  return {done, false, false, {}};
}

bool ImageFileSource::Seek(std::int64_t position) {
  return file_.Seek(position, platform::SeekOrigin::Begin) == position;
}

std::string DriveNameOfLine(const std::string& line) {
  const auto colon = line.find(':');
  return colon == std::string::npos ? std::string() : line.substr(0, colon);
}

OpenedSource OpenSource(TReadDATA kind, const std::string& name) {
  if (kind == TReadDATA::rdHardDisk) return OpenPhysicalDrive(name);
  // Only the first character counts; an empty name stays empty and OpenVolume refuses it.
  if (kind == TReadDATA::rdLogicDisk) return OpenVolume(name.substr(0, 1));
  // The image constructor throws where the drive functions return a Fault; this gives callers one
  // way to learn of a failure.
  try {
    return std::unique_ptr<SectorSource>(std::make_unique<ImageFileSource>(name));
  } catch (const platform::EStreamError& e) {
    return Fault(e.what());
  }
}

}  // namespace salvorin::recovery
