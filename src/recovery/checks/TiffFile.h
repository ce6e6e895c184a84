// A TIFF picture opened by libtiff within the check's bounds, for the check and the thumbnails:
// no allocation past 256 MiB, and the library's errors counted rather than printed.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <memory>
#include <string>

namespace salvorin::recovery {

// Pictures of more pixels than this are not decoded, nor is a block larger than this read.
inline constexpr std::uint64_t kLargestTiffPixelCount = std::uint64_t{1} << 30;
inline constexpr tmsize_t kLargestTiffAllocation = tmsize_t{256} << 20;

class TiffFile {
 public:
  explicit TiffFile(const std::string& fileName);

  // Null when the file does not open as a TIFF.
  TIFF* get() const { return tiff_.get(); }
  // The errors the library met so far.
  int Faults() const { return *faults_; }
  // The current image's width times its height.
  std::uint64_t PixelCount() const;

 private:
  struct Closer {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
  };
  // Where the library's error handler counts; it outlives the handle that writes to it.
  std::unique_ptr<int> faults_ = std::make_unique<int>(0);
  std::unique_ptr<TIFF, Closer> tiff_;
};

}  // namespace salvorin::recovery
