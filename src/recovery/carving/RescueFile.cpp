#include "recovery/carving/RescueFile.h"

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

Fault CreateRescueFile(RescueFile& file, std::string name) {
  file.name = std::move(name);
  file.open = ZKRFiles::FCreate(file.record, file.name);
  if (file.open) return {};
  return Fault(messages::ErrorCreateRescueFile(
      file.name, platform::Current().ErrorText(ZKRFiles::LastOpenError())));
}

Fault Append(RescueFile& file, const std::uint8_t* bytes, std::int64_t count) {
  if (file.pendingBytes > 0 && file.pending + file.pendingBytes == bytes) {
    file.pendingBytes += count;
    return {};
  }
  Fault fault = Flush(file);
  file.pending = bytes;
  file.pendingBytes = count;
  return fault;
}

Fault Flush(RescueFile& file) {
  if (file.pendingBytes == 0) return {};
  const auto count = static_cast<std::int32_t>(file.pendingBytes);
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

void CloseQuietly(RescueFile& file) {
  file.writing = false;
  if (!file.open) return;
  file.open = false;
  try {
    ZKRFiles::FClose(file.record);
  } catch (const files::EInOutError&) {
  }
}

Fault ReplaceFileWith(const std::string& name, std::span<const std::uint8_t> bytes) {
  platform::Platform& os = platform::Current();
  const std::string beside = name + ".rebuilt";
  const auto size = static_cast<std::int32_t>(bytes.size());
  Fault fault;
  try {
    platform::TFileStream stream(beside, platform::fmCreate);
    if (stream.Write(bytes.data(), size) != size)
      fault = Fault(messages::ErrorWriteRescueFile(beside, os.ErrorText(os.GetLastError())));
  } catch (const platform::EStreamError& e) {
    fault = Fault(messages::ErrorWriteRescueFile(name, e.what()));
  }
  if (!fault && !os.ReplaceFile(beside, name))
    fault = Fault(messages::ErrorWriteRescueFile(name, os.ErrorText(os.GetLastError())));
  if (fault) os.DeleteFile(beside);
  return fault;
}

}  // namespace salvorin::recovery
