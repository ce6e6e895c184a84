// Tells whole photos from damaged ones and from files that are no pictures at all, by decoding
// them; on a thread of its own, so that a scan goes on meanwhile.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "recovery/ScanHost.h"

namespace salvorin::recovery {

enum class PhotoClass {
  Whole,        // decodes without a warning
  Damaged,      // a JPEG that decodes with warnings or not to its end: part of it is grey
  NotAPicture,  // not even a JPEG header
};

// "whole", "damaged", "not a picture".
const char* PhotoClassName(PhotoClass photoClass);

// Decodes at 1/8 scale, which still reads all the coded data.
PhotoClass CheckPhoto(std::span<const std::uint8_t> bytes);

// The SHA-256 of `bytes` in lower-case hex.
std::string Sha256(std::span<const std::uint8_t> bytes);

struct CheckedFile {
  RescuedFile file;
  std::optional<PhotoClass> photoClass;  // for JPEG files
  std::string sha256;                    // empty when the file could not be read
};

// Checks each file handed over, in order, on its own thread.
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
  std::deque<RescuedFile> waiting_;
  std::vector<CheckedFile> checked_;
  bool busy_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// Checks one file as the checker does.
CheckedFile CheckFile(const RescuedFile& file);

// "Photos: 200 whole, 3 damaged, 8 not pictures", then a line naming the damaged and one naming
// the not-pictures, when there are any.
std::string PhotoSummary(const std::vector<CheckedFile>& files);

}  // namespace salvorin::recovery
