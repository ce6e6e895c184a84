/*
 * Maps a kind of file to the function that checks it: the kind's name is looked up in the kind
 * table, its decoder picks the check, and a null at either step ends as Unchecked. The
 * SALVORIN_CHECK macros decide which decoders have a case, so callers must test the pointer before
 * they call it.
 */
#include "recovery/checks/KindChecks.h"

#include "recovery/kinds/KindTable.h"

namespace salvorin::recovery {

// Each decoder is reached only where the build has it (see CMakeLists.txt).
KindCheck CheckOfDecoder(Decoder decoder) {
  switch (decoder) {
    case Decoder::Jpeg: return CheckJpegFile;
    case Decoder::WaveHeader: return CheckWaveFile;
#ifdef SALVORIN_CHECK_HEIF
    case Decoder::Heif: return CheckHeifFile;
#endif
#ifdef SALVORIN_CHECK_RAW
    case Decoder::Raw: return CheckRawFile;
#endif
#ifdef SALVORIN_CHECK_CLIP
    // These lambdas capture nothing, so they convert to the plain function pointer KindCheck with
    // the container's name fixed inside.
    case Decoder::QuickTimeClip: return [](const std::string& name) { return CheckClipFile(name, "mov"); };
    case Decoder::TransportClip: return [](const std::string& name) { return CheckClipFile(name, "mpegts"); };
    case Decoder::AviClip: return [](const std::string& name) { return CheckClipFile(name, "avi"); };
#endif
#ifdef SALVORIN_CHECK_PNG
    case Decoder::Png: return CheckPngFile;
#endif
#ifdef SALVORIN_CHECK_GIF
    case Decoder::Gif: return CheckGifFile;
#endif
#ifdef SALVORIN_CHECK_TIFF
    case Decoder::Tiff: return CheckTiffFile;
#endif
    // Takes the decoders whose case this build leaves out.
    default: return nullptr;
  }
}

ScanHost::SampleJudge SampleJudgeOfClips() {
#ifdef SALVORIN_CHECK_CLIP
  return SampleDecodes;
#else
  return {};
#endif
}

ScanHost::AudioSplitter AudioSplitterOfClips() {
#ifdef SALVORIN_CHECK_CLIP
  return AudioFrameSizes;
#else
  return {};
#endif
}

KindCheck CheckOfKind(std::string_view kind) {
  const Kind* known = FindKind(kind);
  return known ? CheckOfDecoder(known->DecodedBy()) : nullptr;
}

Integrity CheckAsKind(const std::string& fileName, std::string_view kind) {
  const KindCheck check = CheckOfKind(kind);
  return check ? check(fileName) : Integrity::Unchecked;
}

}  // namespace salvorin::recovery
