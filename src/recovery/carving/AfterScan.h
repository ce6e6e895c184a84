// The passes after the scan. In whole-files mode the clips and the photos the scan cut are held
// back: each clip is checked against its own index, and rebuilt by it where it lies in pieces,
// then each cut photo is rebuilt from the clusters no whole file took. With original names every
// file waits for the card's directories, read from the scan's own bytes, to be named. The host
// hears of each file once these are done with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "recovery/ScanHost.h"
#include "recovery/reading/Sources.h"
#include "recovery/rebuild/ClipRepair.h"
#include "recovery/rebuild/PhotoRebuild.h"
#include "recovery/support/Fault.h"
#include "recovery/volumes/ClusterGeometry.h"
#include "recovery/volumes/DirectoryReader.h"

namespace salvorin::recovery {

class AfterScan {
 public:
  AfterScan(ScanHost& host, bool wholeFiles, bool originalNames);

  // The reader of the card's directories, fed on the reader's thread; null without names.
  volumes::DirectoryReader* Directories() { return directories_ ? &*directories_ : nullptr; }

  // In whole-files mode, where each file began.
  void FileStarted(std::int64_t sourceOffset) { starts_.push_back(sourceOffset); }
  // A file the scan closed. `heldBack` says how a file held back for the rebuild is rebuilt: a
  // photo the scan cut, or a clip. A file whose structure ended cleanly marks its bytes as taken,
  // and the rest goes on to be named.
  void FileClosed(RescuedFile file, Rebuild heldBack, bool endedCleanly, bool endedByStructure);

  // Once the scan finished: each held-back clip whose index places it in pieces, and each
  // held-back photo that decodes whole from its pieces, replaces the one the scan wrote under the
  // same number. Stops at a cancel; the fault of a rebuilt file not written.
  Fault RebuildHeldBack(SectorSource& source, std::int64_t size);
  // Whether the run finished, was cancelled or failed: the held-back photos, rebuilt or not, and
  // every file are named from what the directories read so far tell, and given to the host.
  void HandOver();
  // The names' faults, for the outcome's message; empty when there were none.
  const std::string& NamingFaults() const { return namingFaults_; }

 private:
  Fault RebuildClips(SectorSource& source, const volumes::ClusterGeometry& geometry,
                     std::int64_t size);
  struct HeldClip;
  Fault RepairCutClips(SectorSource& source, const volumes::ClusterGeometry& geometry,
                       std::int64_t size);
  std::vector<rebuild::ReferenceClip> ReferencesFor(std::int64_t start,
                                                    std::vector<const HeldClip*> indexed,
                                                    const rebuild::ReadAt& read) const;
  Fault RebuildCutPhotos(SectorSource& source, const volumes::ClusterGeometry& geometry,
                         std::int64_t size);
  void Deliver(RescuedFile file, bool endedByStructure);

  ScanHost& host_;
  bool wholeFiles_;
  std::vector<std::int64_t> starts_;
  std::vector<SourceRun> taken_;
  std::vector<RescuedFile> heldBack_;  // photos the scan cut
  struct HeldClip {
    RescuedFile file;
    bool endedCleanly;
    bool endedByStructure;
    std::vector<SourceRun> runs;  // where its bytes lie, once its own index placed them
    bool cutOff = false;          // found without an index of its own
  };
  std::vector<HeldClip> heldClips_;
  std::optional<volumes::DirectoryReader> directories_;
  struct ClosedFile {
    RescuedFile file;
    bool endedByStructure;
  };
  std::vector<ClosedFile> closed_;
  std::string namingFaults_;
};

}  // namespace salvorin::recovery
