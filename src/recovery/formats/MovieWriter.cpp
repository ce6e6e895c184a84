#include "recovery/formats/MovieWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "recovery/formats/FourCc.h"
#include "recovery/formats/IsoBoxes.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/support/ByteFields.h"

namespace salvorin::recovery::formats {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kFullBoxFields = 4;  // version and flags
constexpr std::uint32_t kSttsEntrySize = 8;
// Between the times and the duration: mvhd's and mdhd's time scale; tkhd's track ID and a
// reserved field.
constexpr std::uint32_t kTimeScaleFields = 4;
constexpr std::uint32_t kTrackIdFields = 8;

void PutU32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void PutU64(Bytes& out, std::uint64_t value) {
  PutU32(out, static_cast<std::uint32_t>(value >> 32));
  PutU32(out, static_cast<std::uint32_t>(value));
}

void PutBytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}

// A box of `type` around `body`, with a 64-bit size where a 32-bit one cannot hold it.
Bytes Boxed(std::uint32_t type, std::span<const std::uint8_t> body) {
  Bytes box;
  const std::uint64_t size = BoxHeader::kShortLength + body.size();
  if (size <= UINT32_MAX) {
    PutU32(box, static_cast<std::uint32_t>(size));
    PutU32(box, type);
  } else {
    PutU32(box, 1);
    PutU32(box, type);
    PutU64(box, size + (BoxHeader::kLongLength - BoxHeader::kShortLength));
  }
  PutBytes(box, body);
  return box;
}

// A full box of version 0 and no flags.
Bytes FullBoxed(std::uint32_t type, std::span<const std::uint8_t> fields) {
  Bytes body(kFullBoxFields, 0);
  PutBytes(body, fields);
  return Boxed(type, body);
}

// The reference moov's bytes and the boxes found in them.
class Reference {
 public:
  explicit Reference(std::span<const std::uint8_t> moov) : moov_(moov), bytes_(moov) {}

  std::optional<Box> Child(const Box& parent, std::uint32_t type) const {
    return FindChild(bytes_, parent.Body(), type);
  }

  std::vector<Box> Children(const Box& parent) const {
    std::vector<Box> children;
    BoxWalk walk(bytes_, parent.Body(), kMostChildBoxes);
    while (const std::optional<Box> child = walk.Next()) children.push_back(*child);
    return children;
  }

  std::span<const std::uint8_t> Body(const Box& box) const {
    return moov_.subspan(box.bodyOffset, box.BodySize());
  }

  // The box byte for byte; one that ran to its parent's end is given its size, as it no longer
  // comes last among the boxes it is put with.
  Bytes Copy(const Box& box) const {
    const std::span<const std::uint8_t> whole = moov_.subspan(box.offset, box.Size());
    if (BigEndian32(whole.data()) != 0) return {whole.begin(), whole.end()};
    return Boxed(box.type, whole.subspan(BoxHeader::kShortLength));
  }

 private:
  std::span<const std::uint8_t> moov_;
  SpanBytes bytes_;  // the walks of boxes read through it
};

Result<Box> NeedChild(const Reference& reference, const Box& parent, const char (&name)[5],
                      const std::string& where) {
  if (const std::optional<Box> child = reference.Child(parent, FourCc(name))) return *child;
  return Fault(std::string("no ") + name + where);
}

// mvhd, tkhd and mdhd begin alike: version and flags, then the creation and modification times,
// 32 bits each in version 0 and 64 in version 1, then fields of their own, then the duration, as
// wide as the times.
class TimedBox {
 public:
  // `ownFields`: how many bytes lie between the times and the duration.
  static Result<TimedBox> Read(const Reference& reference, const Box& parent, const char (&name)[5],
                               std::uint32_t ownFields, const std::string& where) {
    const Result<Box> box = NeedChild(reference, parent, name, where);
    if (box.Failed()) return box.Why();
    const TimedBox timed(box.Value().type, reference.Body(box.Value()), ownFields);
    if (timed.body_.empty()) return Fault(std::string(name) + " cut short" + where);
    if (timed.body_[0] > 1)
      return Fault(std::string(name) + " of version " + std::to_string(timed.body_[0]) + where);
    if (timed.body_.size() < timed.DurationEnd())
      return Fault(std::string(name) + " cut short" + where);
    return timed;
  }

