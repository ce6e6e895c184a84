// Sector-level access to a whole physical drive and to one volume, with the recognition of a
// volume's file system from its boot sector. Sectors are 512 bytes; positions are 64-bit.
// The streams report success as Booleans or -1 and show no messages: their callers word them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/Platform.h"

namespace salvorin::disks {

inline constexpr std::int64_t kSector = 512;

// The step at which the last opening of a drive stream failed.
enum class TLastDriveErr : std::uint8_t {
  ldeNone,
  ldeCreateFile,
  ldeDeviceIoControl,
  ldeGetDriveType,
  ldeGetFromReestrModelName,
  ldeReadBoot,
  ldeUnknowFAT,
};

// The file system a boot sector names.
// exFAT comes last so that the other ordinals stay as they were.
enum class TLogFatType : std::uint8_t { lftUnknow, lftFAT12, lftFAT16, lftFAT32, lftNTFS, lftExFAT };

// The drive kinds, by the platform's codes.
enum class TDriveType : std::uint8_t {
  dtUnknown,
  dtNoDrive,
  dtRemovable,
  dtFixed,
  dtNetwork,
  dtCDROM,
  dtRAM,
};

// The platform's DISK_GEOMETRY record, as the geometry query fills it.
struct TDISK_GEOMETRY {
  std::int64_t Cylinders;
  std::uint32_t MediaType;
  std::uint32_t TracksPerCylinder;
  std::uint32_t SectorsPerTrack;
  std::uint32_t BytesPerSector;
};
static_assert(sizeof(TDISK_GEOMETRY) == 24);
using PDISK_GEOMETRY = TDISK_GEOMETRY*;

// Move methods of the origin form of dSeekSector.
inline constexpr std::int32_t FILE_BEGIN = 0;
inline constexpr std::int32_t FILE_CURRENT = 1;
inline constexpr std::int32_t FILE_END = 2;

// The volume's sector count as its boot sector of file system `type` gives it (not lftUnknow).
std::int64_t BootSectorCount(const std::uint8_t* boot, TLogFatType type);

class THardDriveStreamNT {
 public:
  // Opens drive byDrive (255: none). The object exists whether or not the drive opened.
  THardDriveStreamNT(std::uint8_t byDrive, bool bOpenReadOnly);
  virtual ~THardDriveStreamNT();
  THardDriveStreamNT(const THardDriveStreamNT&) = delete;
  THardDriveStreamNT& operator=(const THardDriveStreamNT&) = delete;

  // Leaves the current drive and opens drive byDrive; True when it opened and its geometry is known.
  bool dInitChange(std::uint8_t byDrive, bool bOpenReadOnly);
  PDISK_GEOMETRY dNT_GetDriveHardGeometry() { return &F_DISK_GEOMETRY; }
  bool dSeekSector(std::int64_t i64SeekSector);
  // The sector on success, -1 on failure.
  std::int64_t dSeekSector(std::int64_t i64SeekSector, std::int32_t Origin);
  std::int64_t dPos();
  std::int64_t dPosSector() { return dPos() / kSector; }
  // True only when the whole count moved.
  bool dRead(void* Buffer, std::uint32_t nNumberOfBytesToRead, std::uint32_t& lpNumberOfBytesRead);
  bool dWrite(const void* Buffer, std::uint32_t nNumberOfBytesToWrite,
              std::uint32_t& lpNumberOfBytesWritten);
  // The number of disks the system's disk driver enumerated, or -1.
  static std::int32_t dGetCountHardDisks();

  bool dIsDrive() const { return F_IsDrive; }
  platform::Handle dHandle() const { return F_Handle; }
  std::int64_t dSize() const { return F_Size; }
  std::int64_t dCountSectors() const { return f_CountSectors; }
  std::int32_t dGetDriveUse() const { return f_GetDriveUse; }
  const std::string& dGetModelName() const { return f_sGetModelName; }
  const std::string& dGetModelSerialNumber() const { return f_sGetModelSerialNumber; }
  TLastDriveErr dLastDriveErr() const { return F_LastDriveErr; }
  bool dIsUndocumentedSize() const { return F_IsUndocumentedSize; }
  std::int64_t dUnDocumentedAllSectors() const { return F_UnDocumentedAllSectors; }
  std::int64_t dUnDocumentedCountSectors() const { return F_UnDocumentedCountSectors; }
  std::int64_t dUndocumentedSize() const { return F_UndocumentedSize; }
  std::int64_t dUndocumentedSizeFull() const { return F_UndocumentedSizeFull; }

