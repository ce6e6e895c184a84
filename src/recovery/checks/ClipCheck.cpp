// Clips: the container opened as the kind says, not as its first bytes suggest, and every frame
// of its picture and sound decoded, under a deadline that grows with the clip's size. A fault
// anywhere, whether the container's index points past the file's end or a frame does not decode
// cleanly, makes the clip damaged; a clip whose container cannot be opened at all (an MP4
// without its moov box) is unreadable.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

using Clock = std::chrono::steady_clock;

// Time for a clip: far more than decoding a camera's clip takes, but an end to one built to hang.
constexpr auto kBaseTime = std::chrono::seconds(30);
constexpr auto kTimePerMegabyte = std::chrono::milliseconds(1000);
constexpr std::int64_t kProbeBytes = 5 << 20;
constexpr std::int64_t kProbeDuration = 5 * AV_TIME_BASE;
constexpr std::uint8_t kSyncByte = 0x47;
constexpr std::size_t kPacketsLooked = 8;
// 8K frames have 33 million pixels; a frame claiming more is refused before it is decoded.
constexpr std::int64_t kLargestFramePixels = std::int64_t{1} << 26;

// The library reports faults it decodes around by logging them; each worker counts its own.
// Its decoders run on the calling thread, so a fault is counted for the clip being checked.
thread_local int t_loggedFaults = 0;

void CountLoggedFault(void*, int level, const char*, std::va_list) {
  if (level <= AV_LOG_ERROR) ++t_loggedFaults;
}

// The library's log goes to the count rather than the terminal.
void CountLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(CountLoggedFault); });
}

struct Deadline {
  Clock::time_point end;
  bool passed = false;
};

// The library asks this during every read: non-zero stops the read.
int PastDeadline(void* deadline) {
  auto& d = *static_cast<Deadline*>(deadline);
  d.passed = d.passed || Clock::now() > d.end;
  return d.passed ? 1 : 0;
}

Clock::duration TimeFor(const std::string& fileName) {
  std::error_code error;
  const auto size = std::filesystem::file_size(fileName, error);
  const auto megabytes = static_cast<std::int64_t>(size >> 20);
  return kBaseTime + kTimePerMegabyte * (error ? 0 : megabytes);
}

struct FormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct DecoderCloser {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct PacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using Format = std::unique_ptr<AVFormatContext, FormatCloser>;
using Decoder = std::unique_ptr<AVCodecContext, DecoderCloser>;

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

Decoder OpenDecoder(const AVStream& stream, const AVCodec& codec) {
  Decoder decoder(avcodec_alloc_context3(&codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return {};
  decoder->thread_count = 1;  // the checker already decodes a clip on each processor
  decoder->max_pixels = kLargestFramePixels;
  decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
  if (avcodec_open2(decoder.get(), &codec, nullptr) < 0) return {};
  return decoder;
}

// A decoder for each stream of picture or sound that this build can decode, by stream index;
// a stream whose decoder does not take its parameters is a fault.
std::vector<Decoder> OpenDecoders(const AVFormatContext& format, Tally& tally) {
  std::vector<Decoder> decoders(format.nb_streams);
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
  constexpr int kSector = 512;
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
bool DecodeAll(AVFormatContext& format, std::vector<Decoder>& decoders, const Deadline& deadline,
               Tally& tally) {
  const std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
  const std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
  while (!deadline.passed) {
    const int read = av_read_frame(&format, packet.get());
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
  if (deadline.passed) return false;
  for (Decoder& decoder : decoders)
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

Integrity CheckOpened(AVFormatContext& format, Deadline& deadline) {
  // Some containers name their streams only once their first packets are read.
  if (!HasMedia(format) && avformat_find_stream_info(&format, nullptr) < 0)
    return Integrity::Unreadable;
  if (!HasMedia(format)) return Integrity::Unreadable;
  Tally tally;
  std::vector<Decoder> decoders = OpenDecoders(format, tally);
  if (std::none_of(decoders.begin(), decoders.end(), [](const Decoder& d) { return !!d; }))
    return tally.faults > 0 ? Integrity::Unreadable : Integrity::Unchecked;
  if (!DecodeAll(format, decoders, deadline, tally)) return Integrity::Unchecked;
  const bool faulty = tally.faults > 0 || t_loggedFaults > 0 || tally.frames == 0;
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
  CountLibraryLog();
  t_loggedFaults = 0;
  Deadline deadline{Clock::now() + TimeFor(fileName)};
  AVFormatContext* opening = avformat_alloc_context();
  if (opening == nullptr) return Integrity::Unchecked;
  opening->interrupt_callback = {PastDeadline, &deadline};
  // What a container without a header of its streams may be read for to learn them.
  opening->probesize = kProbeBytes;
  opening->max_analyze_duration = kProbeDuration;
  // Frees `opening` when it fails.
  if (avformat_open_input(&opening, fileName.c_str(), av_find_input_format(container), nullptr) < 0)
    return deadline.passed ? Integrity::Unchecked : Integrity::Unreadable;
  const Format format(opening);
  return CheckOpened(*format, deadline);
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
