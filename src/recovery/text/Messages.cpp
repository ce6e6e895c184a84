/*
 * Builds the messages that carry a name, a number or a reason. Failures that have a reason put
 * their own words together first and pass them to Because, which adds the colon and the reason, so
 * that shape is decided in one place. Nothing is kept between calls, and each result owns its
 * text, so the views passed in need to live only for the call. Numbers are written plainly,
 * without the grouping used in the drive lines.
 */
#include "recovery/text/Messages.h"

namespace salvorin::recovery::messages {
namespace {

std::string Quoted(std::string_view name) {
  std::string quoted(1, '"');
  quoted.append(name).push_back('"');
  return quoted;
}

}  // namespace

std::string NotAHexDigitAt(std::size_t position) {
  return "The custom signature holds a character that is not a hex digit (0-9, A-F) at position " +
         std::to_string(position);
}

std::string SignatureTooLong(std::int64_t mostDigits) {
  return "The custom signature is longer than a sector: at most " + std::to_string(mostDigits) +
         " hex digits";
}

std::string UnknownKind(std::string_view word) {
  return "Unknown kind of file: " + std::string(word);
}

// The colon is added even when the reason is empty, so the text is never empty and a Fault made
// from it still counts as a failure. The views are copied into strings because a string_view
// cannot be joined with + here.
std::string Because(std::string_view words, std::string_view reason) {
  return std::string(words) + ": " + std::string(reason);
}

std::string ErrorOpenPhysicalDrive(std::string_view number, std::string_view reason) {
  return Because("Error open physical drive " + std::string(number), reason);
}

std::string ErrorOpenVolume(std::string_view letter, std::string_view reason) {
  return Because("Error open volume " + std::string(letter), reason);
}

// Takes a sector's number where ErrorReadSourceAtByte takes a byte offset, and neither converts:
// with 512-byte sectors, sector 8 and byte 4096 are the same place.
std::string ErrorReadSourceAtSector(std::int64_t sector, std::string_view reason) {
  return Because("Error read source at sector " + std::to_string(sector), reason);
}

std::string ErrorReadSourceAtByte(std::int64_t byte, std::string_view reason) {
  return Because("Error read source at byte " + std::to_string(byte), reason);
}

std::string RebuiltFromPieces(int photos, int clips) {
  // Only exactly 1 takes the singular, so 1 and 0 give "1 photo, 0 clips".
  const auto counted = [](int count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
  };
  return "Rebuilt from pieces: " + counted(photos, "photo", "photos") + ", " +
         counted(clips, "clip", "clips");
}

std::string ClipsWithoutIndex(int repaired, int unrepaired) {
  std::string line = "Clips cut off without their index: " + std::to_string(repaired) +
                     " repaired by another clip's index";
  // The advice appears only while some clip is left unrepaired: 2 and 0 end at "2 repaired by
  // another clip's index", while 2 and 1 go on with ", 1 not:" and what would help.
  if (unrepaired > 0)
    line += ", " + std::to_string(unrepaired) +
            " not: a whole clip of the same camera rescued beside them would repair them";
  return line;
}

// Begins in lower case and names no file because it is worded to follow another message's colon,
// as in "Error read source at byte 4096: the source ended before its size of 8192 bytes".
std::string EndedBeforeItsSize(std::int64_t size) {
  return "the source ended before its size of " + std::to_string(size) + " bytes";
}

std::string ErrorCreateRescueFile(std::string_view name, std::string_view reason) {
  return Because("Error create rescue file " + std::string(name), reason);
}

std::string ErrorWriteRescueFile(std::string_view name, std::string_view reason) {
  return Because("Error write rescue file " + std::string(name), reason);
}

std::string ErrorCloseFile(std::string_view name, std::string_view reason) {
  return Because("Error close file " + std::string(name), reason);
}

std::string ErrorWriteMap(std::string_view name, std::string_view reason) {
  return Because("Error write map " + std::string(name), reason);
}

std::string ErrorReadMap(std::string_view name, std::string_view reason) {
  return Because("Error read map " + std::string(name), reason);
}

std::string NotAMap(std::string_view name, std::string_view why) {
  return Because("The map " + std::string(name) + " is not a map", why);
}

// Takes no reason, since the two sizes are the explanation. The map's size comes first; both are
// the same type, so swapped arguments would compile and blame the wrong one.
std::string MapOfAnotherSource(std::string_view name, std::int64_t mapSize, std::int64_t size) {
  return "The map " + std::string(name) + " is of a source of " + std::to_string(mapSize) +
         " bytes, not of this one of " + std::to_string(size) + " bytes";
}

std::string ErrorWriteReport(std::string_view name, std::string_view reason) {
  return Because("Error write report " + std::string(name), reason);
}

// The size is the length the file was to be cut to, not the length it has.
std::string ErrorCutFile(std::string_view name, std::int64_t size, std::string_view reason) {
  return Because("Error cut " + Quoted(name) + " to its size of " + std::to_string(size) + " bytes",
                 reason);
}

// The present name comes first, then the wanted one. All three arguments are views, so the
// compiler does not catch a wrong order.
std::string ErrorRenameFile(std::string_view name, std::string_view newName, std::string_view reason) {
  return Because("Error rename " + Quoted(name) + " to " + Quoted(newName), reason);
}

std::string ErrorSetFileTime(std::string_view name, std::string_view reason) {
  return Because("Error set the time of " + Quoted(name), reason);
}

std::string ErrorCreateOutputFolder(std::string_view folder, std::string_view reason) {
  return Because("Error create output folder " + std::string(folder), reason);
}

std::string ErrorReadFolder(std::string_view folder, std::string_view reason) {
  return Because("Error read folder " + std::string(folder), reason);
}

std::string FreeSpaceUnreadable(std::string_view file, std::string_view reason) {
  return Because("The free space for " + std::string(file) + " cannot be read", reason);
}

}  // namespace salvorin::recovery::messages