  // mvhd's and mdhd's time scale, their first own field.
  std::uint32_t TimeScale() const { return BigEndian32(body_.data() + TimesEnd()); }

  // The box as it was but for `duration`, widened to version 1 where it needs 64 bits.
  Bytes WithDuration(std::uint64_t duration) const {
    const bool wide = Wide() || duration > UINT32_MAX;
    const bool widened = wide && !Wide();
    Bytes body;
    body.push_back(wide ? 1 : 0);
    PutBytes(body, body_.subspan(1, kFullBoxFields - 1));
    const std::span<const std::uint8_t> times =
        body_.subspan(kFullBoxFields, TimesEnd() - kFullBoxFields);
    if (widened) {
      PutU64(body, BigEndian32(times.data()));
      PutU64(body, BigEndian32(times.data() + 4));
    } else {
      PutBytes(body, times);
    }
    PutBytes(body, body_.subspan(TimesEnd(), ownFields_));
    if (wide)
      PutU64(body, duration);
    else
      PutU32(body, static_cast<std::uint32_t>(duration));
    PutBytes(body, body_.subspan(DurationEnd()));
    return Boxed(type_, body);
  }

 private:
  TimedBox(std::uint32_t type, std::span<const std::uint8_t> body, std::uint32_t ownFields)
      : type_(type), body_(body), ownFields_(ownFields) {}

  bool Wide() const { return body_[0] == 1; }
  std::uint64_t TimesEnd() const { return kFullBoxFields + (Wide() ? 16 : 8); }
  std::uint64_t DurationEnd() const { return TimesEnd() + ownFields_ + (Wide() ? 8 : 4); }

  std::uint32_t type_;
  std::span<const std::uint8_t> body_;
  std::uint32_t ownFields_;
};

// The duration most of the reference track's samples take, by its stts.
Result<std::uint32_t> MostCommonDuration(const Reference& reference, const Box& stbl,
                                         const std::string& where) {
  const Result<Box> stts = NeedChild(reference, stbl, "stts", where);
  if (stts.Failed()) return stts.Why();
  const std::span<const std::uint8_t> body = reference.Body(stts.Value());
  if (body.size() < kFullBoxFields + 4) return Fault("stts cut short" + where);
  const std::uint32_t count = BigEndian32(body.data() + kFullBoxFields);
  const std::span<const std::uint8_t> entries = body.subspan(kFullBoxFields + 4);
  if (std::uint64_t{count} * kSttsEntrySize > entries.size())
    return Fault("stts holds fewer entries than its count of " + std::to_string(count) + where);
  std::map<std::uint32_t, std::uint64_t> samplesByDuration;
  for (std::uint64_t at = 0; at < std::uint64_t{count} * kSttsEntrySize; at += kSttsEntrySize)
    samplesByDuration[BigEndian32(entries.data() + at + 4)] += BigEndian32(entries.data() + at);
  const auto most =
      std::max_element(samplesByDuration.begin(), samplesByDuration.end(),
                       [](const auto& a, const auto& b) { return a.second < b.second; });
  if (most == samplesByDuration.end() || most->second == 0)
    return Fault("no sample durations in stts" + where);
  return most->first;
}

// What a new track takes from its reference track.
struct TrackSource {
  TimedBox tkhd;
  TimedBox mdhd;
  Box hdlr;
  Box minf;
  Box stbl;
  Box stsd;
  std::uint32_t sampleDuration = 0;
};

