#include "recovery/rebuild/ClipRepair.h"

#include <algorithm>
#include <array>
#include <utility>

#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/MovieWriter.h"
#include "recovery/rebuild/MediaWalk.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::rebuild {
namespace {

using formats::BoxHeader;
using formats::FourCc;
using formats::SampleCoding;
using formats::Track;

// Top-level boxes before the media data: ftyp, free, wide, uuid and the like.
constexpr int kMostHeadBoxes = 32;
// Bytes between two video samples handed to the sound's decoder at a time.
constexpr std::uint64_t kMostSplitBytes = 4 << 20;
// A telemetry sample's top level: its key, type, structure size and repeat count.
constexpr std::size_t kKlvHeader = 8;
// Bytes the walk looks through for the pictures to go on after bytes no track explains: farther
// on they are seldom this clip's.
constexpr std::uint64_t kSearchedAfterGap = 8 << 20;

// Bytes of a file from its first, where `read` reads the source from `start`.
class FileBytes {
 public:
  FileBytes(const ReadAt& read, std::int64_t start, std::int64_t size)
      : read_(read), start_(start), size_(static_cast<std::uint64_t>(size)) {}

  bool Copy(std::uint64_t offset, std::size_t count, std::uint8_t* out) const {
    if (offset > size_ || count > size_ - offset) return false;
    return read_(start_ + static_cast<std::int64_t>(offset), {out, count});
  }
  std::uint64_t Size() const { return size_; }

 private:
  const ReadAt& read_;
  std::int64_t start_;
  std::uint64_t size_;
};

// Where the media data lies, by the top-level boxes before it.
struct MediaBox {
  std::uint64_t offset = 0;        // of its header
  std::uint64_t headerLength = 0;
  std::uint64_t end = 0;           // where its size says it ends, or the source does
};

// The media data of a clip that has no index before it; none where a `moov` comes first.
std::optional<MediaBox> FindMedia(const FileBytes& file) {
  std::uint64_t at = 0;
  for (int box = 0; box < kMostHeadBoxes; ++box) {
    const std::optional<BoxHeader> header = formats::ReadBoxHeader(file, at);
    if (!header || header->type == FourCc("moov")) return std::nullopt;
    if (header->type == FourCc("mdat")) {
      const std::uint64_t room = file.Size() - at;
      const std::uint64_t size = header->RunsToEnd() ? room : std::min(header->size, room);
      if (size < header->headerLength) return std::nullopt;
      return MediaBox{at, header->headerLength, at + size};
    }
    if (!header->HoldsItsHeader() || header->size > file.Size() - at) return std::nullopt;
    at += header->size;
  }
  return std::nullopt;
}

const Track* FirstOf(const formats::SampleIndex& index, SampleCoding coding, std::size_t* at) {
  for (std::size_t i = 0; i < index.tracks.size(); ++i)
    if (index.tracks[i].coding == coding && (coding == SampleCoding::Telemetry ||
                                             !index.tracks[i].decoderConfig.empty())) {
      *at = i;
      return &index.tracks[i];
    }
  return nullptr;
}

// The size of the telemetry sample that `bytes` begin, by its top-level KLV header; 0 where they
// begin none.
std::uint32_t TelemetrySize(const Track& track, std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kKlvHeader) return 0;
  const std::uint64_t structure = bytes[5];
  const std::uint64_t repeat = BigEndian16(bytes.data() + 6);
  const std::uint64_t size = kKlvHeader + ((structure * repeat + 3) & ~std::uint64_t{3});
  if (size > bytes.size()) return 0;
  const auto fits = formats::LookAtSampleStart(track, bytes.first(size), static_cast<std::uint32_t>(size));
  return fits == formats::SampleLook::Fits ? static_cast<std::uint32_t>(size) : 0;
}

class Repair {
 public:
  Repair(const FileBytes& file, const MediaBox& media, std::int64_t clusterSize,
         const ScanHost::SampleJudge& decodes, const ScanHost::AudioSplitter& split)
      : file_(file), media_(media), clusterSize_(clusterSize), decodes_(decodes), split_(split) {}

