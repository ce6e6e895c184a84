/*
 * Writes rescued files to disk, first piecemeal and later by replacement. While a file is open,
 * the bytes it takes are held only as a pointer and a length into the caller's buffer, and go out
 * when a gap, a flush or a checked close calls for it. A replacement is written to a second file
 * next to the first, which takes over the name only after every part has been written. The write
 * and close errors that the file layer throws are caught here and returned as faults.
 */
#include "recovery/carving/RescueFile.h"

#include <algorithm>
#include <functional>
#include <utility>

#include "platform/Platform.h"
#include "platform/Streams.h"
#include "recovery/text/Messages.h"

namespace salvorin::recovery {
namespace {

using files::ZKRFiles;

bool FileExists(const std::string& name) {
  return !name.empty() && platform::Current().GetFileAttributes(name) != platform::attr::kInvalid;
}

}  // namespace

// Sets only the name, the record and the open flag; the caller resets the kind, size and budget.
// The name is stored before the attempt, so a failure can still be worded with it.
Fault CreateRescueFile(RescueFile& file, std::string name) {
  file.name = std::move(name);
  file.open = ZKRFiles::FCreate(file.record, file.name);
  if (file.open) return {};
  return Fault(messages::ErrorCreateRescueFile(
      file.name, platform::Current().ErrorText(ZKRFiles::LastOpenError())));
}

Fault Append(RescueFile& file, const std::uint8_t* bytes, std::int64_t count) {
  // Adjacency is judged by address: 512 bytes at p, then 512 at p + 512, become one run of 1024,
  // while bytes at p + 1536 would first force that run out.
  if (file.pendingBytes > 0 && file.pending + file.pendingBytes == bytes) {
    file.pendingBytes += count;
    return {};
  }
  // The new bytes are queued even if this write fails, so the fault returned is about the earlier
  // ones.
  Fault fault = Flush(file);
  file.pending = bytes;
  file.pendingBytes = count;
  return fault;
}

Fault Flush(RescueFile& file) {
  if (file.pendingBytes == 0) return {};
  const auto count = static_cast<std::int32_t>(file.pendingBytes);
  // Cleared before the write, so a run that failed is not written a second time by a later flush.
  file.pendingBytes = 0;
  std::int32_t written;
  try {
    written = ZKRFiles::fBlockWriteW(file.record, file.pending, count);
  } catch (const files::EInOutError& e) {
    return Fault(messages::ErrorWriteRescueFile(file.name, e.what()));
  }
  file.size += written;
  if (written < count)
    return Fault(messages::ErrorWriteRescueFile(
        file.name, "only " + std::to_string(written) + " of " + std::to_string(count) +
                       " bytes could be written, the disk is full"));
  return {};
}

Fault CloseRescueFile(RescueFile& file) {
  file.writing = false;
  if (!file.open) return {};
  // A failed flush leaves the file marked open, so that CloseQuietly can still release it.
  if (Fault fault = Flush(file)) return fault;
  file.open = false;
  try {
    ZKRFiles::FClose(file.record);
  } catch (const files::EInOutError& e) {
    return Fault(messages::ErrorCloseFile(file.name, e.what()));
  }
  if (file.kind != nullptr && !FileExists(file.name))
    return Fault(messages::ErrorCloseFile(file.name, "it was removed while it was written"));
  return {};
}

// Bytes still waiting are dropped, not written.
void CloseQuietly(RescueFile& file) {
  file.writing = false;
  if (!file.open) return;
  file.open = false;
  try {
    ZKRFiles::FClose(file.record);
  } catch (const files::EInOutError&) {
  }
}

namespace {

using WriteBeside = std::function<Fault(platform::TFileStream&, const std::string& beside)>;

// Writes the new bytes beside the file `name` and puts them in its place once written whole: a
// fault on the way leaves the file as it was.
Fault ReplaceFile(const std::string& name, const WriteBeside& write) {
  platform::Platform& os = platform::Current();
  const std::string beside = name + ".rebuilt";
  Fault fault;
  try {
    // The stream lives only inside the try block, so it is gone before the file is moved or
    // deleted.
    platform::TFileStream stream(beside, platform::fmCreate);
    fault = write(stream, beside);
  } catch (const platform::EStreamError& e) {
    fault = Fault(messages::ErrorWriteRescueFile(name, e.what()));
  }
  if (!fault && !os.ReplaceFile(beside, name))
    fault = Fault(messages::ErrorWriteRescueFile(name, os.ErrorText(os.GetLastError())));
  // Reached after a failed write or a failed swap; the error text was taken before this call could
  // change it.
  if (fault) os.DeleteFile(beside);
  return fault;
}

Fault WriteAll(platform::TFileStream& stream, const std::string& beside,
               std::span<const std::uint8_t> bytes) {
  const auto size = static_cast<std::int32_t>(bytes.size());
  if (stream.Write(bytes.data(), size) == size) return {};
  platform::Platform& os = platform::Current();
  return Fault(messages::ErrorWriteRescueFile(beside, os.ErrorText(os.GetLastError())));
}

}  // namespace

Fault ReplaceFileWith(const std::string& name, std::span<const std::uint8_t> bytes) {
  return ReplaceFile(name, [&](platform::TFileStream& stream, const std::string& beside) {
    return WriteAll(stream, beside, bytes);
  });
}

Fault ReplaceFileWithRuns(const std::string& name, const rebuild::ReadAt& read,
                          const std::vector<SourceRun>& runs) {
  std::vector<FilePart> parts;
  for (const SourceRun& run : runs) parts.push_back({{}, run});
  return WriteFileOfParts(name, read, parts);
}

Fault WriteFileOfParts(const std::string& name, const rebuild::ReadAt& read,
                       const std::vector<FilePart>& parts) {
  constexpr std::int64_t kPieceBytes = 1 << 20;
  return ReplaceFile(name, [&](platform::TFileStream& stream, const std::string& beside) {
    std::vector<std::uint8_t> buffer;
    for (const FilePart& part : parts) {
      // Bytes in memory win over the run; a part with neither adds nothing.
      if (!part.bytes.empty()) {
        if (Fault fault = WriteAll(stream, beside, part.bytes)) return fault;
        continue;
      }
      const SourceRun& run = part.run;
      // A run of 2,621,440 bytes is copied as two pieces of 1,048,576 and one of 524,288.
      for (std::int64_t done = 0; done < run.size; done += kPieceBytes) {
        buffer.resize(static_cast<std::size_t>(std::min(kPieceBytes, run.size - done)));
        if (!read(run.offset + done, buffer))
          return Fault(messages::ErrorReadSourceAtByte(run.offset + done,
                                                       messages::kCannotBeReadAgain));
        if (Fault fault = WriteAll(stream, beside, buffer)) return fault;
      }
    }
    return Fault();
  });
}

}  // namespace salvorin::recovery