Result<TrackSource> ReadTrackSource(const Reference& reference, const Box& trak,
                                    const std::string& where) {
  const Result<TimedBox> tkhd = TimedBox::Read(reference, trak, "tkhd", kTrackIdFields, where);
  if (tkhd.Failed()) return tkhd.Why();
  const Result<Box> mdia = NeedChild(reference, trak, "mdia", where);
  if (mdia.Failed()) return mdia.Why();
  const Result<TimedBox> mdhd =
      TimedBox::Read(reference, mdia.Value(), "mdhd", kTimeScaleFields, where);
  if (mdhd.Failed()) return mdhd.Why();
  if (mdhd.Value().TimeScale() == 0) return Fault("a time scale of 0 in mdhd" + where);
  const Result<Box> hdlr = NeedChild(reference, mdia.Value(), "hdlr", where);
  if (hdlr.Failed()) return hdlr.Why();
  const Result<Box> minf = NeedChild(reference, mdia.Value(), "minf", where);
  if (minf.Failed()) return minf.Why();
  const Result<Box> stbl = NeedChild(reference, minf.Value(), "stbl", where);
  if (stbl.Failed()) return stbl.Why();
  const Result<Box> stsd = NeedChild(reference, stbl.Value(), "stsd", where);
  if (stsd.Failed()) return stsd.Why();
  const Result<std::uint32_t> duration = MostCommonDuration(reference, stbl.Value(), where);
  if (duration.Failed()) return duration.Why();
  return TrackSource{
      tkhd.Value(), mdhd.Value(), hdlr.Value(),     minf.Value(),
      stbl.Value(), stsd.Value(), duration.Value(),
  };
}

// Samples that follow one another in the file with nothing between them.
struct Chunk {
  std::uint64_t offset = 0;
  std::uint32_t samples = 0;
};

std::vector<Chunk> ChunksOf(const std::vector<NewSample>& samples) {
  std::vector<Chunk> chunks;
  std::uint64_t end = 0;
  for (const NewSample& sample : samples) {
    if (chunks.empty() || sample.offset != end) chunks.push_back({sample.offset, 0});
    ++chunks.back().samples;
    end = sample.offset + sample.size;
  }
  return chunks;
}

Bytes Stts(std::size_t sampleCount, std::uint32_t duration) {
  Bytes fields;
  PutU32(fields, sampleCount > 0 ? 1 : 0);
  if (sampleCount > 0) {
    PutU32(fields, static_cast<std::uint32_t>(sampleCount));
    PutU32(fields, duration);
  }
  return FullBoxed(FourCc("stts"), fields);
}

bool AllSync(const std::vector<NewSample>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](const NewSample& s) { return s.sync; });
}

// The key frames by number, from 1.
Bytes Stss(const std::vector<NewSample>& samples) {
  Bytes numbers;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (!samples[i].sync) continue;
    PutU32(numbers, static_cast<std::uint32_t>(i + 1));
    ++count;
  }
  Bytes fields;
  PutU32(fields, count);
  PutBytes(fields, numbers);
  return FullBoxed(FourCc("stss"), fields);
}

// One size for all where the samples are all of one size, as sound of fixed-size frames is.
Bytes Stsz(const std::vector<NewSample>& samples) {
  const bool oneSize =
      !samples.empty() && std::all_of(samples.begin(), samples.end(), [&](const NewSample& s) {
        return s.size == samples.front().size;
      });
  Bytes fields;
  PutU32(fields, oneSize ? samples.front().size : 0);
  PutU32(fields, static_cast<std::uint32_t>(samples.size()));
  if (!oneSize)
    for (const NewSample& sample : samples) PutU32(fields, sample.size);
  return FullBoxed(FourCc("stsz"), fields);
}

// Runs of chunks with the same count of samples, each of the first sample description.
Bytes Stsc(const std::vector<Chunk>& chunks) {
  Bytes entries;
  std::uint32_t count = 0;
  for (std::size_t i = 0; i < chunks.size(); ++i) {
    if (i > 0 && chunks[i].samples == chunks[i - 1].samples) continue;
    PutU32(entries, static_cast<std::uint32_t>(i + 1));
    PutU32(entries, chunks[i].samples);
    PutU32(entries, 1);
    ++count;
  }
  Bytes fields;
  PutU32(fields, count);
  PutBytes(fields, entries);
  return FullBoxed(FourCc("stsc"), fields);
}

