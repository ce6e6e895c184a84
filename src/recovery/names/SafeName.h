// Names from a card made into file names of the output folder. A card's directory may hold any
// bytes: a name must never reach another folder, nor be one that Windows or a FAT or exFAT output
// refuses or reads as a device.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace salvorin::recovery::names {

// The most bytes of one file name: what Linux file systems hold, and never more UTF-16 units
// than Windows holds.
constexpr std::size_t kMostNameBytes = 255;

// `name` as one file name of a folder: '/', '\\', control characters, the characters Windows
// refuses and bytes that are no UTF-8 become '_'; trailing dots and blanks go; a device name of
// Windows (CON, NUL, COM1 ...) gets '_' before it; at most `mostBytes`, cut before the extension.
// Empty when nothing of the name is left ("..", blanks).
std::string SafeFileName(std::string_view name, std::size_t mostBytes = kMostNameBytes);

// "17 IMG_0042.JPG": the rescued file's number, a blank and its original name made safe; empty
// when the original name leaves nothing.
std::string NumberedName(std::string_view number, std::string_view originalName);

}  // namespace salvorin::recovery::names
