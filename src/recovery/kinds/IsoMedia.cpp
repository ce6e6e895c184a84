#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {

KindList IsoMediaKinds() { return {}; }

}  // namespace salvorin::recovery::kinds
