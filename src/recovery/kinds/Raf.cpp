#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {

KindList RafKinds() { return {}; }

}  // namespace salvorin::recovery::kinds
