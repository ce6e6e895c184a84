#include <cstring>
#include <vector>

#include "recovery/checks/ClipFile.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

// Only H.264's decoder tells a frame decoded alone from a spoiled one: HEVC's reports the
// references it misses as it reports spoiled slices.
AVCodecID CodecOf(const formats::Track& track) {
  switch (track.coding) {
    case formats::SampleCoding::Avc: return AV_CODEC_ID_H264;
    case formats::SampleCoding::Aac: return AV_CODEC_ID_AAC;
    default: return AV_CODEC_ID_NONE;
  }
}

AvPacket PacketOf(std::span<const std::uint8_t> bytes) {
  AvPacket packet(av_packet_alloc());
  if (!packet || bytes.size() > INT32_MAX ||
      av_new_packet(packet.get(), static_cast<int>(bytes.size())) < 0)
    return nullptr;
  std::memcpy(packet->data, bytes.data(), bytes.size());
  return packet;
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
  decoder->flags |= AV_CODEC_FLAG_OUTPUT_CORRUPT;
  decoder->flags2 |= AV_CODEC_FLAG2_SHOW_ALL;
  if (avcodec_open2(decoder.get(), codec, nullptr) < 0) return nullptr;
  return decoder;
}

}  // namespace

// A frame decoded without the frames it refers to is still read to the end of every slice; what
// is wrong in it shows as blocks concealed. Missing references are no fault here: the decoder
// is not told to stop at every fault it logs, as it would at those.
bool SampleDecodes(const formats::Track& track, std::span<const std::uint8_t> sample) {
  CountLibraryLog();
  if (track.coding != formats::SampleCoding::Avc) return true;
  const AvDecoder decoder = DecoderOf(track);
  const AvPacket packet = PacketOf(sample);
  const AvFrame frame(av_frame_alloc());
  if (!decoder || !packet || !frame) return true;
  if (avcodec_send_packet(decoder.get(), packet.get()) < 0) return false;
  avcodec_send_packet(decoder.get(), nullptr);
  bool decoded = false;
  while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
    if (frame->decode_error_flags != 0) return false;
    decoded = true;
  }
  return decoded;
}

// The decoder takes the frames of a packet one after the other and stamps each with the bytes of
// the packet still before it: the frames' sizes are the steps between those counts.
std::vector<std::uint32_t> AudioFrameSizes(const formats::Track& track,
                                           std::span<const std::uint8_t> bytes) {
  CountLibraryLog();
  std::vector<std::uint32_t> sizes;
  if (track.coding != formats::SampleCoding::Aac) return sizes;
  const AvDecoder decoder = DecoderOf(track);
  const AvPacket packet = PacketOf(bytes);
  const AvFrame frame(av_frame_alloc());
  if (!decoder || !packet || !frame || avcodec_send_packet(decoder.get(), packet.get()) < 0)
    return sizes;
  std::vector<std::int64_t> before;
  while (avcodec_receive_frame(decoder.get(), frame.get()) == 0) {
    if (frame->decode_error_flags != 0) break;
    before.push_back(frame->pkt_size);
  }
  for (std::size_t i = 0; i < before.size(); ++i) {
    const std::int64_t next = i + 1 < before.size() ? before[i + 1] : 0;
    if (before[i] <= next) break;
    sizes.push_back(static_cast<std::uint32_t>(before[i] - next));
  }
  return sizes;
}

}  // namespace salvorin::recovery
