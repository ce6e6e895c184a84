/*
 * Keeps a map of which byte ranges of a source were read, failed or not tried, and stores it as
 * text. The blocks cover 0 to the size without gaps or overlaps, and neighbours differ in status;
 * Mark is the one way to change a status and restores both rules by splitting, replacing and
 * joining. Parse checks a text line by line and rebuilds the map through Mark, and Text writes
 * what Parse accepts. MapFile saves that text during a run, and LoadMapFile brings it back for a
 * later one.
 */
#include "recovery/reading/RescueMap.h"

#include <cerrno>
#include <cinttypes>
#include <limits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <sstream>

#include "files/lZKRFiles.h"
#include "platform/Platform.h"
#include "platform/Streams.h"
#include "recovery/text/Messages.h"

namespace salvorin::recovery {
namespace {

// These are exactly the characters of BlockStatus, so the cast in Parse can only give a named
// status.
bool IsStatus(char c) {
  switch (c) {
    case '?': case '*': case '/': case '-': case '+': return true;
    default: return false;
  }
}

// A number as the format writes it: hexadecimal with 0x, or decimal.
bool ParseNumber(const std::string& token, std::int64_t& value) {
  if (token.empty()) return false;
  char* end = nullptr;
  // strtoll sets errno on overflow but never clears it, so an older error would otherwise reject a
  // good number. The test on `end` refuses trailing characters, as in "12x".
  errno = 0;
  value = std::strtoll(token.c_str(), &end, 0);
  return *end == '\0' && errno == 0 && value >= 0;
}

std::vector<std::string> Tokens(const std::string& line) {
  std::istringstream words(line);
  return {std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
}

// The width is a minimum: 512 becomes 0x00000200 at width 8, and a value that needs more digits
// gets them.
std::string Hex(std::int64_t value, int width) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%0*" PRIX64, width, static_cast<std::uint64_t>(value));
  return text;
}

std::string Now() {
  const std::time_t now = std::time(nullptr);
  char text[32] = {};
  if (const std::tm* local = std::localtime(&now))
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", local);
  return text;
}

}  // namespace

RescueMap::RescueMap(std::int64_t size) : size_(size) {
  // A source of size 0 has no blocks at all, rather than one empty block.
  if (size_ > 0) blocks_[0] = {0, size_, BlockStatus::NonTried};
}

// The first line that is neither blank nor a comment must hold the current position and status;
// they are checked for presence but not kept, since a new run sets its own. Each later line must
// be a block. Skipped lines still count, so the number in a fault matches what an editor shows.
Result<RescueMap> RescueMap::Parse(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  bool statusLineSeen = false;
  std::vector<MapBlock> blocks;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    const std::vector<std::string> tokens = Tokens(line);
    if (tokens.empty() || tokens[0][0] == '#') continue;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (!statusLineSeen) {
      std::int64_t pos = 0;
      if (tokens.size() < 2 || !ParseNumber(tokens[0], pos)) {
        return Fault(where + "not the current position and status");
      }
      statusLineSeen = true;
      continue;
    }
    MapBlock block;
    if (tokens.size() < 3 || !ParseNumber(tokens[0], block.pos) ||
        !ParseNumber(tokens[1], block.size) || block.size == 0 || tokens[2].size() != 1 ||
        !IsStatus(tokens[2][0])) {
      return Fault(where + "not a block (position, size, status)");
    }
    // Written as a subtraction because pos + size could itself overflow. Passing this test makes
    // the sums of position and size further down safe.
    if (block.size > std::numeric_limits<std::int64_t>::max() - block.pos) {
      return Fault(where + "the block runs past the largest position there can be");
    }
    const std::int64_t expected = blocks.empty() ? 0 : blocks.back().pos + blocks.back().size;
    if (block.pos != expected) {
      return Fault(where + "the block does not start where the one before it ends");
    }
    block.status = static_cast<BlockStatus>(tokens[2][0]);
    blocks.push_back(block);
  }
  if (!statusLineSeen) {
    return Fault("no current position and status");
  }
  // The blocks are known to be contiguous here, so the last one gives the size. Going through Mark
  // joins neighbours of equal status that the text lists separately.
  RescueMap map(blocks.empty() ? 0 : blocks.back().pos + blocks.back().size);
  for (const MapBlock& block : blocks) map.Mark(block.pos, block.size, block.status);
  return map;
}

// Makes a block start at `pos` without changing any status. Splitting a block of 4096 bytes at
// 1024 leaves 0 to 1024 and 1024 to 4096. Nothing happens at 0, at the end or where a block
// already starts.
void RescueMap::SplitAt(std::int64_t pos) {
  if (pos <= 0 || pos >= size_) return;
  auto next = blocks_.upper_bound(pos);
  // There is always a block before `next`: pos is above 0 and the first block starts at 0.
  auto block = std::prev(next);
  if (block->first == pos) return;
  MapBlock& left = block->second;
  // Taken before left.size is cut, as the new right part needs the old end.
  const std::int64_t end = left.pos + left.size;
  left.size = pos - left.pos;
  blocks_[pos] = {pos, end - pos, left.status};
}

// Merges the block starting at `pos` with equal neighbours, the right one first, so that a merge
// to the left carries the grown block along. One step each way is enough, because blocks further
// out already differ from their neighbours.
void RescueMap::JoinAround(std::int64_t pos) {
  auto block = blocks_.find(pos);
  if (block == blocks_.end()) return;
  if (auto next = std::next(block);
      next != blocks_.end() && next->second.status == block->second.status) {
    block->second.size += next->second.size;
    blocks_.erase(next);
  }
  if (block != blocks_.begin()) {
    auto previous = std::prev(block);
    if (previous->second.status == block->second.status) {
      previous->second.size += block->second.size;
      blocks_.erase(block);
    }
  }
}

