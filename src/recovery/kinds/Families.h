// The families of kinds, each in a unit of its own, and their order in the table.
#pragma once

#include <vector>

#include "recovery/kinds/Kind.h"

namespace salvorin::recovery::kinds {

using KindList = std::vector<const Kind*>;

KindList JpegKinds();        // jpeg
KindList AviKinds();         // avi
KindList IsoMediaKinds();    // mp4 (MP4, M4V, MOV, 3GP), heic (HEIC, HEIF, AVIF), cr3
KindList TiffKinds();        // cr2, nef, arw, dng, orf, rw2, pef, tif
KindList RafKinds();         // raf
KindList PngGifKinds();      // png, gif
KindList WaveKinds();        // wav (RIFF WAVE and RF64)
KindList TransportStreamKinds();  // mts (M2TS with 192-byte packets, plain 188-byte TS)

// The table's rows, in the order the scan tries them on a sector: the first kind that accepts a
// sector decides, so a narrower kind goes before a looser one.
inline constexpr KindList (*kFamilies[])() = {
    JpegKinds, AviKinds, IsoMediaKinds, TiffKinds, RafKinds, PngGifKinds, WaveKinds,
    TransportStreamKinds,
};

}  // namespace salvorin::recovery::kinds