// stco, or co64 where an offset passes 4 GiB.
Bytes ChunkOffsets(const std::vector<Chunk>& chunks) {
  const bool wide = std::any_of(chunks.begin(), chunks.end(),
                                [](const Chunk& c) { return c.offset > UINT32_MAX; });
  Bytes fields;
  PutU32(fields, static_cast<std::uint32_t>(chunks.size()));
  for (const Chunk& chunk : chunks) {
    if (wide)
      PutU64(fields, chunk.offset);
    else
      PutU32(fields, static_cast<std::uint32_t>(chunk.offset));
  }
  return FullBoxed(wide ? FourCc("co64") : FourCc("stco"), fields);
}

Bytes SampleTables(const Reference& reference, const TrackSource& source,
                   const std::vector<NewSample>& samples) {
  const std::vector<Chunk> chunks = ChunksOf(samples);
  Bytes body = reference.Copy(source.stsd);
  PutBytes(body, Stts(samples.size(), source.sampleDuration));
  if (!AllSync(samples)) PutBytes(body, Stss(samples));
  PutBytes(body, Stsc(chunks));
  PutBytes(body, Stsz(samples));
  PutBytes(body, ChunkOffsets(chunks));
  return Boxed(FourCc("stbl"), body);
}

// The reference's minf with the new sample tables in place of its own.
Bytes Minf(const Reference& reference, const TrackSource& source,
           const std::vector<NewSample>& samples) {
  Bytes body;
  for (const Box& child : reference.Children(source.minf))
    PutBytes(body, child.offset == source.stbl.offset ? SampleTables(reference, source, samples)
                                                      : reference.Copy(child));
  return Boxed(FourCc("minf"), body);
}

struct TrackDurations {
  std::uint64_t media = 0;  // in mdhd's time scale
  std::uint64_t movie = 0;  // in mvhd's
};

// `duration` in units of `to` where it was in units of `from` (not 0), rounded up so that the
// movie lasts as long as its media; one that passes 64 bits stays at the most they hold.
std::uint64_t Rescaled(std::uint64_t duration, std::uint32_t from, std::uint32_t to) {
  const std::uint64_t whole = duration / from;
  // The part left is below `from`, so its product with `to` stays within 64 bits.
  const std::uint64_t part = (duration % from * to + from - 1) / from;
  if (to != 0 && whole > (UINT64_MAX - part) / to) return UINT64_MAX;
  return whole * to + part;
}

Bytes Trak(const Reference& reference, const TrackSource& source,
           const std::vector<NewSample>& samples, const TrackDurations& durations) {
  Bytes mdia = source.mdhd.WithDuration(durations.media);
  PutBytes(mdia, reference.Copy(source.hdlr));
  PutBytes(mdia, Minf(reference, source, samples));
  Bytes trak = source.tkhd.WithDuration(durations.movie);
  PutBytes(trak, Boxed(FourCc("mdia"), mdia));
  return Boxed(FourCc("trak"), trak);
}

// Each sample past the one before it, ending within 64 bits, and no more than a table counts.
Fault CheckSamples(const NewTrack& track, std::size_t number) {
  const std::string where = " in new track " + std::to_string(number);
  if (track.samples.size() > UINT32_MAX) return Fault("more samples than a table counts" + where);
  for (std::size_t i = 0; i < track.samples.size(); ++i) {
    const NewSample& sample = track.samples[i];
    if (i > 0 && sample.offset <= track.samples[i - 1].offset)
      return Fault("offsets go back at sample " + std::to_string(i) + where);
    if (sample.size > UINT64_MAX - sample.offset)
      return Fault("sample " + std::to_string(i) + " ends past 2^64" + where);
  }
  return Fault();
}

Result<Box> ReadReferenceMoov(std::span<const std::uint8_t> moov) {
  const BoxRead read = ReadBox(SpanBytes(moov), 0, moov.size());
  if (read.fault != BoxFault::None || read.box.end != moov.size() ||
      read.box.type != FourCc("moov"))
    return Fault("the reference is no whole moov box");
  return read.box;
}

