// A HEIF, HEIC or AVIF file opened within the check's bounds, for the check and the thumbnails.
#pragma once

#include <libheif/heif.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace salvorin::recovery {

class HeifFile {
 public:
  enum class Opening {
    Opened,
    NotRead,     // it could not be read, or is too large to be read whole
    Cut,         // its boxes point past its end
    Unreadable,  // its boxes do not make a HEIF file
  };

  explicit HeifFile(const std::string& fileName);
  HeifFile(const HeifFile&) = delete;
  HeifFile& operator=(const HeifFile&) = delete;

  Opening Outcome() const { return outcome_; }
  // Only when opened.
  heif_context& Context() { return *context_; }
  std::span<const std::uint8_t> Bytes() const;

 private:
  struct ContextCloser {
    void operator()(heif_context* context) const { heif_context_free(context); }
  };

  std::string bytes_;  // the context reads them in place
  std::unique_ptr<heif_context, ContextCloser> context_;
  Opening outcome_ = Opening::NotRead;
};

// Held images and the primary one's handle, released as they go.
struct HeifHandleCloser {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct HeifImageCloser {
  void operator()(heif_image* image) const { heif_image_release(image); }
};
struct HeifOptionsCloser {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
using HeifHandle = std::unique_ptr<heif_image_handle, HeifHandleCloser>;
using HeifImage = std::unique_ptr<heif_image, HeifImageCloser>;
using HeifOptions = std::unique_ptr<heif_decoding_options, HeifOptionsCloser>;

// The primary image's handle; null when the file names none.
HeifHandle PrimaryImage(heif_context& context);

}  // namespace salvorin::recovery
