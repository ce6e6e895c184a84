// The controls the carving scan reads, as its host presents them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recovery/OperationHost.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/volumes/DirectoryEntry.h"
#include "recovery/kinds/Kind.h"

namespace salvorin::recovery {

// A stretch of the source's bytes.
struct SourceRun {
  std::int64_t offset = 0;
  std::int64_t size = 0;
  bool operator==(const SourceRun&) const = default;
};

// A rescued file once it is closed: where it came from on the source and how long it is.
struct RescuedFile {
  std::string name;
  // The kind's name as the user chooses it ("jpeg", "mp4", "custom"), and its class.
  std::string kind;
  FileClass fileClass = FileClass::Other;
  std::int64_t sourceOffset = 0;
  std::int64_t size = 0;
  // A photo rebuilt from pieces: each piece's bytes on the source, in the file's order; empty
  // when the file is the one run from `sourceOffset`.
  std::vector<SourceRun> pieces;
  // With original names: every entry of the card's directories whose first cluster is the file's
  // first sector, the one it was named after first; and the modification time it was given, from
  // that entry or from its own bytes.
  std::vector<volumes::DirectoryEntry> entries;
  std::optional<volumes::EntryTime> modified;
  // A clip repaired by another's index: the rescued clip that lent it, and the bytes of the new
  // index at the file's end (the rest lies on the source from `sourceOffset`).
  std::string indexFrom = {};
  std::int64_t indexBytes = 0;
  // A clip found without its index, which no clip of the card could lend it.
  bool indexMissing = false;
};

class ScanHost : public OperationHost {
 public:
  // Read once, at the start of a run.
  virtual std::string ImageFileName() = 0;
  virtual bool CustomOn() = 0;
  virtual std::string CustomHex() = 0;
  virtual std::string CustomExt() = 0;
  // Whether photos and clips end where their structure says rather than at the next hit or
  // their budget.
  virtual bool WholeFiles() = 0;
  // The kinds to look for besides the custom signature: kind names separated by commas, or "all".
  virtual std::string Kinds() = 0;
  // Whether rescued files take the names and times the card's directories still hold, or the
  // day their own bytes record; they are renamed once the scan is over.
  virtual bool OriginalNames() = 0;

  // Read at the start and again at every hit, so a change during a run affects later files.
  virtual std::string OutputFolder() = 0;
  // Budgets in units of 2000 sectors.
  virtual std::int32_t JpegBudget() = 0;
  virtual std::int32_t AviBudget() = 0;
  virtual std::int32_t CustomBudget() = 0;

  // A rescued file was closed and will not be written again.
  virtual void FileClosed(const RescuedFile& file) = 0;

  // In whole-files mode, the last word on a rebuilt photo before it replaces the cut one: whether
  // it decodes whole and its picture goes on across the `joins` of its pieces (offsets in the
  // photo). A host that has no decoder leaves it to the walk of the coded data.
  virtual bool PhotoDecodes(std::span<const std::uint8_t> /*photo*/,
                            std::span<const std::int64_t> /*joins*/) {
    return true;
  }
  // In whole-files mode, for the rebuild's choice among the pieces that may follow a break: how
  // much the seam at `join` stands out in the picture of `photo`, cut short after a candidate
  // (about 1 where the picture goes on, 0 where too faint to tell; nullopt where it does not
  // decode). A host that has no decoder gives none, and the rebuild goes by the DC values alone.
  using JoinJudge =
      std::function<std::optional<double>(std::span<const std::uint8_t> photo, std::int64_t join)>;
  virtual JoinJudge JudgeOfJoins() { return {}; }
  // In whole-files mode, for the rebuild of a clip where no sample starts in the clusters around
  // a break: whether `sample` of `track`, alone, decodes without a fault. A host that has no
  // decoder gives none, and the rebuild goes by the sample starts alone.
  using SampleJudge =
      std::function<bool(const formats::Track& track, std::span<const std::uint8_t> sample)>;
  virtual SampleJudge JudgeOfSamples() { return {}; }
  // In whole-files mode, for the repair of a clip whose index was never written: the sizes of the
  // frames of sound of `track` that `bytes` begin with, as its decoder takes them. A host that has
  // no decoder gives none, and such a clip is repaired without its sound.
  using AudioSplitter = std::function<std::vector<std::uint32_t>(
      const formats::Track& track, std::span<const std::uint8_t> bytes)>;
  virtual AudioSplitter SplitterOfAudio() { return {}; }
};

}  // namespace salvorin::recovery
