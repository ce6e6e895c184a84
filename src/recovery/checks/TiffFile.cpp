/*
 * Opens a picture through libtiff with options of its own, so the allocation bound and the error
 * count belong to this handle alone.
 */
#include "recovery/checks/TiffFile.h"

#include <cstdarg>

namespace salvorin::recovery {
namespace {

// Returning 1 tells libtiff the message is dealt with, so its global handler does not print it
// too.
int CountFault(TIFF*, void* faults, const char*, const char*, std::va_list) {
  ++*static_cast<int*>(faults);
  return 1;
}
int IgnoreWarning(TIFF*, void*, const char*, const char*, std::va_list) { return 1; }

struct OptionsCloser {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

TiffFile::TiffFile(const std::string& fileName) {
  const std::unique_ptr<TIFFOpenOptions, OptionsCloser> options(TIFFOpenOptionsAlloc());
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kLargestTiffAllocation);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), CountFault, faults_.get());
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), IgnoreWarning, nullptr);
  tiff_.reset(TIFFOpenExt(fileName.c_str(), "r", options.get()));
}

// Needs an open handle. A missing tag leaves its side 0, and the product is taken in 64 bits so it
// cannot wrap.
std::uint64_t TiffFile::PixelCount() const {
  std::uint32_t width = 0, height = 0;
  TIFFGetField(tiff_.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff_.get(), TIFFTAG_IMAGELENGTH, &height);
  return std::uint64_t{width} * height;
}

}  // namespace salvorin::recovery
