// HEIC, HEIF and AVIF pictures: the primary image decoded strictly, so that a fault in its coded
// data is an error rather than a picture patched over. The HEVC and AV1 decoders take a run of
// zeros in the coded data for pictures of their own, so the media data is also searched for the
// sectors of zeros that unreadable sectors of a card leave.
#include "recovery/checks/FileBytes.h"
#include "recovery/checks/HeifFile.h"
#include "recovery/checks/KindChecks.h"

namespace salvorin::recovery {
namespace {

Integrity DecodePrimary(heif_context& context) {
  const HeifHandle primary = PrimaryImage(context);
  if (!primary) return Integrity::Unreadable;
  const HeifOptions options(heif_decoding_options_alloc());
  options->ignore_transformations = 1;
  options->strict_decoding = 1;
  heif_image* image = nullptr;
  const heif_error error = heif_decode_image(primary.get(), &image, heif_colorspace_undefined,
                                            heif_chroma_undefined, options.get());
  const HeifImage decoded(image);
  if (error.code == heif_error_Unsupported_feature ||
      error.code == heif_error_Memory_allocation_error)
    return Integrity::Unchecked;
  return error.code != heif_error_Ok ? Integrity::Damaged : Integrity::Whole;
}

}  // namespace

Integrity CheckHeifFile(const std::string& fileName) {
  HeifFile file(fileName);
  switch (file.Outcome()) {
    case HeifFile::Opening::NotRead: return Integrity::Unchecked;
    case HeifFile::Opening::Cut: return Integrity::Damaged;
    case HeifFile::Opening::Unreadable: return Integrity::Unreadable;
    case HeifFile::Opening::Opened: break;
  }
  const Integrity decoded = DecodePrimary(file.Context());
  const ByteRange media = MediaDataOf(file.Bytes());
  if (decoded == Integrity::Whole && HasZeroSector(file.Bytes(), media.begin, media.end))
    return Integrity::Damaged;
  return decoded;
}

}  // namespace salvorin::recovery
