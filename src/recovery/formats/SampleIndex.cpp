#include "recovery/formats/SampleIndex.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::formats {
namespace {

constexpr std::uint64_t kFullBoxFields = 4;  // version and flags
// A visual sample entry's fields before its children: 6 reserved bytes, the data reference index
// and 70 bytes of picture fields.
constexpr std::uint64_t kVisualEntryFields = 78;
constexpr std::uint64_t kAvcLengthSizeAt = 4;    // in avcC
constexpr std::uint64_t kHevcLengthSizeAt = 21;  // in hvcC
constexpr std::uint32_t kStscEntrySize = 12;

// The body of one box, read field by field, each checked against the box's end.
class BoxBody {
 public:
  BoxBody(std::span<const std::uint8_t> moov, const Box& box)
      : bytes_(moov.subspan(box.bodyOffset, box.BodySize())) {}

  std::optional<std::uint8_t> U8(std::uint64_t at) const {
    if (!Holds(at, 1)) return std::nullopt;
    return bytes_[at];
  }
  std::optional<std::uint16_t> U16(std::uint64_t at) const {
    if (!Holds(at, 2)) return std::nullopt;
    return BigEndian16(bytes_.data() + at);
  }
  std::optional<std::uint32_t> U32(std::uint64_t at) const {
    if (!Holds(at, 4)) return std::nullopt;
    return BigEndian32(bytes_.data() + at);
  }

 private:
  bool Holds(std::uint64_t at, std::uint64_t count) const {
    return at <= bytes_.size() && count <= bytes_.size() - at;
  }

  std::span<const std::uint8_t> bytes_;
};

std::string TypeName(std::uint32_t type) {
  std::string name;
  for (int shift = 24; shift >= 0; shift -= 8) name += static_cast<char>((type >> shift) & 0xFF);
  return name;
}

// What the reader of one track knows: the moov's bytes and the track's number, for its faults.
struct TrackBytes {
  std::span<const std::uint8_t> moov;
  std::size_t number = 0;  // from 1, in the moov's order

