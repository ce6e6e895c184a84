// Clips: the first key frame of the picture, scaled by libswscale, with the clip's length.
extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>

#include "recovery/checks/ClipFile.h"
#include "recovery/thumbnails/Thumbnail.h"

namespace salvorin::recovery {
namespace {

// The first key frame lies near the start: a few seconds and packets are plenty to reach it.
constexpr auto kTime = std::chrono::seconds(10);
constexpr int kMostPictures = 600;

struct ScalerCloser {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// The frame's shape as it is shown, its pixels' own shape counted.
double ShownAspect(const AVFrame& frame) {
  const AVRational pixel = frame.sample_aspect_ratio;
  const double pixelAspect = pixel.num > 0 && pixel.den > 0 ? av_q2d(pixel) : 1.0;
  return pixelAspect * frame.width / frame.height;
}

std::optional<Thumbnail> Scaled(const AVFrame& frame, int size) {
  if (frame.width <= 0 || frame.height <= 0) return std::nullopt;
  const double aspect = ShownAspect(frame);
  Thumbnail thumbnail;
  thumbnail.width = aspect >= 1 ? size : std::max(1, static_cast<int>(std::lround(size * aspect)));
  thumbnail.height = aspect >= 1 ? std::max(1, static_cast<int>(std::lround(size / aspect))) : size;
  const std::unique_ptr<SwsContext, ScalerCloser> scaler(sws_getContext(
      frame.width, frame.height, static_cast<AVPixelFormat>(frame.format), thumbnail.width,
      thumbnail.height, AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
  if (!scaler) return std::nullopt;
  thumbnail.rgb.resize(static_cast<std::size_t>(thumbnail.width) * thumbnail.height * 3);
  std::uint8_t* const into[] = {thumbnail.rgb.data()};
  const int intoStride[] = {thumbnail.width * 3};
  if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, frame.height, into, intoStride) <= 0)
    return std::nullopt;
  return thumbnail;
}

// Feeds the picture's packets, up to its first key packet, to a decoder that keeps key frames
// alone, and takes the frame that makes.
AvFrame FirstKeyFrame(ClipFile& clip, int stream, AVCodecContext& decoder) {
  const AvPacket packet(av_packet_alloc());
  AvFrame frame(av_frame_alloc());
  if (!packet || !frame) return {};
  int pictures = 0;
  bool key = false;
  while (!key && pictures < kMostPictures && !clip.PastDeadline() &&
         av_read_frame(&clip.Format(), packet.get()) >= 0) {
    if (packet->stream_index == stream) {
      ++pictures;
      key = (packet->flags & AV_PKT_FLAG_KEY) != 0;
      avcodec_send_packet(&decoder, packet.get());
    }
    av_packet_unref(packet.get());
  }
  // A decoder that holds frames back to reorder them gives them once the stream ends.
  avcodec_send_packet(&decoder, nullptr);
  return avcodec_receive_frame(&decoder, frame.get()) == 0 ? std::move(frame) : AvFrame{};
}

// The container's length, else the picture's (the container's is learnt only by reading on).
std::optional<std::int64_t> LengthOf(const AVFormatContext& format, const AVStream& picture) {
  double seconds = 0;
  if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
    seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
  else if (picture.duration != AV_NOPTS_VALUE && picture.duration > 0)
    seconds = static_cast<double>(picture.duration) * av_q2d(picture.time_base);
  if (!(seconds > 0 && seconds < 1e9)) return std::nullopt;
  return std::llround(seconds);
}

}  // namespace

std::optional<Thumbnail> ClipThumbnail(const std::string& fileName, const char* container,
                                       int size) {
  ClipFile clip(fileName, container, kTime);
  if (clip.Outcome() != ClipFile::Opening::Opened) return std::nullopt;
  AVFormatContext& format = clip.Format();
  const AVCodec* codec = nullptr;
  // A transport stream names its streams only once their first packets are read.
  if (av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0) < 0 &&
      avformat_find_stream_info(&format, nullptr) < 0)
    return std::nullopt;
  const int stream = av_find_best_stream(&format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (stream < 0 || codec == nullptr) return std::nullopt;
  const AvDecoder decoder = OpenDecoder(*format.streams[stream], *codec);
  if (!decoder) return std::nullopt;
  decoder->skip_frame = AVDISCARD_NONKEY;
  const AvFrame frame = FirstKeyFrame(clip, stream, *decoder);
  if (!frame) return std::nullopt;
  std::optional<Thumbnail> thumbnail = Scaled(*frame, size);
  if (thumbnail) thumbnail->clipSeconds = LengthOf(format, *format.streams[stream]);
  return thumbnail;
}

}  // namespace salvorin::recovery