  std::optional<RepairedClip> With(const ReferenceClip& reference) {
    std::size_t videoAt = 0;
    const Track* video = FirstOf(reference.index, SampleCoding::Avc, &videoAt);
    if (video == nullptr) video = FirstOf(reference.index, SampleCoding::Hevc, &videoAt);
    if (video == nullptr) return std::nullopt;
    const std::uint64_t begin = media_.offset + media_.headerLength;
    const WalkedMedia walked =
        WalkVideo(Reader(), begin, media_.end, video->coding, video->nalLengthSize,
                  static_cast<std::uint64_t>(clusterSize_), {.searchedAfterGap = kSearchedAfterGap});
    if (!IsThisVideo(*video, walked)) return std::nullopt;

    std::size_t soundAt = 0;
    std::size_t telemetryAt = 0;
    const Track* sound = split_ ? FirstOf(reference.index, SampleCoding::Aac, &soundAt) : nullptr;
    const Track* telemetry = FirstOf(reference.index, SampleCoding::Telemetry, &telemetryAt);
    std::vector<formats::NewTrack> tracks{{videoAt, {}}, {soundAt, {}}, {telemetryAt, {}}};
    std::vector<formats::NewSample>& pictures = tracks[0].samples;
    RepairedClip repaired;
    std::uint64_t mediaEnd = begin;
    std::size_t nextRun = 0;
    for (const VideoUnit& unit : walked.video) {
      // Bytes before the unit that no track explains are another file's: the video goes on after
      // them only where the unit decodes.
      bool spoiled = false;
      for (; nextRun < walked.between.size() && walked.between[nextRun].offset < unit.offset;
           ++nextRun) {
        const ByteRun& run = walked.between[nextRun];
        const std::uint64_t explained =
            Split(run, sound, telemetry, tracks[1].samples, tracks[2].samples);
        spoiled = spoiled || explained < run.size;
        if (!spoiled) mediaEnd = run.offset + run.size;
      }
      if (spoiled && !Decodes(*video, unit)) break;
      pictures.push_back({unit.offset, unit.size, unit.key});
      repaired.keyFrames += unit.key ? 1 : 0;
      mediaEnd = unit.offset + unit.size;
    }
    std::erase_if(tracks[1].samples, [&](const formats::NewSample& s) { return s.offset >= mediaEnd; });
    std::erase_if(tracks[2].samples, [&](const formats::NewSample& s) { return s.offset >= mediaEnd; });
    repaired.videoSamples = std::ssize(pictures);
    repaired.soundSamples = std::ssize(tracks[1].samples);
    std::erase_if(tracks, [](const formats::NewTrack& track) { return track.samples.empty(); });

    Result<std::vector<std::uint8_t>> moov = formats::WriteMovie(reference.moov, tracks);
    if (moov.Failed()) return std::nullopt;
    std::optional<std::vector<std::uint8_t>> head = HeadSized(mediaEnd);
    if (!head) return std::nullopt;
    repaired.head = std::move(*head);
    repaired.media = {static_cast<std::int64_t>(begin), static_cast<std::int64_t>(mediaEnd - begin)};
    repaired.moov = std::move(moov.Value());
    return repaired;
  }

 private:
  ReadAt Reader() const {
    return [this](std::int64_t offset, std::span<std::uint8_t> into) {
      return offset >= 0 && file_.Copy(static_cast<std::uint64_t>(offset), into.size(), into.data());
    };
  }

  // Whether the media data is the reference's video: its samples walk, and the first key frame
  // decodes by the reference's configuration where the host can tell.
  bool IsThisVideo(const Track& video, const WalkedMedia& walked) const {
    const auto key = std::find_if(walked.video.begin(), walked.video.end(),
                                  [](const VideoUnit& unit) { return unit.key; });
    return key != walked.video.end() && (!CanTell(video) || Decodes(video, *key));
  }

  // Whether the host's decoder tells a frame decoded alone from a spoiled one: H.264's does.
  bool CanTell(const Track& video) const {
    return decodes_ && video.coding == SampleCoding::Avc;
  }

  // Where the decoder cannot tell, a unit after bytes no track explains is not taken.
  bool Decodes(const Track& video, const VideoUnit& unit) const {
    if (!CanTell(video)) return false;
    std::vector<std::uint8_t> frame(unit.size);
    return file_.Copy(unit.offset, frame.size(), frame.data()) && decodes_(video, frame);
  }

