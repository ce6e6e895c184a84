// Clips: the container opened as the kind says, not as its first bytes suggest, and every frame
// of its picture and sound decoded, under a deadline that grows with the clip's size. A fault
// anywhere, whether the container's index points past the file's end or a frame does not decode
// cleanly, makes the clip damaged; a clip whose container cannot be opened at all (an MP4
// without its moov box) is unreadable.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/checks/ClipFile.h"
#include "recovery/checks/KindChecks.h"
#include "recovery/support/Sector.h"

namespace salvorin::recovery {
namespace {

// Time for a clip: far more than decoding a camera's clip takes, but an end to one built to hang.
constexpr auto kBaseTime = std::chrono::seconds(30);
constexpr auto kTimePerMegabyte = std::chrono::milliseconds(1000);
constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::size_t kPacketsLooked = 8;

ClipFile::Clock::duration TimeFor(const std::string& fileName) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  const auto megabytes = static_cast<std::int64_t>(size >> 20);
  return kBaseTime + kTimePerMegabyte * (error ? 0 : megabytes);
}

// What decoding the clip's streams met.
struct Tally {
  std::vector<std::int64_t> packets;  // read of each stream
  std::int64_t frames = 0;
  std::int64_t faults = 0;
};

bool IsMedia(const AVStream& stream) {
  return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO ||
         stream.codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
}

// A decoder for each stream of picture or sound that this build can decode, by stream index;
// a stream whose decoder does not take its parameters is a fault.
std::vector<AvDecoder> OpenDecoders(const AVFormatContext& format, Tally& tally) {
  std::vector<AvDecoder> decoders(format.nb_streams);
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& stream = *format.streams[i];
    const AVCodec* codec =
        IsMedia(stream) ? avcodec_find_decoder(stream.codecpar->codec_id) : nullptr;
    if (codec == nullptr) continue;
    decoders[i] = OpenDecoder(stream, *codec);
    if (!decoders[i]) ++tally.faults;
  }
  tally.packets.assign(format.nb_streams, 0);
  return decoders;
}

// Coded pictures have no long runs of zeros (H.264 and HEVC forbid even three within their units);
// a sector's worth is a sector the card could not give, which decoders take for coded data
// without a word. Raw pictures are left out: black is zeros.
bool HoldsZeroSector(const AVPacket& packet, const AVCodecContext& decoder) {
  constexpr auto kSector = static_cast<int>(kSectorSize);
  if (decoder.codec_type != AVMEDIA_TYPE_VIDEO || decoder.codec_id == AV_CODEC_ID_RAWVIDEO)
    return false;
  int run = 0;
  for (int i = 0; i < packet.size && run < kSector; ++i) run = packet.data[i] == 0 ? run + 1 : 0;
  return run >= kSector;
}

// Sends one packet, or the end of the stream for null, and takes the frames it gives.
void Decode(AVCodecContext& decoder, const AVPacket* packet, AVFrame& frame, Tally& tally) {
  const int sent = avcodec_send_packet(&decoder, packet);
  if (sent < 0 && sent != AVERROR_EOF) ++tally.faults;
  while (avcodec_receive_frame(&decoder, &frame) == 0) {
    ++tally.frames;
    if (frame.decode_error_flags != 0 || (frame.flags & AV_FRAME_FLAG_CORRUPT) != 0) ++tally.faults;
    av_frame_unref(&frame);
  }
}

// Reads the container to its end, decoding every packet that has a decoder. False when the
// deadline passed.
bool DecodeAll(ClipFile& clip, std::vector<AvDecoder>& decoders, Tally& tally) {
  const AvPacket packet(av_packet_alloc());
  const AvFrame frame(av_frame_alloc());
  while (!clip.PastDeadline()) {
    const int read = av_read_frame(&clip.Format(), packet.get());
    if (read == AVERROR_EOF) break;
    if (read < 0) {
      ++tally.faults;
      break;
    }
    // A packet that the demuxer found cut short (a transport stream's last sound packet, where
    // the file was cut) is a fault of the clip.
    if ((packet->flags & AV_PKT_FLAG_CORRUPT) != 0) ++tally.faults;
    // A transport stream may add streams as it goes; those have no decoder.
    const auto index = static_cast<std::size_t>(packet->stream_index);
    if (index < decoders.size() && decoders[index]) {
      ++tally.packets[index];
      if (HoldsZeroSector(*packet, *decoders[index])) ++tally.faults;
      Decode(*decoders[index], packet.get(), *frame, tally);
    }
    av_packet_unref(packet.get());
  }
  if (clip.PastDeadline()) return false;
  for (AvDecoder& decoder : decoders)
    if (decoder) Decode(*decoder, nullptr, *frame, tally);
  return true;
}