  Fault Wrong(const std::string& what) const {
    return Fault(what + " in track " + std::to_string(number));
  }
  Result<Box> Child(const Box& parent, std::uint32_t type) const {
    const std::optional<Box> child = FindChild(SpanBytes(moov), parent.Body(), type);
    if (!child) return Wrong("no " + TypeName(type));
    return *child;
  }
  BoxBody Body(const Box& box) const { return BoxBody(moov, box); }
};

Result<std::uint32_t> ReadHandler(const TrackBytes& track, const Box& mdia) {
  const Result<Box> hdlr = track.Child(mdia, FourCc("hdlr"));
  if (hdlr.Failed()) return hdlr.Why();
  // Version and flags, then a field QuickTime gives the component's type, then the handler.
  const std::optional<std::uint32_t> handler = track.Body(hdlr.Value()).U32(kFullBoxFields + 4);
  if (!handler) return track.Wrong("hdlr cut short");
  return *handler;
}

struct SampleEntry {
  std::uint32_t format = 0;
  SampleCoding coding = SampleCoding::Other;
  int nalLengthSize = 0;
  std::vector<std::uint8_t> decoderConfig;
};

SampleCoding CodingOf(std::uint32_t format) {
  switch (format) {
    case FourCc("avc1"):
    case FourCc("avc3"):
      return SampleCoding::Avc;
    case FourCc("hvc1"):
    case FourCc("hev1"):
      return SampleCoding::Hevc;
    case FourCc("gpmd"):
      return SampleCoding::Telemetry;
    default:
      return SampleCoding::Other;
  }
}

// The decoder configuration of a video entry, and the NAL length size it gives.
Result<SampleEntry> ReadDecoderConfig(const TrackBytes& track, const Box& entry,
                                      SampleCoding coding) {
  if (entry.BodySize() < kVisualEntryFields)
    return track.Wrong(TypeName(entry.type) + " cut short");
  const BoxSpan children{entry.bodyOffset + kVisualEntryFields, entry.end};
  const bool avc = coding == SampleCoding::Avc;
  const std::uint32_t type = avc ? FourCc("avcC") : FourCc("hvcC");
  const std::optional<Box> config = FindChild(SpanBytes(track.moov), children, type);
  if (!config) return track.Wrong("no " + TypeName(type));
  const std::optional<std::uint8_t> field =
      track.Body(*config).U8(avc ? kAvcLengthSizeAt : kHevcLengthSizeAt);
  if (!field) return track.Wrong(TypeName(type) + " cut short");
  const int size = (*field & 0x03) + 1;
  if (size == 3) return track.Wrong("a NAL length size of 3");
  const auto body = std::span(track.moov).subspan(config->bodyOffset, config->BodySize());
  return SampleEntry{entry.type, coding, size, {body.begin(), body.end()}};
}

// An MPEG-4 descriptor's header: its tag, then its size in up to four bytes of 7 bits.
struct Descriptor {
  std::uint8_t tag = 0;
  std::size_t body = 0;  // where its fields begin
  std::size_t end = 0;
};

std::optional<Descriptor> ReadDescriptor(std::span<const std::uint8_t> bytes, std::size_t at) {
  if (at >= bytes.size()) return std::nullopt;
  Descriptor descriptor{bytes[at], at + 1, 0};
  std::size_t size = 0;
  for (int i = 0; i < 4; ++i) {
    if (descriptor.body >= bytes.size()) return std::nullopt;
    const std::uint8_t byte = bytes[descriptor.body++];
    size = (size << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0) break;
  }
  if (size > bytes.size() - descriptor.body) return std::nullopt;
  descriptor.end = descriptor.body + size;
  return descriptor;
}

// The AudioSpecificConfig of an `mp4a` entry: its esds's ES descriptor holds a decoder config
// descriptor of MPEG-4 audio, which holds it. None where any of them is missing or cut short.
std::optional<std::vector<std::uint8_t>> ReadAudioConfig(const TrackBytes& track,
                                                         const Box& entry) {
  constexpr std::uint64_t kSoundEntryFields = 28;  // a QuickTime version 0 sound description
  constexpr std::uint64_t kVersionAt = 8;
  constexpr std::uint64_t kFieldsOfVersion[] = {kSoundEntryFields, kSoundEntryFields + 16,
                                                kSoundEntryFields + 36};
  const std::optional<std::uint16_t> version = track.Body(entry).U16(kVersionAt);
  if (!version || *version > 2 || entry.BodySize() < kFieldsOfVersion[*version]) return std::nullopt;
  const BoxSpan children{entry.bodyOffset + kFieldsOfVersion[*version], entry.end};
  // A QuickTime movie keeps it in a `wave` box of the entry.
  const SpanBytes bytes(track.moov);
  std::optional<Box> esds = FindChild(bytes, children, FourCc("esds"));
  if (!esds)
    if (const std::optional<Box> wave = FindChild(bytes, children, FourCc("wave")))
      esds = FindChild(bytes, wave->Body(), FourCc("esds"));
  if (!esds || esds->BodySize() < 4) return std::nullopt;
  const auto fields = std::span(track.moov).subspan(esds->bodyOffset + 4, esds->BodySize() - 4);
  const std::optional<Descriptor> es = ReadDescriptor(fields, 0);
  if (!es || es->tag != 0x03 || es->end - es->body < 3) return std::nullopt;
  const std::uint8_t flags = fields[es->body + 2];
  std::size_t at = es->body + 3;
  if (flags & 0x80) at += 2;                                        // depends on an ES
  if ((flags & 0x40) && at < es->end) at += 1 + fields[at];         // a URL
  if (flags & 0x20) at += 2;                                        // an OCR stream
  const std::optional<Descriptor> decoder = ReadDescriptor(fields.first(es->end), at);
  constexpr std::size_t kDecoderConfigFields = 13;
  constexpr std::uint8_t kMpeg4Audio = 0x40;
  if (!decoder || decoder->tag != 0x04 || decoder->end - decoder->body < kDecoderConfigFields ||
      fields[decoder->body] != kMpeg4Audio)
    return std::nullopt;
  const std::optional<Descriptor> specific =
      ReadDescriptor(fields.first(decoder->end), decoder->body + kDecoderConfigFields);
  if (!specific || specific->tag != 0x05 || specific->end == specific->body) return std::nullopt;
  const auto config = fields.subspan(specific->body, specific->end - specific->body);
  return std::vector<std::uint8_t>(config.begin(), config.end());
}

Result<SampleEntry> ReadFirstEntry(const TrackBytes& track, const Box& stbl) {
  const Result<Box> stsd = track.Child(stbl, FourCc("stsd"));
  if (stsd.Failed()) return stsd.Why();
  // Version and flags, then the count of entries.
  const Box& box = stsd.Value();
  const BoxSpan entries{box.bodyOffset + std::min<std::uint64_t>(box.BodySize(), 8), box.end};
  const SpanBytes bytes(track.moov);
  const std::optional<Box> first = BoxWalk(bytes, entries, 1).Next();
  if (!first) return track.Wrong("no sample entry in stsd");
  const SampleCoding coding = CodingOf(first->type);
  if (coding == SampleCoding::Avc || coding == SampleCoding::Hevc)
    return ReadDecoderConfig(track, *first, coding);
  // Sound whose configuration cannot be read is still indexed, only not split into frames.
  if (first->type == FourCc("mp4a"))
    if (std::optional<std::vector<std::uint8_t>> config = ReadAudioConfig(track, *first))
      return SampleEntry{first->type, SampleCoding::Aac, 0, std::move(*config)};
  return SampleEntry{first->type, coding, 0, {}};
}

// A table of fixed-size entries after a full box's fields, its count checked against the bytes the
// box holds, so that no count can claim more entries than there are bytes for.
struct Table {
  std::span<const std::uint8_t> entries;
  std::uint32_t count = 0;
  std::uint32_t entrySize = 0;

