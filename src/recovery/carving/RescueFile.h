// A file being rescued and the writing of it: the sectors it takes are gathered where they lie in
// the chunk buffer and written in one call, and a closed file is checked to be still there.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "files/lZKRFiles.h"
#include "recovery/kinds/FileEnds.h"
#include "recovery/kinds/Kind.h"
#include "recovery/rebuild/JpegWalk.h"
#include "recovery/rebuild/PhotoRebuild.h"
#include "recovery/support/Fault.h"

namespace salvorin::recovery {

struct RescueFile {
  files::FileRecord record;
  std::string name;
  const Kind* kind = nullptr;  // null for the test file
  bool open = false;
  bool writing = false;
  std::int32_t budget = 0;
  bool runsPastBudget = false;
  std::int64_t sourceOffset = 0;
  std::int64_t size = 0;
  // In whole-files mode, while the file's structure can be followed.
  std::unique_ptr<FileEndFinder> endFinder;
  // In whole-files mode, a photo's strict walk beside its end finder: a photo whose data broke
  // before the EOI the end finder met was cut, and is rebuilt after the scan.
  std::unique_ptr<rebuild::JpegWalk> walk;
  bool endedCleanly = false;
  // In whole-files mode, its structure said where it ends.
  bool endedByStructure = false;
  // The run of bytes waiting to be written, all in the chunk buffer.
  const std::uint8_t* pending = nullptr;
  std::int64_t pendingBytes = 0;
};

// Creates the file `name` for `file` to be written to.
Fault CreateRescueFile(RescueFile& file, std::string name);

// Adds `count` bytes at `bytes` to what waits to be written; bytes that follow those waiting join
// them, others first write what waits.
Fault Append(RescueFile& file, const std::uint8_t* bytes, std::int64_t count);

// Writes what waits: it must be written before the chunk buffer holding it is read into again.
Fault Flush(RescueFile& file);

// Writes what waits and closes the file; a rescued file that is no longer there (its folder
// deleted under the run) is a fault, since the writes into it are lost.
Fault CloseRescueFile(RescueFile& file);

// Only after another failure, which is the one worth reporting.
void CloseQuietly(RescueFile& file);

// Writes `bytes` beside the file `name` and puts them in its place once written whole: a fault on
// the way leaves the file as it was.
Fault ReplaceFileWith(const std::string& name, std::span<const std::uint8_t> bytes);

// The same with the bytes of `runs` on the source, read a piece at a time: a clip may not fit in
// memory.
Fault ReplaceFileWithRuns(const std::string& name, const rebuild::ReadAt& read,
                          const std::vector<SourceRun>& runs);

// A part of a file written from the source and from memory: its `bytes`, or where they are empty
// the bytes of `run` on the source.
struct FilePart {
  std::vector<std::uint8_t> bytes;
  SourceRun run;
};

// Writes the file `name` of `parts`, one after the other, as ReplaceFileWithRuns does.
Fault WriteFileOfParts(const std::string& name, const rebuild::ReadAt& read,
                       const std::vector<FilePart>& parts);

}  // namespace salvorin::recovery
