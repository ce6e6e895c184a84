// A clip opened by FFmpeg's libavformat within the check's bounds, for the check and the
// thumbnails: what is read to learn its streams is bounded, every read stops at a deadline, and
// its decoders refuse frames larger than any camera makes.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <memory>
#include <string>

namespace salvorin::recovery {

struct AvFormatCloser {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct AvDecoderCloser {
  void operator()(AVCodecContext* decoder) const { avcodec_free_context(&decoder); }
};
struct AvPacketCloser {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct AvFrameCloser {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
using AvDecoder = std::unique_ptr<AVCodecContext, AvDecoderCloser>;
using AvPacket = std::unique_ptr<AVPacket, AvPacketCloser>;
using AvFrame = std::unique_ptr<AVFrame, AvFrameCloser>;

// From the first call on, the library's log is counted for each thread rather than printed.
void CountLibraryLog();

class ClipFile {
 public:
  using Clock = std::chrono::steady_clock;

  enum class Opening {
    Opened,
    NotRead,     // the deadline passed, or memory ran out, while it was opened
    Unreadable,  // the container does not open as `container` says
  };

  // Opens `fileName` with the demuxer named `container` ("mov", "mpegts", "avi"); every read
  // made through it stops once `time` from now has passed. The library's log is counted for the
  // calling thread from here on, rather than printed.
  ClipFile(const std::string& fileName, const char* container, Clock::duration time);
  ClipFile(const ClipFile&) = delete;
  ClipFile& operator=(const ClipFile&) = delete;

  Opening Outcome() const { return outcome_; }
  // Only when opened.
  AVFormatContext& Format() { return *format_; }
  // Whether the deadline passed during a read, or has passed by now.
  bool PastDeadline();
  // The faults the library logged on this thread since the clip was opened.
  int LoggedFaults() const;

 private:
  struct Deadline {
    Clock::time_point end;
    bool passed = false;
  };
  static int Interrupt(void* deadline);

  Deadline deadline_;
  std::unique_ptr<AVFormatContext, AvFormatCloser> format_;
  Opening outcome_ = Opening::Unreadable;
};

// A decoder of `stream` with `codec` that runs on the calling thread alone and refuses frames
// larger than any camera makes; null when it does not take the stream's parameters.
AvDecoder OpenDecoder(const AVStream& stream, const AVCodec& codec);

}  // namespace salvorin::recovery
