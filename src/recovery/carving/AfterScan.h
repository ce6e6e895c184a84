// The passes after the scan. In whole-files mode the photos the scan cut are held back and
// rebuilt from the clusters no whole file took; with original names every file waits for the
// card's directories, read from the scan's own bytes, to be named. The host hears of each file
// once these are done with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/reading/Sources.h"
#include "recovery/rebuild/PhotoRebuild.h"
#include "recovery/support/Fault.h"
#include "recovery/volumes/DirectoryReader.h"

namespace salvorin::recovery {

class AfterScan {
 public:
  AfterScan(ScanHost& host, bool wholeFiles, bool originalNames);

  // The reader of the card's directories, fed on the reader's thread; null without names.
  volumes::DirectoryReader* Directories() { return directories_ ? &*directories_ : nullptr; }

  // In whole-files mode, where each file began.
  void FileStarted(std::int64_t sourceOffset) { starts_.push_back(sourceOffset); }
  // A file the scan closed: a photo it cut is held back for the rebuild, a file whose structure
  // ended cleanly marks its bytes as taken, and the rest goes on to be named.
  void FileClosed(RescuedFile file, bool cutPhoto, bool endedCleanly, bool endedByStructure);

  // Once the scan finished: each held-back photo that decodes whole from its pieces replaces the
  // cut one under the same number. Stops at a cancel; the fault of a rebuilt photo not written.
  Fault RebuildCutPhotos(SectorSource& source, std::int64_t size);
  // Whether the run finished, was cancelled or failed: the held-back photos, rebuilt or not, and
  // every file are named from what the directories read so far tell, and given to the host.
  void HandOver();
  // The names' faults, for the outcome's message; empty when there were none.
  const std::string& NamingFaults() const { return namingFaults_; }

 private:
  void Deliver(RescuedFile file, bool endedByStructure);

  ScanHost& host_;
  bool wholeFiles_;
  std::vector<std::int64_t> starts_;
  std::vector<SourceRun> taken_;
  std::vector<RescuedFile> heldBack_;
  std::optional<volumes::DirectoryReader> directories_;
  struct ClosedFile {
    RescuedFile file;
    bool endedByStructure;
  };
  std::vector<ClosedFile> closed_;
  std::string namingFaults_;
};

}  // namespace salvorin::recovery