  std::uint32_t U32(std::uint32_t entry, std::uint32_t field = 0) const {
    return BigEndian32(entries.data() + std::uint64_t{entry} * entrySize + field);
  }
  std::uint64_t U64(std::uint32_t entry) const {
    return BigEndian64(entries.data() + std::uint64_t{entry} * entrySize);
  }
};

// The table whose count lies `countAt` bytes into `box`'s body, its entries right after.
Result<Table> ReadTable(const TrackBytes& track, const Box& box, std::uint64_t countAt,
                        std::uint32_t entrySize) {
  const std::optional<std::uint32_t> count = track.Body(box).U32(countAt);
  if (!count) return track.Wrong(TypeName(box.type) + " cut short");
  const std::uint64_t first = countAt + 4;
  if (std::uint64_t{*count} * entrySize > box.BodySize() - first)
    return track.Wrong(TypeName(box.type) + " holds fewer entries than its count of " +
                       std::to_string(*count));
  return Table{track.moov.subspan(box.bodyOffset + first, std::uint64_t{*count} * entrySize),
               *count, entrySize};
}

// The sizes of a track's samples: one for all, or one each.
struct SampleSizes {
  std::uint32_t constant = 0;  // 0: each has its own, in the table
  std::uint32_t count = 0;
  Table table;