// The index of an MP4 or an AVI counts the frames of its picture: fewer read means the data
// was cut. (An AVI counts its sound in samples, not packets.)
bool FramesMissing(const AVFormatContext& format, const Tally& tally) {
  for (unsigned i = 0; i < format.nb_streams; ++i) {
    const AVStream& stream = *format.streams[i];
    if (stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && stream.nb_frames > 0 &&
        tally.packets[i] < stream.nb_frames)
      return true;
  }
  return false;
}

bool HasMedia(const AVFormatContext& format) {
  return std::any_of(format.streams, format.streams + format.nb_streams,
                     [](const AVStream* stream) { return IsMedia(*stream); });
}

Integrity CheckOpened(ClipFile& clip) {
  AVFormatContext& format = clip.Format();
  // Some containers name their streams only once their first packets are read.
  if (!HasMedia(format) && avformat_find_stream_info(&format, nullptr) < 0)
    return Integrity::Unreadable;
  if (!HasMedia(format)) return Integrity::Unreadable;
  Tally tally;
  std::vector<AvDecoder> decoders = OpenDecoders(format, tally);
  if (std::none_of(decoders.begin(), decoders.end(), [](const AvDecoder& d) { return !!d; }))
    return tally.faults > 0 ? Integrity::Unreadable : Integrity::Unchecked;
  if (!DecodeAll(clip, decoders, tally)) return Integrity::Unchecked;
  const bool faulty = tally.faults > 0 || clip.LoggedFaults() > 0 || tally.frames == 0;
  return FramesMissing(format, tally) || faulty ? Integrity::Damaged : Integrity::Whole;
}

// Whether the file's first packets lie in the rhythm of 188-byte packets, or of 192-byte ones
// whose sync byte follows a 4-byte arrival time.
bool StartsInPacketRhythm(const std::string& fileName) {
  std::ifstream in(fileName, std::ios::binary);
  std::array<std::uint8_t, kPacketsLooked * 192> start{};
  in.read(reinterpret_cast<char*>(start.data()), static_cast<std::streamsize>(start.size()));
  const auto length = static_cast<std::size_t>(in.gcount());
  for (const auto& [packet, sync] : {std::pair<std::size_t, std::size_t>{188, 0}, {192, 4}}) {
    bool inRhythm = length >= packet;
    for (std::size_t at = sync; at < length && inRhythm; at += packet)
      inRhythm = start[at] == kSyncByte;
    if (inRhythm) return true;
  }
  return false;
}

Integrity DecodeClip(const std::string& fileName, const char* container) {
  ClipFile clip(fileName, container, TimeFor(fileName));
  switch (clip.Outcome()) {
    case ClipFile::Opening::NotRead: return Integrity::Unchecked;
    case ClipFile::Opening::Unreadable: return Integrity::Unreadable;
    case ClipFile::Opening::Opened: break;
  }
  return CheckOpened(clip);
}

}  // namespace

Integrity CheckClipFile(const std::string& fileName, const char* container) {
  const Integrity integrity = DecodeClip(fileName, container);
  // The transport stream's demuxer finds its rhythm wherever it starts: a stream whose first
  // packets are lost would read as whole.
  if (integrity == Integrity::Whole && std::string_view(container) == "mpegts" &&
      !StartsInPacketRhythm(fileName))
    return Integrity::Damaged;
  return integrity;
}

}  // namespace salvorin::recovery