// Gives a range one status, whatever it held before. In an untried map of 4096 bytes, marking 1024
// to 1536 bad leaves three blocks; marking 1536 to 2048 bad as well extends the middle one to 1024
// bytes.
void RescueMap::Mark(std::int64_t pos, std::int64_t size, BlockStatus status) {
  const std::int64_t end = pos + size;
  // An empty range is ignored, which TrackedSource relies on when a read delivers nothing.
  if (pos < 0 || pos >= end) return;
  if (end > size_) {
    // The new stretch starts as not tried, so a gap between the old end and `pos` stays covered.
    // The size must grow before the splits, since SplitAt ignores positions at or past it.
    blocks_[size_] = {size_, end - size_, BlockStatus::NonTried};
    JoinAround(size_);
    size_ = end;
  }
  SplitAt(pos);
  SplitAt(end);
  // After the splits no block straddles either edge, so this removes whole blocks only.
  blocks_.erase(blocks_.lower_bound(pos), blocks_.lower_bound(end));
  blocks_[pos] = {pos, end - pos, status};
  JoinAround(end);
  JoinAround(pos);
}

std::vector<MapBlock> RescueMap::Blocks() const {
  std::vector<MapBlock> blocks;
  for (const auto& [pos, block] : blocks_) blocks.push_back(block);
  return blocks;
}

// Adjacent blocks are merged even when their statuses differ, to give long reads: untried 0 to
// 1024 and untrimmed 1024 to 1536 come back as one area of 1536 bytes. Such an area carries the
// status of its first block, so use only its position and size.
std::vector<MapBlock> RescueMap::ToRead(bool includeBad) const {
  std::vector<MapBlock> areas;
  for (const auto& [pos, block] : blocks_) {
    if (block.status == BlockStatus::Finished) continue;
    if (block.status == BlockStatus::Bad && !includeBad) continue;
    if (!areas.empty() && areas.back().pos + areas.back().size == block.pos)
      areas.back().size += block.size;
    else
      areas.push_back(block);
  }
  return areas;
}

std::int64_t RescueMap::BytesWith(BlockStatus status) const {
  std::int64_t bytes = 0;
  for (const auto& [pos, block] : blocks_)
    if (block.status == status) bytes += block.size;
  return bytes;
}

std::string RescueMap::Text(std::int64_t currentPos, BlockStatus currentStatus) const {
  std::string text = "# Mapfile. Created by Salvorin\n# Current time: " + Now() + "\n";
  text += "# current_pos  current_status  current_pass\n";
  text += Hex(currentPos, 8) + "     " + static_cast<char>(currentStatus) + "               1\n";
  text += "#      pos        size  status\n";
  for (const auto& [pos, block] : blocks_)
    text += Hex(block.pos, 8) + "  " + Hex(block.size, 8) + "  " +
            static_cast<char>(block.status) + "\n";
  return text;
}

MapFile::MapFile(std::string fileName, std::chrono::seconds interval)
    : fileName_(std::move(fileName)), interval_(interval) {}

Fault MapFile::Save(const RescueMap& map, std::int64_t currentPos, BlockStatus currentStatus) {
  platform::Platform& os = platform::Current();
  const std::string temporary = fileName_ + ".tmp";
  const std::string text = map.Text(currentPos, currentStatus);
  // Set before the writing, so a failing disk is tried again by SaveIfDue after a full interval
  // and not at each call.
  lastSaved_ = std::chrono::steady_clock::now();
  try {
    // The flush puts the contents on the disk before the file takes the map's name. The stream
    // lives only inside this block, so it is closed by the time the file is renamed.
    platform::TFileStream file(temporary, platform::fmCreate);
    if (file.Write(text.data(), static_cast<std::int32_t>(text.size())) !=
            static_cast<std::int32_t>(text.size()) ||
        !os.FlushFileBuffers(file.FileHandle()))
      return Fault(messages::ErrorWriteMap(temporary, os.ErrorText(os.GetLastError())));
  } catch (const platform::EStreamError& e) {
    return Fault(messages::ErrorWriteMap(temporary, e.what()));
  }
  if (!os.ReplaceFile(temporary, fileName_))
    return Fault(messages::ErrorWriteMap(fileName_, os.ErrorText(os.GetLastError())));
  return {};
}

Fault MapFile::SaveIfDue(const RescueMap& map, std::int64_t currentPos) {
  if (std::chrono::steady_clock::now() - lastSaved_ < interval_) return {};
  return Save(map, currentPos, BlockStatus::NonTried);
}

// There are three outcomes: a map, success with an empty optional for a missing file, and a fault.
// Callers must test for the fault before they look at the optional.
Result<std::optional<RescueMap>> LoadMapFile(const std::string& fileName) {
  platform::Platform& os = platform::Current();
  if (os.GetFileAttributes(fileName) == platform::attr::kInvalid) return std::optional<RescueMap>{};
  std::string text;
  if (!files::ZKRFiles::FLoadFileToStrA(text, fileName))
    return Fault(messages::ErrorReadMap(fileName, os.ErrorText(os.GetLastError())));
  Result<RescueMap> map = RescueMap::Parse(text);
  if (map.Failed()) return Fault(messages::NotAMap(fileName, map.Why().Text()));
  return std::optional<RescueMap>(std::move(map.Value()));
}

}  // namespace salvorin::recovery
