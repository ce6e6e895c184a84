// One piece of a possible directory (a cluster, or FAT12/16's root directory) taken in as the
// source is read: its slots are kept while every one of them can be an entry, up to the slot
// that ends the directory, so a cluster of photo data is dropped at its first slot and a
// directory costs no more than its entries.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "recovery/volumes/DirectoryEntry.h"

namespace salvorin::recovery::volumes {

struct StoredPiece {
  std::vector<std::uint8_t> slots;  // up to the end of the directory or of the piece
  bool ended = false;               // the directory ends in this piece
};

class DirectoryPiece {
 public:
  // `keep`: the piece belongs to a directory already, whatever its slots hold.
  DirectoryPiece(FileSystemKind kind, bool keep) : kind_(kind), keep_(keep) {}

  void Take(std::span<const std::uint8_t> bytes);
  // Whether more bytes could still change what is kept.
  bool Open() const { return !ended_ && !rejected_; }
  // The slots, when the piece can be a directory's.
  std::optional<StoredPiece> Finish();

 private:
  void TakeSlot(const std::uint8_t* slot);
  bool Fits(const std::uint8_t* slot) const;
  bool IsEnd(const std::uint8_t* slot) const { return slot[0] == 0; }
  bool HoldsAnEntrySet() const;

  FileSystemKind kind_;
  bool keep_;
  bool ended_ = false;
  bool rejected_ = false;
  std::vector<std::uint8_t> slots_;
  std::vector<std::uint8_t> partial_;  // a slot not whole yet
};

}  // namespace salvorin::recovery::volumes
