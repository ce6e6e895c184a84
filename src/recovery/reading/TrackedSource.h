// A source read the way a rescue reads it: what was read, and what could not be, is kept in a map
// and counted; when asked, an unreadable sector is read as zeros and the reading goes on.
#pragma once

#include <cstdint>
#include <string>

#include "recovery/reading/RescueMap.h"
#include "recovery/reading/Sources.h"

namespace salvorin::recovery {

// The unreadable sectors met in a run.
struct UnreadableSectors {
  std::int64_t count = 0;
  std::int64_t first = -1;
  std::int64_t last = -1;
};

class TrackedSource final : public SectorSource {
 public:
  // `map` covers the source; the reads mark it.
  TrackedSource(SectorSource& inner, bool skipUnreadable, RescueMap& map);

  std::int64_t Size() override { return inner_.Size(); }
  // With skipping on, an unreadable sector is tried once and delivered as 512 zero bytes, so that
  // every later byte keeps its offset; only a device that went away stops the read early.
  ReadResult Read(std::span<std::uint8_t> into) override;
  bool Seek(std::int64_t position) override;

  std::int64_t Position() const { return position_; }
  const UnreadableSectors& Unreadable() const { return unreadable_; }

 private:
  void CountUnreadable(std::int64_t position);

  SectorSource& inner_;
  bool skipUnreadable_;
  RescueMap& map_;
  std::int64_t position_ = 0;
  UnreadableSectors unreadable_;
};

// The sectors that `map` marks unreadable before byte `end`.
UnreadableSectors UnreadableSectorsOf(const RescueMap& map, std::int64_t end);

// The closing words on the unreadable sectors of a run, empty when there were none.
std::string UnreadableSummary(const UnreadableSectors& unreadable);

}  // namespace salvorin::recovery
