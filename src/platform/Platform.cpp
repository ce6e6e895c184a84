/*
 * Current() gives the replacement a ScopedPlatform has set, else the native backend; nested scopes
 * must end in reverse order.
 */
#include "platform/Platform.h"

namespace salvorin::platform {
namespace {
Platform* current = nullptr;
}

Platform& Current() { return current ? *current : Native(); }

ScopedPlatform::ScopedPlatform(Platform& replacement) : previous_(current) {
  current = &replacement;
}

ScopedPlatform::~ScopedPlatform() { current = previous_; }

}  // namespace salvorin::platform
