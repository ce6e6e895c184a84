#include <cstring>

#include "recovery/checks/ClipFile.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

// Only H.264's decoder tells a frame decoded alone from a spoiled one: HEVC's reports the
// references it misses as it reports spoiled slices.
AVCodecID CodecOf(const formats::Track& track) {
  return track.coding == formats::SampleCoding::Avc ? AV_CODEC_ID_H264 : AV_CODEC_ID_NONE;
}

// A decoder of the track's coding set up by its configuration record, as the clip's own
// demuxer would: null where it cannot be.
AvDecoder DecoderOf(const formats::Track& track) {
  const AVCodec* codec = avcodec_find_decoder(CodecOf(track));
  if (codec == nullptr || track.decoderConfig.empty()) return nullptr;
  AvDecoder decoder(avcodec_alloc_context3(codec));
  if (!decoder) return nullptr;
  const std::size_t size = track.decoderConfig.size();
  decoder->extradata =
      static_cast<std::uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
  if (decoder->extradata == nullptr) return nullptr;
  std::memcpy(decoder->extradata, track.decoderConfig.data(), size);
  decoder->extradata_size = static_cast<int>(size);
  decoder->thread_count = 1;
  // A slice that does not read to its end is a fault, not a picture to conceal.
  decoder->err_recognition = AV_EF_EXPLODE;
  decoder->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  decoder->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

}  // namespace

// A frame decoded without the frames it refers to is still read to the end of every slice; what
// is wrong in it shows as a decoding fault or as blocks concealed, not as missing references.
bool SampleDecodes(const formats::Track& track, std::span<const std::uint8_t> sample) {
  CountLibraryLog();
  const AvDecoder decoder = DecoderOf(track);
  const AvPacket packet(av_packet_alloc());
  const AvFrame frame(av_frame_alloc());
  if (!decoder || !packet || !frame || sample.size() > INT32_MAX) return true;
  if (av_new_packet(packet.get(), static_cast<int>(sample.size())) < 0) return true;
  std::memcpy(packet->data, sample.data(), sample.size());
  if (avcodec_send_packet(decoder.get(), packet.get()) < 0) return false;
  avcodec_send_packet(decoder.get(), nullptr);
  bool decoded = false;
  while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
    if (frame->decode_error_flags != 0) return false;
    decoded = true;
  }
  return decoded;
}

}  // namespace salvorin::recovery
