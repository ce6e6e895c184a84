// Tells whole rescued files from damaged ones and from files that do not open as their kind at
// all, by decoding them; on threads of their own, so that a scan goes on meanwhile.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/checks/Integrity.h"

namespace salvorin::recovery {

enum class PhotoClass {
  Whole,        // decodes without a warning
  Damaged,      // a JPEG that decodes with warnings or not to its end: part of it is grey
  NotAPicture,  // not even a JPEG header
};

// "whole", "damaged", "not a picture".
const char* PhotoClassName(PhotoClass photoClass);

// A JPEG's class, from decoding it at 1/8 scale, which still reads all the coded data, and from
// the strict walk of that data; a photo rebuilt from pieces that meet at `joins` (offsets in the
// photo, increasing) is whole only where its picture goes on across each join.
PhotoClass CheckPhoto(std::span<const std::uint8_t> bytes, std::span<const std::int64_t> joins = {});

// For the rebuild's choice among the pieces that may follow a break: how much the seam at `join`
// stands out in the picture that `photo`, cut short after the candidate piece, decodes to (see
// rebuild::SeamRoughness); nullopt when it does not decode.
std::optional<double> JoinRoughness(std::span<const std::uint8_t> photo, std::int64_t join);

// The check's word for a file of `fileClass`: "whole", "damaged", "unreadable" ("not a picture"
// for photos), "unchecked".
std::string_view IntegrityName(Integrity integrity, FileClass fileClass);

// The SHA-256 of `bytes` in lower-case hex.
std::string Sha256(std::span<const std::uint8_t> bytes);

struct CheckedFile {
  RescuedFile file;
  // For photos, RAW files, clips and sounds; none for other files and when the file could not be
  // read.
  std::optional<Integrity> integrity;
  std::string sha256;  // empty when the file could not be read
};

// Checks the files handed over on threads of its own, one for each processor: decoding is work
// for the processor, which the scan of a card leaves mostly idle.
class PhotoChecker {
 public:
  PhotoChecker();
  ~PhotoChecker();
  PhotoChecker(const PhotoChecker&) = delete;
  PhotoChecker& operator=(const PhotoChecker&) = delete;

  void Add(const RescuedFile& file);
  // Waits for the files handed over so far and gives their results in the order of handing over.
  std::vector<CheckedFile> Finish();

 private:
  void Work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::size_t> waiting_;          // indexes into results_
  std::vector<CheckedFile> results_;         // in the order of handing over
  std::size_t done_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
};

// Checks one file as the checker does, by the check of its kind; a file of a class that is
// checked but of a kind this build has no decoder for is unchecked.
CheckedFile CheckFile(const RescuedFile& file);

}  // namespace salvorin::recovery
