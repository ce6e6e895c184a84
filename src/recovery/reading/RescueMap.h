// Which parts of a source have been read, kept in GNU ddrescue's mapfile format, so that its tools
// can list the bad sectors and retry them into the same image.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "recovery/support/Fault.h"

namespace salvorin::recovery {

// The states of a block, by the characters the format gives them.
enum class BlockStatus : char {
  NonTried = '?',
  NonTrimmed = '*',
  NonScraped = '/',
  Bad = '-',
  Finished = '+',
};

struct MapBlock {
  std::int64_t pos = 0;
  std::int64_t size = 0;
  BlockStatus status = BlockStatus::NonTried;
  bool operator==(const MapBlock&) const = default;
};

class RescueMap {
 public:
  // A source of `size` bytes of which nothing has been tried.
  explicit RescueMap(std::int64_t size);

  // Reads a map's text; the fault says where it is not one.
  static Result<RescueMap> Parse(const std::string& text);

  std::int64_t Size() const { return size_; }
  // Marking past the end makes the map longer: a source may hold more than it reports.
  void Mark(std::int64_t pos, std::int64_t size, BlockStatus status);
  // The blocks in order, neighbours of one status joined, covering the source from 0 to its size.
  std::vector<MapBlock> Blocks() const;
  // What is still to be read: the blocks not tried or not finished, and the bad ones if asked.
  std::vector<MapBlock> ToRead(bool includeBad) const;
  std::int64_t BytesWith(BlockStatus status) const;

  // The map's text, with the position and the state the run is at.
  std::string Text(std::int64_t currentPos, BlockStatus currentStatus) const;

 private:
  void SplitAt(std::int64_t pos);
  void JoinAround(std::int64_t pos);

  std::int64_t size_;
  std::map<std::int64_t, MapBlock> blocks_;  // by position
};

// A map kept on disk while a run goes on: written when asked, or when the last writing is
// `interval` old, each time whole to a temporary file that then replaces the old map, so that a
// crash or a pulled plug never leaves a broken map.
class MapFile {
 public:
  MapFile(std::string fileName, std::chrono::seconds interval = std::chrono::seconds(5));

  const std::string& FileName() const { return fileName_; }
  // The fault, with the system's reason, when the map cannot be written.
  Fault Save(const RescueMap& map, std::int64_t currentPos, BlockStatus currentStatus);
  Fault SaveIfDue(const RescueMap& map, std::int64_t currentPos);

 private:
  std::string fileName_;
  std::chrono::seconds interval_;
  std::chrono::steady_clock::time_point lastSaved_;
};

// Reads the map file `fileName`; nullopt when it does not exist. A map that exists but cannot be
// read or parsed gives the fault.
Result<std::optional<RescueMap>> LoadMapFile(const std::string& fileName);

}  // namespace salvorin::recovery
