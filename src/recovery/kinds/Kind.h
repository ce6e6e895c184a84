// A kind of file the scan can rescue: how its first sector looks, what its files are called,
// where a file of it ends, and the class it belongs to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "recovery/kinds/FileEnds.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery {

// What a file is for the user, which decides its budget, its check and how it is shown.
enum class FileClass { Photo, Raw, Clip, Sound, Other };

// How the files of a kind found in pieces are put back together after a whole-files scan.
enum class Rebuild {
  None,         // they stay as the scan cut them
  CodedData,    // a photo cut where its coded data breaks: the walk of that data finds each next piece
  SampleIndex,  // a clip: its own index says where every sample lies, and each cluster is checked
};

// The library that decodes a kind's files, for their check and their thumbnail.
enum class Decoder {
  None,             // nothing decodes them: they stay unchecked
  Jpeg,             // libjpeg-turbo
  Heif,             // libheif
  Raw,              // LibRaw
  QuickTimeClip,    // FFmpeg's "mov" demuxer
  TransportClip,    // FFmpeg's "mpegts" demuxer
  AviClip,          // FFmpeg's "avi" demuxer
  Png,              // libpng
  Gif,              // giflib
  Tiff,             // libtiff
  WaveHeader,       // the header read against the file's length
};

// Where a kind's files record the day they were made, for the names sorted by day.
enum class OwnDate {
  None,
  Exif,         // DateTimeOriginal of the Exif APP1
  MovieHeader,  // mvhd's creation time
};

// One byte a kind's first sector holds at a fixed offset. The scan's cheap first test passes a
// sector when any probe of any kind turned on matches it; the kind's full test decides after.
struct ByteProbe {
  std::uint16_t offset;
  std::uint8_t value;
};

class Kind {
 public:
  virtual ~Kind() = default;

  // The name the user chooses it by (`--kinds`), lower case, no blanks.
  virtual std::string_view Name() const = 0;
  // What it holds, for the list of kinds: "MP4, MOV, 3GP clips".
  virtual std::string_view Description() const = 0;
  // Every extension its files may get, dot included, blank-separated: ".mp4 .m4v .mov .3gp".
  virtual std::string_view Extensions() const = 0;
  virtual FileClass Class() const = 0;
  virtual Decoder DecodedBy() const = 0;
  virtual OwnDate DatedBy() const = 0;
  // How a file of it found in pieces is put back together after the scan, in whole-files mode.
  virtual Rebuild RebuiltBy() const = 0;
  // At least one of them matches every sector that Identify accepts.
  virtual std::vector<ByteProbe> Probes() const = 0;
  // The extension, dot included, of the file that `sector` (512 bytes) begins, chosen from its own
  // bytes; empty when it begins no file of this kind. `following` holds the source's next bytes
  // after the sector that are at hand, up to kLookahead of them, and may be empty.
  virtual std::string_view Identify(const std::uint8_t* sector,
                                    std::span<const std::uint8_t> following) const = 0;
  // The end finder for a file of it in whole-files mode, that starts with `roomOnSource` bytes
  // left on the source (-1 when unknown); null when its structure is not followed.
  virtual std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t roomOnSource) const = 0;
  // In whole-files mode, whether a file whose structure holds runs to its end past its budget.
  virtual bool RunsPastBudget() const { return true; }
};

}  // namespace salvorin::recovery
