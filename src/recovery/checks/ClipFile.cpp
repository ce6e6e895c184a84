#include "recovery/checks/ClipFile.h"

extern "C" {
#include <libavutil/log.h>
}

#include <cstdarg>
#include <cstdint>
#include <mutex>

namespace salvorin::recovery {
namespace {

// What a container without a header of its streams may be read for to learn them.
constexpr std::int64_t kProbeBytes = 5 << 20;
constexpr std::int64_t kProbeDuration = 5 * AV_TIME_BASE;
// 8K frames have 33 million pixels; a frame claiming more is refused before it is decoded.
constexpr std::int64_t kLargestFramePixels = std::int64_t{1} << 26;

// The library reports faults it decodes around by logging them; each worker counts its own.
// Its decoders run on the calling thread, so a fault is counted for the clip being read.
thread_local int t_loggedFaults = 0;

void CountLoggedFault(void*, int level, const char*, std::va_list) {
  if (level <= AV_LOG_ERROR) ++t_loggedFaults;
}

}  // namespace

void CountLibraryLog() {
  static std::once_flag once;
  std::call_once(once, [] { av_log_set_callback(CountLoggedFault); });
}

ClipFile::ClipFile(const std::string& fileName, const char* container, Clock::duration time)
    : deadline_{Clock::now() + time} {
  CountLibraryLog();
  t_loggedFaults = 0;
  AVFormatContext* opening = avformat_alloc_context();
  if (opening == nullptr) {
    outcome_ = Opening::NotRead;
    return;
  }
  opening->interrupt_callback = {Interrupt, &deadline_};
  opening->probesize = kProbeBytes;
  opening->max_analyze_duration = kProbeDuration;
  // Frees `opening` when it fails.
  const AVInputFormat* demuxer = av_find_input_format(container);
  if (avformat_open_input(&opening, fileName.c_str(), demuxer, nullptr) < 0) {
    outcome_ = deadline_.passed ? Opening::NotRead : Opening::Unreadable;
    return;
  }
  format_.reset(opening);
  outcome_ = Opening::Opened;
}

// The library asks this during every read: non-zero stops the read.
int ClipFile::Interrupt(void* deadline) {
  auto& d = *static_cast<Deadline*>(deadline);
  d.passed = d.passed || Clock::now() > d.end;
  return d.passed ? 1 : 0;
}

bool ClipFile::PastDeadline() { return Interrupt(&deadline_) != 0; }

int ClipFile::LoggedFaults() const { return t_loggedFaults; }

AvDecoder OpenDecoder(const AVStream& stream, const AVCodec& codec) {
  AvDecoder decoder(avcodec_alloc_context3(&codec));
  if (!decoder || avcodec_parameters_to_context(decoder.get(), stream.codecpar) < 0) return {};
  decoder->thread_count = 1;  // the check and the thumbnails already run on threads of their own
  decoder->max_pixels = kLargestFramePixels;
  decoder->err_recognition = AV_EF_CRCCHECK | AV_EF_BITSTREAM | AV_EF_BUFFER;
  if (avcodec_open2(decoder.get(), &codec, nullptr) < 0) return {};
  return decoder;
}

}  // namespace salvorin::recovery
