#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {

KindList TransportStreamKinds() { return {}; }

}  // namespace salvorin::recovery::kinds