  std::uint32_t Of(std::uint32_t sample) const {
    return constant != 0 ? constant : table.U32(sample);
  }
};

Result<SampleSizes> ReadSampleSizes(const TrackBytes& track, const Box& stbl) {
  const Result<Box> stsz = track.Child(stbl, FourCc("stsz"));
  if (stsz.Failed()) return stsz.Why();
  const std::optional<std::uint32_t> constant = track.Body(stsz.Value()).U32(kFullBoxFields);
  if (!constant) return track.Wrong("stsz cut short");
  // With one size for all the table is empty, whatever the count says.
  const std::uint32_t entrySize = *constant != 0 ? 0 : 4;
  const Result<Table> table = ReadTable(track, stsz.Value(), kFullBoxFields + 4, entrySize);
  if (table.Failed()) return table.Why();
  return SampleSizes{*constant, table.Value().count, table.Value()};
}

// A run of chunks with the same count of samples each, up to the next run's first chunk.
struct ChunkRun {
  std::uint32_t firstChunk = 0;  // from 0
  std::uint32_t samplesPerChunk = 0;
};

Result<std::vector<ChunkRun>> ReadChunkRuns(const TrackBytes& track, const Box& stbl,
                                            std::uint32_t chunkCount) {
  const Result<Box> stsc = track.Child(stbl, FourCc("stsc"));
  if (stsc.Failed()) return stsc.Why();
  const Result<Table> table = ReadTable(track, stsc.Value(), kFullBoxFields, kStscEntrySize);
  if (table.Failed()) return table.Why();
  std::vector<ChunkRun> runs;
  runs.reserve(table.Value().count);
  for (std::uint32_t i = 0; i < table.Value().count; ++i) {
    const std::uint32_t firstChunk = table.Value().U32(i);
    if (firstChunk == 0 || (!runs.empty() && firstChunk - 1 <= runs.back().firstChunk))
      return track.Wrong("stsc runs out of order");
    if (firstChunk > chunkCount)
      return track.Wrong("stsc names chunk " + std::to_string(firstChunk) + " of " +
                         std::to_string(chunkCount));
    runs.push_back({firstChunk - 1, table.Value().U32(i, 4)});
  }
  return runs;
}

// Where each chunk begins in the file, from stco or, for files past 4 GiB, co64.
Result<Table> ReadChunkOffsets(const TrackBytes& track, const Box& stbl) {
  const SpanBytes bytes(track.moov);
  if (const std::optional<Box> stco = FindChild(bytes, stbl.Body(), FourCc("stco")))
    return ReadTable(track, *stco, kFullBoxFields, 4);
  if (const std::optional<Box> co64 = FindChild(bytes, stbl.Body(), FourCc("co64")))
    return ReadTable(track, *co64, kFullBoxFields, 8);
  return track.Wrong("no stco nor co64");
}

std::uint64_t ChunkOffset(const Table& offsets, std::uint32_t chunk) {
  return offsets.entrySize == 8 ? offsets.U64(chunk) : offsets.U32(chunk);
}

std::uint32_t RunEnd(const std::vector<ChunkRun>& runs, std::size_t run, std::uint32_t chunkCount) {
  return run + 1 < runs.size() ? runs[run + 1].firstChunk : chunkCount;
}

// How many samples the chunks hold: fewer than 2^32 chunks of fewer than 2^32 samples each, so
// the count stays below 2^64.
std::uint64_t SamplesInChunks(const std::vector<ChunkRun>& runs, std::uint32_t chunkCount) {
  std::uint64_t total = 0;
  for (std::size_t run = 0; run < runs.size(); ++run) {
    const std::uint64_t chunks = RunEnd(runs, run, chunkCount) - runs[run].firstChunk;
    total += chunks * runs[run].samplesPerChunk;
  }
  return total;
}

// Lays the samples out chunk by chunk: each chunk's first at its offset, the next right after.
class SampleLayout {
 public:
  SampleLayout(const TrackBytes& track, const SampleSizes& sizes, std::uint64_t fileSize)
      : track_(track), sizes_(sizes), fileSize_(fileSize) {}

  Fault LayChunk(std::uint64_t offset, std::uint32_t sampleCount) {
    if (sampleCount > 0 && fileSize_ > 0 && offset > fileSize_)
      return track_.Wrong("chunk offset past the file");
    for (std::uint32_t i = 0; i < sampleCount; ++i) {
      const std::uint32_t size = sizes_.Of(static_cast<std::uint32_t>(samples_.size()));
      if (size > UINT64_MAX - offset) return track_.Wrong("sample offset past 2^64");
      if (fileSize_ > 0 && offset + size > fileSize_) return track_.Wrong("sample past the file");
      samples_.push_back({offset, size});
      offset += size;
    }
    return Fault();
  }

  std::vector<Sample> Take() { return std::move(samples_); }
  void Reserve(std::size_t count) { samples_.reserve(count); }

