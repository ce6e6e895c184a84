#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {

KindList TiffKinds() { return {}; }

}  // namespace salvorin::recovery::kinds