 private:
  void prvResetState();
  void prvCloseHandle();
  void prvAskIdentity(std::uint8_t byDrive);

  bool F_IsDrive = false;
  std::int64_t F_Size = 0;
  platform::Handle F_Handle = platform::kInvalidHandle;
  TDISK_GEOMETRY F_DISK_GEOMETRY{};
  TLastDriveErr F_LastDriveErr = TLastDriveErr::ldeNone;
  std::int64_t f_CountSectors = 0;
  // 64-bit like every other count: a drive's own count reaches 2^32 - 1, past what 32 bits
  // signed hold.
  std::int64_t F_UnDocumentedCountSectors = 0;
  std::int64_t F_UnDocumentedAllSectors = 0;
  std::int64_t F_UndocumentedSize = 0;
  bool F_IsUndocumentedSize = false;
  std::int32_t f_GetDriveUse = 0;
  std::string f_sGetModelName;
  std::string f_sGetModelSerialNumber;
  std::int64_t F_UndocumentedSizeFull = 0;
};

class TLogDriveStreamNT {
 public:
  // Opens the volume of letter hDrive (either case; character 0: none). The object exists
  // whether or not the volume opened.
  TLogDriveStreamNT(char hDrive, bool bOpenReadOnly);
  virtual ~TLogDriveStreamNT();
  TLogDriveStreamNT(const TLogDriveStreamNT&) = delete;
  TLogDriveStreamNT& operator=(const TLogDriveStreamNT&) = delete;

  // Leaves the current volume and opens volume hDrive; True when it opened and its boot sector
  // names a known file system. Afterwards the position is just past the boot sector.
  bool dInitChange(char hDrive, bool bOpenReadOnly);
  static TLogFatType dDetectFATSystem(const std::uint8_t* pBuffSector);
  TDriveType dGetDriveTypeAPI();
  // Free bytes available to the user, asked afresh; -1 when the system cannot tell.
  std::int64_t dGetDiskFree();
  std::int64_t dGetDiskSize() const { return F_Size; }
  bool dSeekSector(std::int64_t i64Value);
  std::int64_t dSeekSector(std::int64_t i64Value, std::int32_t Origin);
  std::int64_t dPos();
  bool dRead(void* Buffer, std::uint32_t nNumberOfBytesToRead, std::uint32_t& lpNumberOfBytesRead);
  bool dWrite(const void* Buffer, std::uint32_t nNumberOfBytesToWrite,
              std::uint32_t& lpNumberOfBytesWritten);

  char dGetDriveUseChar() const { return f_hGetDriveUse; }
  std::uint8_t dGetDriveUseByte() const { return f_bGetDriveUse; }
  bool dIsDrive() const { return F_IsDrive; }
  const std::string& dGetLabelName() const { return F_sLabelName; }
  platform::Handle dHandle() const { return F_Handle; }
  std::int64_t dSize() const { return F_Size; }
  std::int64_t dCountSectors() const { return f_CountSectors; }
  TLogFatType dGetFATSystem() const { return F_FATSystem; }
  TLastDriveErr dLastDriveErr() const { return F_LastDriveErr; }

 private:
  void prvResetState();
  void prvCloseHandle();
  std::string prvUpperRoot() const;

  bool F_IsDrive = false;
  std::int64_t F_Size = 0;
  std::int64_t f_CountSectors = 0;
  platform::Handle F_Handle = platform::kInvalidHandle;
  TLastDriveErr F_LastDriveErr = TLastDriveErr::ldeNone;
  char f_hGetDriveUse = 0;
  std::uint8_t f_bGetDriveUse = 0;
  TLogFatType F_FATSystem = TLogFatType::lftUnknow;
  std::string F_sLabelName;
};

}  // namespace salvorin::disks
