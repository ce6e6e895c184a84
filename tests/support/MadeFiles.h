// Files that tools of the build machine make for the tests (cjpeg, ffmpeg, convert, heif-enc, the
// fixture scripts), which a Windows program cannot start. Where SALVORIN_MADE_FIXTURES names a
// folder, the build machine's run of a maker keeps there what the maker wrote, under the maker's
// command, and a Windows run takes the files from there in place of running the maker: the Windows
// tests see the very bytes the Linux tests saw.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TempDir.h"

namespace salvorin::testing {

// Whether makers' files can be had here: on the build machine, or on Windows from the folder.
bool MakersAtHand();

// Skips a case that needs makers' files where they cannot be had.
#define SKIP_WITHOUT_MAKERS()                \
  if (::salvorin::testing::MakersAtHand()) { \
  } else                                     \
    GTEST_SKIP() << "the files are made by tools of the build machine"

// Runs the shell command `command`, which writes files into `dir`; on Windows, puts there the files
// it wrote on the build machine instead. What failed, if anything.
std::optional<std::string> RunMaker(const TempDir& dir, const std::string& command);

}  // namespace salvorin::testing
