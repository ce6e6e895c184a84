// UTF-8 text to and from UTF-16LE bytes, the form in which the wide-string routines of the file
// library keep text in a file: two bytes per UTF-16 unit, low byte first, no byte-order mark.
#pragma once

#include <string>
#include <string_view>

namespace salvorin::files {

// Each ill-formed part of the text (a stray or missing continuation byte, an over-long form, an
// encoded surrogate, a value beyond U+10FFFF) becomes one U+FFFD, taking the longest start of a
// valid sequence as one part, so the valid text around it is kept.
std::string Utf8ToUtf16Le(std::string_view utf8);

// An unpaired surrogate becomes U+FFFD, and so does a last byte that has no partner.
std::string Utf16LeToUtf8(std::string_view bytes);

}  // namespace salvorin::files
