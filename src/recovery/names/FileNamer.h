// Gives rescued files, once the scan is over, what the card's directories say of them: a file
// whose first sector is an entry's first cluster keeps its number and takes the entry's name,
// "17 IMG_0042.JPG", and its modification time; a photo or a clip that no entry names takes the
// day its own bytes record. Nothing rescued is lost: a rename that fails leaves the numbered file.
#pragma once

#include <string>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/volumes/DirectoryListing.h"

namespace salvorin::recovery::names {

class FileNamer {
 public:
  // With `exactEnds` (whole-files mode), a file whose entry says its clusters follow each other
  // ends at the entry's size, unless its own structure ended it.
  FileNamer(volumes::DirectoryListing listing, bool exactEnds);

  // Renames `file`, gives it its time and its entries; `structureEnded` when the kind's structure
  // said where the file ends.
  void Name(RescuedFile& file, bool structureEnded);

  // What could not be done, one line for each file, worded for the user.
  const std::vector<std::string>& Faults() const { return faults_; }

 private:
  void CutToEntry(RescuedFile& file, const volumes::DirectoryEntry& entry);
  void Rename(RescuedFile& file, const volumes::DirectoryEntry& entry);
  void GiveTime(const RescuedFile& file);

  volumes::DirectoryListing listing_;
  bool exactEnds_;
  std::vector<std::string> faults_;
};

// Every fault in one text for the outcome's message: a count, and the first few.
std::string NamingSummary(const std::vector<std::string>& faults);

}  // namespace salvorin::recovery::names