 private:
  const TrackBytes& track_;
  const SampleSizes& sizes_;
  std::uint64_t fileSize_;
  std::vector<Sample> samples_;
};

struct Placement {
  std::uint64_t fileSize = 0;
  std::uint64_t samplesLeft = 0;  // of the limit, over all tracks
  std::uint64_t mostSamples = 0;
};

Result<std::vector<Sample>> PlaceSamples(const TrackBytes& track, const Box& stbl,
                                         const Placement& placement) {
  const Result<SampleSizes> sizes = ReadSampleSizes(track, stbl);
  if (sizes.Failed()) return sizes.Why();
  if (sizes.Value().count > placement.samplesLeft)
    return Fault("more samples than " + std::to_string(placement.mostSamples) + " in the index");
  const Result<Table> offsets = ReadChunkOffsets(track, stbl);
  if (offsets.Failed()) return offsets.Why();
  const std::uint32_t chunkCount = offsets.Value().count;
  const Result<std::vector<ChunkRun>> runs = ReadChunkRuns(track, stbl, chunkCount);
  if (runs.Failed()) return runs.Why();
  const std::uint64_t inChunks = SamplesInChunks(runs.Value(), chunkCount);
  if (inChunks != sizes.Value().count)
    return track.Wrong("the chunks hold " + std::to_string(inChunks) + " samples, stsz counts " +
                       std::to_string(sizes.Value().count));
  SampleLayout layout(track, sizes.Value(), placement.fileSize);
  layout.Reserve(sizes.Value().count);
  for (std::size_t run = 0; run < runs.Value().size(); ++run) {
    const ChunkRun& chunks = runs.Value()[run];
    for (std::uint32_t chunk = chunks.firstChunk; chunk < RunEnd(runs.Value(), run, chunkCount);
         ++chunk)
      if (const Fault fault =
              layout.LayChunk(ChunkOffset(offsets.Value(), chunk), chunks.samplesPerChunk))
        return fault;
  }
  return layout.Take();
}

Result<Track> ReadTrack(const TrackBytes& track, const Box& trak, const Placement& placement) {
  const Result<Box> mdia = track.Child(trak, FourCc("mdia"));
  if (mdia.Failed()) return mdia.Why();
  const Result<std::uint32_t> handler = ReadHandler(track, mdia.Value());
  if (handler.Failed()) return handler.Why();
  const Result<Box> minf = track.Child(mdia.Value(), FourCc("minf"));
  if (minf.Failed()) return minf.Why();
  const Result<Box> stbl = track.Child(minf.Value(), FourCc("stbl"));
  if (stbl.Failed()) return stbl.Why();
  Result<SampleEntry> entry = ReadFirstEntry(track, stbl.Value());
  if (entry.Failed()) return entry.Why();
  Result<std::vector<Sample>> samples = PlaceSamples(track, stbl.Value(), placement);
  if (samples.Failed()) return samples.Why();
  SampleEntry& first = entry.Value();
  return Track{handler.Value(), first.format, first.coding, first.nalLengthSize,
               std::move(samples.Value()), std::move(first.decoderConfig)};
}

Result<Box> ReadMoov(std::span<const std::uint8_t> moov) {
  const BoxRead read = ReadBox(SpanBytes(moov), 0, moov.size());
  if (read.fault != BoxFault::None || read.box.end != moov.size())
    return Fault("the moov box does not fill the bytes given");
  if (read.box.type != FourCc("moov")) return Fault("no moov box but " + TypeName(read.box.type));
  return read.box;
}

}  // namespace

std::uint64_t SampleIndex::DataEnd() const {
  std::uint64_t end = 0;
  for (const Track& track : tracks)
    for (const Sample& sample : track.samples) end = std::max(end, sample.offset + sample.size);
  return end;
}

Result<SampleIndex> ReadSampleIndex(std::span<const std::uint8_t> moov, std::uint64_t fileSize,
                                    const IndexLimits& limits) {
  const Result<Box> box = ReadMoov(moov);
  if (box.Failed()) return box.Why();
  SampleIndex index;
  Placement placement{fileSize, limits.mostSamples, limits.mostSamples};
  const SpanBytes bytes(moov);
  BoxWalk walk(bytes, box.Value().Body(), kMostChildBoxes);
  while (const std::optional<Box> trak = walk.Next()) {
    if (trak->type != FourCc("trak")) continue;
    const TrackBytes track{moov, index.tracks.size() + 1};
    Result<Track> read = ReadTrack(track, *trak, placement);
    if (read.Failed()) return read.Why();
    placement.samplesLeft -= read.Value().samples.size();
    index.tracks.push_back(std::move(read.Value()));
  }
  return index;
}

}  // namespace salvorin::recovery::formats
