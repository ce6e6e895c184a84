// The check of each kind of rescued file, by the library that decodes it. A kind whose library
// this build lacks has no check.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "recovery/checks/Integrity.h"
#include "recovery/ScanHost.h"
#include "recovery/formats/SampleIndex.h"
#include "recovery/kinds/Kind.h"

namespace salvorin::recovery {

// Checks the file `fileName`, of a kind that the check knows.
using KindCheck = Integrity (*)(const std::string& fileName);

// The check of files that `decoder` reads, or of the kind named `kind` ("jpeg", "mp4", "nef");
// null when this build has none.
KindCheck CheckOfDecoder(Decoder decoder);
KindCheck CheckOfKind(std::string_view kind);

// Checks `fileName` by the check of `kind`; unchecked when this build has none.
Integrity CheckAsKind(const std::string& fileName, std::string_view kind);

// The checks themselves, one for each decoding library.
Integrity CheckJpegFile(const std::string& fileName);   // libjpeg-turbo
// A photo rebuilt from pieces that meet at `joins` (offsets in the file, increasing).
Integrity CheckRebuiltJpegFile(const std::string& fileName, std::span<const std::int64_t> joins);
Integrity CheckHeifFile(const std::string& fileName);   // libheif: the primary image
Integrity CheckRawFile(const std::string& fileName);    // LibRaw: the raw data unpacked
// FFmpeg: every frame of the picture, the file read by the demuxer of that name ("mov").
Integrity CheckClipFile(const std::string& fileName, const char* container);
Integrity CheckPngFile(const std::string& fileName);    // libpng: every row and chunk
Integrity CheckGifFile(const std::string& fileName);    // giflib: every frame
Integrity CheckTiffFile(const std::string& fileName);   // libtiff: every strip or tile
Integrity CheckWaveFile(const std::string& fileName);   // the header against the length

// Whether one sample of a clip's H.264 track decodes alone without a fault, its slices read to
// their end: a frame put together from another file's clusters seldom does. Samples of other
// codings are not told apart. Null where this build has no FFmpeg.
ScanHost::SampleJudge SampleJudgeOfClips();
bool SampleDecodes(const formats::Track& track, std::span<const std::uint8_t> sample);
// The sizes of the AAC frames that `bytes` begin with, one after the other, as the decoder takes
// them; it stops before the first it cannot take. Null where this build has no FFmpeg.
ScanHost::AudioSplitter AudioSplitterOfClips();
std::vector<std::uint32_t> AudioFrameSizes(const formats::Track& track,
                                           std::span<const std::uint8_t> bytes);

// A WAV's header against the file's length: `head` holds the file's first bytes (all of its
// chunks before the samples), `fileSize` its whole length.
Integrity CheckWaveHeader(std::span<const std::uint8_t> head, std::int64_t fileSize);

}  // namespace salvorin::recovery