  // The bytes between two video samples: telemetry samples by their KLV sizes, frames of sound
  // as the decoder takes them, until neither explains what follows. How many bytes they explain.
  std::uint64_t Split(const ByteRun& run, const Track* sound, const Track* telemetry,
                      std::vector<formats::NewSample>& soundSamples,
                      std::vector<formats::NewSample>& telemetrySamples) const {
    std::uint64_t at = run.offset;
    const std::uint64_t end = run.offset + run.size;
    std::vector<std::uint8_t> bytes;
    while (at < end) {
      bytes.resize(static_cast<std::size_t>(std::min(end - at, kMostSplitBytes)));
      if (!file_.Copy(at, bytes.size(), bytes.data())) break;
      if (telemetry != nullptr)
        if (const std::uint32_t size = TelemetrySize(*telemetry, bytes); size > 0) {
          telemetrySamples.push_back({at, size, true});
          at += size;
          continue;
        }
      if (sound == nullptr) break;
      const std::vector<std::uint32_t> frames = split_(*sound, bytes);
      if (frames.empty()) break;
      for (const std::uint32_t size : frames) {
        soundSamples.push_back({at, size, true});
        at += size;
      }
    }
    return at - run.offset;
  }

  // The bytes before the media data, the `mdat` header's size set to end at `mediaEnd`; none
  // where its header has no room for that size.
  std::optional<std::vector<std::uint8_t>> HeadSized(std::uint64_t mediaEnd) const {
    std::vector<std::uint8_t> head(static_cast<std::size_t>(media_.offset + media_.headerLength));
    if (!file_.Copy(0, head.size(), head.data())) return std::nullopt;
    const std::uint64_t size = mediaEnd - media_.offset;
    std::uint8_t* header = head.data() + media_.offset;
    if (media_.headerLength == BoxHeader::kLongLength) {
      for (int i = 0; i < 8; ++i) header[8 + i] = static_cast<std::uint8_t>(size >> (56 - 8 * i));
      return head;
    }
    if (size > 0xFFFFFFFFu) return std::nullopt;
    for (int i = 0; i < 4; ++i) header[i] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
    return head;
  }

  const FileBytes& file_;
  const MediaBox& media_;
  std::int64_t clusterSize_;
  const ScanHost::SampleJudge& decodes_;
  const ScanHost::AudioSplitter& split_;
};

}  // namespace

std::optional<RepairedClip> RepairClip(std::int64_t start, const SourceLayout& layout,
                                       const ReadAt& read,
                                       const std::vector<ReferenceClip>& references,
                                       const ScanHost::SampleJudge& decodes,
                                       const ScanHost::AudioSplitter& split) {
  if (start < 0 || start >= layout.size) return std::nullopt;
  const FileBytes file(read, start, layout.size - start);
  std::optional<MediaBox> media = FindMedia(file);
  if (!media) return std::nullopt;
  // The next file's first cluster ends the media data: a clip cut off is most often followed by
  // the camera's next one, whose pictures would decode as well.
  for (const std::int64_t next : layout.starts)
    if (next > start)
      media->end = std::min(media->end, static_cast<std::uint64_t>(next - start));
  Repair repair(file, *media, layout.geometry.size, decodes, split);
  for (std::size_t i = 0; i < references.size(); ++i)
    if (std::optional<RepairedClip> repaired = repair.With(references[i])) {
      repaired->reference = i;
      repaired->media.offset += start;
      return repaired;
    }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadMoovOf(const ReadAt& read, std::int64_t size,
                                                    std::int64_t mostBytes) {
  const FileBytes file(read, 0, size);
  formats::BoxWalk walk(file, {0, file.Size()}, kMostHeadBoxes);
  while (const std::optional<formats::Box> box = walk.Next()) {
    if (box->type != FourCc("moov")) continue;
    if (box->Size() > static_cast<std::uint64_t>(mostBytes)) return std::nullopt;
    std::vector<std::uint8_t> moov(static_cast<std::size_t>(box->Size()));
    if (!file.Copy(box->offset, moov.size(), moov.data())) return std::nullopt;
    return moov;
  }
  return std::nullopt;
}

}  // namespace salvorin::recovery::rebuild
