#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {

KindList WaveKinds() { return {}; }

}  // namespace salvorin::recovery::kinds
