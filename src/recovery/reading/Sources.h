// Where an operation reads from: the kinds of source a user picks, and the sector sources.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "recovery/support/Fault.h"
#include "platform/Streams.h"

namespace salvorin::recovery {

enum class TReadDATA { rdHardDisk, rdLogicDisk, rdFile };

// What one read of a source gave.
struct ReadResult {
  std::int64_t bytes = 0;  // delivered into the buffer, in order from the current position
  bool failed = false;     // reading stopped on an error rather than at the end of the data
  bool gone = false;       // that error says the device itself went away
  std::string reason;      // the system's words for that error
};

// The failure of a read that ended on system error `code`.
ReadResult ReadFailure(std::int64_t bytes, platform::ErrorCode code);

// One read of a piece of a run of sectors: the bytes delivered, and the system's error code when
// the read failed (0 when it did not).
struct PieceRead {
  std::int64_t bytes = 0;
  platform::ErrorCode error = 0;
};
using PieceReader = std::function<PieceRead(std::int64_t offset, std::span<std::uint8_t> piece)>;

// After a read of the run of sectors `into` failed: delivers what reads of it, up to the first
// unreadable sector. The part in doubt is halved, a piece that reads is kept and one that fails is
// searched further, so a bad sector costs a few reads rather than one read for every sector before
// it; the sector found is read once more, alone, and from there the reading goes on sector by
// sector. `readAt` reads a piece at an offset into the run.
ReadResult ReadUpToFirstUnreadable(std::span<std::uint8_t> into, const PieceReader& readAt);

class SectorSource {
 public:
  virtual ~SectorSource() = default;
  // Size in bytes, or -1 when unknown.
  virtual std::int64_t Size() = 0;
  // Fills `into` (a whole number of sectors) from the current position, as far as the data goes.
  // When an error stops the read, everything before the first unreadable sector is delivered,
  // and the position is left at that sector.
  virtual ReadResult Read(std::span<std::uint8_t> into) = 0;
  // Moves to byte `position` (a whole number of sectors); False when the system refuses.
  virtual bool Seek(std::int64_t position) = 0;
};

// A raw image file, opened read-only. Its last sector may be partial.
class ImageFileSource final : public SectorSource {
 public:
  // Raises platform::EFOpenError naming the file and the reason.
  explicit ImageFileSource(const std::string& fileName);

  std::int64_t Size() override { return size_; }
  ReadResult Read(std::span<std::uint8_t> into) override;
  bool Seek(std::int64_t position) override;

 private:
  platform::TFileStream file_;
  std::int64_t size_;
};

// The opened source, or why it did not open, naming it.
using OpenedSource = Result<std::unique_ptr<SectorSource>>;

// The drive a list line names: the text before its first ":", empty when it has none.
std::string DriveNameOfLine(const std::string& line);

// Opens the source named as the user chose it: a drive number, a drive letter or a file name.
OpenedSource OpenSource(TReadDATA kind, const std::string& name);

}  // namespace salvorin::recovery
