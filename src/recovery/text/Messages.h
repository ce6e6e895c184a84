// The operations' own words, as the user sees them. Every failure says what failed, naming the
// file or the place, and after a colon the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace salvorin::recovery::messages {

inline constexpr const char* kFinishRescue = "Finish: End rescue file";
inline constexpr const char* kCancelRescue = "Cancel rescue";
inline constexpr const char* kErrorCreateTestFile = "Error create test file ";
inline constexpr const char* kErrorInitSource = "Error initianalize source data ";
// Written onto the card being read, rescued files would overwrite the deleted files still to be
// found there.
inline constexpr const char* kOutputOnSourceDrive =
    "The output folder is on the drive being rescued; choose a folder on another drive";
inline constexpr const char* kImageOnSourceDrive =
    "The image file is on the drive being copied; choose a file on another drive";
inline constexpr const char* kErrorReadDisk = "Error read disk";
inline constexpr const char* kFinishDiskToFile = "Finish: Disc copy to file";
inline constexpr const char* kCancelDiskToFile = "Cancel operation \"Disk to File\"";
inline constexpr const char* kErrorReceiverSize = "Error: Reciver size is small";
inline constexpr const char* kErrorCopyData = "Error copy data";
inline constexpr const char* kDriveGone = "The drive is no longer there";
// No kind of file chosen and the custom signature off: a scan would rescue nothing.
inline constexpr const char* kNothingToLookFor =
    "Nothing to look for: choose a kind of file, or turn the custom file on";

// Why a choice of the user cannot be taken.
inline constexpr const char* kSeparatorInExtension =
    "The extension of custom files must not hold a folder separator";
std::string NotAHexDigitAt(std::size_t position);
std::string SignatureTooLong(std::int64_t mostDigits);
std::string UnknownKind(std::string_view word);

// What failed, then why: "<words>: <reason>".
std::string Because(std::string_view words, std::string_view reason);

std::string ErrorOpenPhysicalDrive(std::string_view number, std::string_view reason);
std::string ErrorOpenVolume(std::string_view letter, std::string_view reason);
std::string ErrorReadSourceAtSector(std::int64_t sector, std::string_view reason);
std::string ErrorReadSourceAtByte(std::int64_t byte, std::string_view reason);
// The closing line of a whole-files rescue that put files back together from their pieces.
std::string RebuiltFromPieces(int photos, int clips);
// The closing line of a whole-files rescue that found clips without their index.
std::string ClipsWithoutIndex(int repaired, int unrepaired);
// Why a rebuilt file's piece could not be copied after the scan.
inline constexpr const char* kCannotBeReadAgain = "it cannot be read again";
// The reason when a source gives fewer bytes than the size it reported.
std::string EndedBeforeItsSize(std::int64_t size);
std::string ErrorCreateRescueFile(std::string_view name, std::string_view reason);
std::string ErrorWriteRescueFile(std::string_view name, std::string_view reason);
std::string ErrorCloseFile(std::string_view name, std::string_view reason);
std::string ErrorWriteMap(std::string_view name, std::string_view reason);
std::string ErrorReadMap(std::string_view name, std::string_view reason);
std::string NotAMap(std::string_view name, std::string_view why);
std::string MapOfAnotherSource(std::string_view name, std::int64_t mapSize, std::int64_t size);
std::string ErrorWriteReport(std::string_view name, std::string_view reason);
std::string ErrorCutFile(std::string_view name, std::int64_t size, std::string_view reason);
std::string ErrorRenameFile(std::string_view name, std::string_view newName, std::string_view reason);
std::string ErrorSetFileTime(std::string_view name, std::string_view reason);
std::string ErrorCreateOutputFolder(std::string_view folder, std::string_view reason);
std::string ErrorReadFolder(std::string_view folder, std::string_view reason);
std::string FreeSpaceUnreadable(std::string_view file, std::string_view reason);

}  // namespace salvorin::recovery::messages
