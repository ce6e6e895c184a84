// The unit's shared objects, alive from its start-up step to its shut-down step.
#include <stdexcept>

#include "strstream/lZKRStr.h"

namespace salvorin::strstream {
namespace {

// Four owning pointers, null until lZKRStr_Initialization fills them and null again after
// lZKRStr_Finalization, hold the shared objects. The accessors pass through Alive, which turns a
// null pointer into an exception instead of a null dereference. References they hand out stay good
// until the pointer behind them is reset or filled again.
std::unique_ptr<TZKRStringStreamI> g_SharedStrStream1;
std::unique_ptr<TZKRStringStreamI> g_SharedStrStream2;
std::unique_ptr<platform::TStringList> g_SharedPathList;
std::unique_ptr<platform::TStringList> g_SharedStrList;

template <typename T>
T& Alive(const std::unique_ptr<T>& shared) {
  if (!shared) throw std::logic_error("The string-stream unit's shared objects do not exist");
  return *shared;
}

}  // namespace

void lZKRStr_Initialization() {
  // A second call would free the earlier objects as their replacements arrive, leaving references
  // taken before it dangling.
  g_SharedStrStream1 = std::make_unique<TZKRStringStreamI>();
  g_SharedStrStream2 = std::make_unique<TZKRStringStreamI>();
  g_SharedPathList = std::make_unique<platform::TStringList>();
  g_SharedStrList = std::make_unique<platform::TStringList>();
}

void lZKRStr_Finalization() {
  g_SharedStrStream1.reset();
  g_SharedStrStream2.reset();
  g_SharedPathList.reset();
  g_SharedStrList.reset();
}

TZKRStringStreamI& SharedStrStream1() { return Alive(g_SharedStrStream1); }
TZKRStringStreamI& SharedStrStream2() { return Alive(g_SharedStrStream2); }
platform::TStringList& SharedPathList() { return Alive(g_SharedPathList); }
platform::TStringList& SharedStrList() { return Alive(g_SharedStrList); }

void ResetSharedPathList() {
  // The accessor throws outside the objects' lifetime, before anything is changed.
  platform::TStringList& list = SharedPathList();
  list.Clear();
  list.SetDelimiter('\0');
}

}  // namespace salvorin::strstream
