// The operations' own words, as the user sees them.
#pragma once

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

}  // namespace salvorin::recovery::messages
