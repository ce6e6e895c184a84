#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {

KindList PngGifKinds() { return {}; }

}  // namespace salvorin::recovery::kinds
