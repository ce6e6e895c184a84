// A RAW file of a camera opened by LibRaw within the check's bounds, for the check and the
// thumbnails. The stream it is read from notes every read that the file's end cut short, and
// which bytes were read.
#pragma once

#include <libraw/libraw.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace salvorin::recovery {

class WatchingStream final : public LibRaw_buffer_datastream {
 public:
  using LibRaw_buffer_datastream::LibRaw_buffer_datastream;

  int read(void* into, size_t size, size_t count) override;
  int get_char() override;
  // Lossy DNG data goes to the JPEG decoder whole, past the reads counted here.
  int jpeg_src(void* decompressor) override;

  void StartCounting();

  bool readPastEnd = false;
  bool handedToJpeg = false;
  std::uint64_t bytesRead = 0;
  std::uint64_t firstRead = 0, lastRead = 0;  // the span of the file read: [firstRead, lastRead)

 private:
  void Note(INT64 at, std::uint64_t length);
};

class RawFile {
 public:
  enum class Opening {
    Opened,
    NotRead,     // it could not be read, or is too large to be read whole
    Unreadable,  // LibRaw does not open it
  };

  explicit RawFile(const std::string& fileName);
  ~RawFile();
  RawFile(const RawFile&) = delete;
  RawFile& operator=(const RawFile&) = delete;

  Opening Outcome() const { return outcome_; }
  // Only when opened.
  LibRaw& Processor() { return *processor_; }
  WatchingStream& Stream() { return *stream_; }
  std::span<const std::uint8_t> Bytes() const;
  // The places, from the opening on, where coded data ended early or could not be decoded.
  int DataFaults() const { return dataFaults_; }

 private:
  std::string bytes_;
  std::optional<WatchingStream> stream_;
  // The processor's state is large: it does not belong on a worker's stack.
  std::unique_ptr<LibRaw> processor_;
  Opening outcome_ = Opening::NotRead;
  int dataFaults_ = 0;
};

}  // namespace salvorin::recovery