std::vector<Box> Traks(const Reference& reference, const Box& moov) {
  std::vector<Box> traks;
  for (const Box& child : reference.Children(moov))
    if (child.type == FourCc("trak")) traks.push_back(child);
  return traks;
}

// The parts copied from the reference are read as the clip's index will be: what a reader cannot
// take is named here, not found later in the repaired clip.
Fault ReadsBack(std::span<const std::uint8_t> moov, const std::vector<NewTrack>& tracks) {
  std::uint64_t samples = 0;
  for (const NewTrack& track : tracks) samples += track.samples.size();
  const Result<SampleIndex> index = ReadSampleIndex(moov, 0, {.mostSamples = samples});
  if (index.Failed())
    return Fault("the tracks taken from the reference do not read: " + index.Why().Text());
  return Fault();
}

// The new tracks, each from the reference track it names, and the movie's duration, which covers
// them all.
class TrackWriter {
 public:
  TrackWriter(const Reference& reference, std::vector<Box> traks, std::uint32_t movieScale)
      : reference_(reference),
        traks_(std::move(traks)),
        taken_(traks_.size(), false),
        movieScale_(movieScale) {}

  Result<Bytes> Write(const NewTrack& track, std::size_t number) {
    if (const Fault fault = CheckSamples(track, number)) return fault;
    const Result<Box> trak = Take(track.referenceTrack);
    if (trak.Failed()) return trak.Why();
    const Result<TrackSource> source = ReadTrackSource(
        reference_, trak.Value(), " in reference track " + std::to_string(track.referenceTrack));
    if (source.Failed()) return source.Why();
    TrackDurations durations;
    durations.media = track.samples.size() * std::uint64_t{source.Value().sampleDuration};
    durations.movie = Rescaled(durations.media, source.Value().mdhd.TimeScale(), movieScale_);
    movieDuration_ = std::max(movieDuration_, durations.movie);
    return Trak(reference_, source.Value(), track.samples, durations);
  }

  std::uint64_t MovieDuration() const { return movieDuration_; }

 private:
  // The reference's trak, once: a second trak of it would repeat its track ID.
  Result<Box> Take(std::size_t number) {
    if (number >= traks_.size())
      return Fault("no reference track " + std::to_string(number) + ": the reference holds " +
                   std::to_string(traks_.size()));
    if (taken_[number]) return Fault("reference track " + std::to_string(number) + " named twice");
    taken_[number] = true;
    return traks_[number];
  }

  const Reference& reference_;
  std::vector<Box> traks_;
  std::vector<bool> taken_;
  std::uint32_t movieScale_;
  std::uint64_t movieDuration_ = 0;
};

}  // namespace

Result<std::vector<std::uint8_t>> WriteMovie(std::span<const std::uint8_t> referenceMoov,
                                             const std::vector<NewTrack>& tracks) {
  const Result<Box> moov = ReadReferenceMoov(referenceMoov);
  if (moov.Failed()) return moov.Why();
  const Reference reference(referenceMoov);
  const Result<TimedBox> mvhd =
      TimedBox::Read(reference, moov.Value(), "mvhd", kTimeScaleFields, " in the reference");
  if (mvhd.Failed()) return mvhd.Why();
  TrackWriter writer(reference, Traks(reference, moov.Value()), mvhd.Value().TimeScale());
  Bytes traks;
  for (std::size_t number = 0; number < tracks.size(); ++number) {
    const Result<Bytes> trak = writer.Write(tracks[number], number);
    if (trak.Failed()) return trak.Why();
    PutBytes(traks, trak.Value());
  }
  Bytes body = mvhd.Value().WithDuration(writer.MovieDuration());
  PutBytes(body, traks);
  Bytes written = Boxed(FourCc("moov"), body);
  if (const Fault fault = ReadsBack(written, tracks)) return fault;
  return written;
}

}  // namespace salvorin::recovery::formats
