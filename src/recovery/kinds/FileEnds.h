// Where a rescued file of a known structure ends, found from its bytes as the scan writes them.
// Each kind of file has its own finder (recovery/kinds/).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace salvorin::recovery {

class FileEndFinder {
 public:
  enum class Verdict {
    Going,   // every byte given belongs to the file, and more follow
    Ended,   // the file ends after `used` bytes of what was given
    Broken,  // the structure cannot be followed any further
  };
  struct Step {
    Verdict verdict = Verdict::Going;
    std::size_t used = 0;
  };

  virtual ~FileEndFinder() = default;
  // The file's next bytes, in order from its first; `following` holds what comes after them on
  // the source as far as it is at hand, for a look ahead, and may be empty. Where is the end must
  // not depend on how much of it there is: a decision that needs bytes not at hand waits for the
  // next Feed, which may answer Ended with `used` 0 (the file ended with the bytes fed before).
  // Once a verdict other than Going is given, the finder is fed no more.
  virtual Step Feed(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> following) = 0;

  // Whether the structure has declared that the file goes on past the bytes fed so far (a box or
  // chunk size, a directory's offsets). Such a file is not cut by a hit inside it: the hit starts
  // its own file, and this one goes on being written beside it.
  virtual bool KnowsEnd() const { return false; }

  // Whether `sector`, which looks like the first sector of a file, is rather this file's own next
  // sector (a stream that repeats its header). Such a sector starts no file.
  virtual bool Continues(const std::uint8_t* /*sector*/) const { return false; }
};

}  // namespace salvorin::recovery
