// The check of rescued photos, on photos made by cjpeg and damaged as cards damage them; the
// checker, its summary and the report.
#include <gtest/gtest.h>

#include <pugixml.hpp>
#include <string>
#include <vector>

#include "MadePictures.h"
#include "TempDir.h"
#include "recovery/checks/PhotoCheck.h"
#include "recovery/checks/RescueReport.h"
#include "recovery/checks/CheckSummary.h"

namespace salvorin::testing {
namespace {

using recovery::CheckedFile;
using recovery::FileClass;
using recovery::Integrity;
using recovery::PhotoClass;

// Judges the bytes with no joins given, so only faults in the decoding can count against a photo;
// CheckJoined below adds the test of the seams.
PhotoClass Check(const std::string& bytes) {
  return recovery::CheckPhoto({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(PhotoCheck, ClassesWholeDamagedAndNotPictures) {
  TempDir dir;
  const std::string jpeg = NoisyJpeg(dir, "p", 96, 64, 7);
  std::string corrupted = jpeg;
  // The run of FF bytes starts a third of the way in, past the headers, so the frame header
  // survives and only coded data is lost. The photo must have at least 450 bytes for the 300 to
  // fit.
  for (std::size_t i = jpeg.size() / 3; i < jpeg.size() / 3 + 300; ++i) corrupted[i] = '\xFF';
  // What parts Damaged from NotAPicture here is whether a frame header is left: half of the file
  // still has one, its first 20 bytes do not.
  const struct {
    const char* name;
    std::string bytes;
    PhotoClass expected;
  } cases[] = {
      {"whole", jpeg, PhotoClass::Whole},
      {"cut in the coded data", jpeg.substr(0, jpeg.size() / 2), PhotoClass::Damaged},
      {"coded data overwritten", corrupted, PhotoClass::Damaged},
      {"cut before its frame header", jpeg.substr(0, 20), PhotoClass::NotAPicture},
      {"random bytes", Noise(20000, 3), PhotoClass::NotAPicture},
      {"empty", "", PhotoClass::NotAPicture},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Check(c.bytes), c.expected);
  }
}

// Where restart marker `n` (counted from 0) ends in a photo coded with restart markers.
std::size_t AfterRestart(const std::string& jpeg, int n) {
  // The search starts at the start-of-scan marker, so bytes of the header segments cannot be taken
  // for restart markers.
  std::size_t at = jpeg.find("\xFF\xDA");
  for (int seen = -1; seen < n; ++seen) {
    // The mask accepts D0 to D7, the eight restart codes, and passes over stuffed FF 00 pairs. The
    // codes repeat after eight, so markers are counted by position: marker 14 carries code D6. The
    // photo must hold more than `n` of them, as the end of the data is not reported.
    do at = jpeg.find('\xFF', at + 1);
    while (at != std::string::npos && (static_cast<std::uint8_t>(jpeg[at + 1]) & 0xF8) != 0xD0);
  }
  // Steps over the marker's two bytes to the first coded byte of the next interval, which is where
  // a following piece would begin.
  return at + 2;
}

// Each join is an offset into `bytes`, not into a card: the first byte of the piece that follows.
PhotoClass CheckJoined(const std::string& bytes, std::vector<std::int64_t> joins) {
  return recovery::CheckPhoto({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                              joins);
}

// A rebuilt photo is whole only where its picture goes on across each join. Another photo of the
// same camera joined at a restart marker decodes to its EOI without a fault: only the seam tells.
TEST(PhotoCheck, RebuiltPhotoIsWholeOnlyWhereThePictureGoesOnAcrossItsJoins) {
  TempDir dir;
  for (const std::string options : {"-quality 90 -restart 1", "-sample 2x1 -restart 1",
                                    "-sample 1x1 -restart 2", "-grayscale -restart 1"}) {
    SCOPED_TRACE(options);
    // Both photos get the same size and options, so that the second one's coded data can be
    // decoded under the first one's headers.
    const std::string photo = PlasmaJpeg(dir, 1, "640x480", "cjpeg " + options);
    const std::string other = PlasmaJpeg(dir, 2, "640x480", "cjpeg " + options);
    // Row 25 must exist under each set of options. The fewest markers come from 16-line rows, or
    // from pairs of 8-line rows: 480 lines make 30 intervals with 29 markers between them,
    // numbered 0 to 28.
    for (const int row : {3, 14, 25}) {
      const std::size_t join = AfterRestart(photo, row);
      EXPECT_EQ(CheckJoined(photo, {static_cast<std::int64_t>(join)}), PhotoClass::Whole) << row;
      // Both photos are cut after the same marker number, so the restart codes run on in sequence,
      // and the decoder's DC predictions start afresh there anyway.
      const std::string wrong = photo.substr(0, join) + other.substr(AfterRestart(other, row));
      // Shows that decoding alone accepts the mixed photo, so the Damaged verdict below can only
      // come from the join.
      EXPECT_EQ(Check(wrong), PhotoClass::Whole) << "no fault to tell by at row " << row;
      EXPECT_EQ(CheckJoined(wrong, {static_cast<std::int64_t>(join)}), PhotoClass::Damaged) << row;
    }
    // These joins fall wherever the fraction lands, not at a marker, and the photo is intact: a
    // join in the middle of a row must not raise a false alarm.
    for (const double at : {0.1, 0.45, 0.9}) {
      const auto join = static_cast<std::int64_t>(static_cast<double>(photo.size()) * at);
      EXPECT_EQ(CheckJoined(photo, {join}), PhotoClass::Whole) << at;
    }
  }
}

// Zeros where an erased card's sectors came between the pieces decode as flat blocks to the
// photo's exact end: the strict walk tells them.
TEST(PhotoCheck, PhotoHoldingASectorOfZerosOrTextIsDamaged) {
  TempDir dir;
  const std::string photo = PlasmaJpeg(dir, 3, "640x480", "cjpeg -quality 90 -optimize");
  // Rounds the middle down to a sector boundary: in a photo of 100000 bytes, 50000 becomes 97 *
  // 512 = 49664.
  const std::size_t cut = photo.size() / 2 / 512 * 512;
  std::string text;
  while (text.size() < 512) text += "Minutes of the meeting, as agreed. ";
  // The eight sectors are inserted, not written over the photo, so every byte of it is still
  // there, in order.
  EXPECT_EQ(Check(photo.substr(0, cut) + std::string(4096, '\0') + photo.substr(cut)),
            PhotoClass::Damaged);
  // Plain ASCII has no FF byte, so the text brings no marker into the coded data that would give
  // it away.
  EXPECT_EQ(Check(photo.substr(0, cut) + text.substr(0, 512) + photo.substr(cut)),
            PhotoClass::Damaged);
}

TEST(PhotoCheck, CheckerGivesEveryFileInOrderWithItsDigest) {
  TempDir dir;
  WriteAll(dir / "1.jpg", NoisyJpeg(dir, "p", 96, 64, 7));
  WriteAll(dir / "2.avi", "abc");
  WriteAll(dir / "3.jpg", "abc");
  recovery::PhotoChecker checker;
  checker.Add({(dir / "1.jpg"), "jpeg", FileClass::Photo, 0, 0});
  checker.Add({(dir / "2.avi"), "avi", FileClass::Clip, 512, 3});
  checker.Add({(dir / "3.jpg"), "jpeg", FileClass::Photo, 1024, 3});

  const std::vector<CheckedFile> files = checker.Finish();

  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].integrity, Integrity::Whole);
  EXPECT_EQ(files[1].integrity, Integrity::Unreadable);
  // The SHA-256 of "abc": a file that cannot be read as its kind still gets its digest.
  EXPECT_EQ(files[1].sha256, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(files[2].integrity, Integrity::Unreadable);
  // Classes without files, here RAW and sounds, get no line, and the names come with the full path
  // they were added under.
  EXPECT_EQ(recovery::CheckSummary(files), "Photos: 1 whole, 0 damaged, 1 not pictures\n"
                                           "Clips: 0 whole, 0 damaged, 1 unreadable\n"
                                           "Not pictures: " + (dir / "3.jpg") + "\n"
                                           "Unreadable clips: " + (dir / "2.avi"));
}

// Leaves kind, offset, size and digest blank, since the expected summaries are built from name,
// class and verdict alone.
recovery::CheckedFile Judged(const std::string& name, FileClass fileClass, Integrity integrity) {
  return {{name, "", fileClass, 0, 0}, integrity, ""};
}

TEST(CheckSummary, LineForEachClassThatHasFilesThenTheNames) {
  // The classes are mixed on purpose, to show the grouping. The two files of class Other must not
  // appear in the summary, not even f.dat, which has a verdict.
  const std::vector<CheckedFile> files = {
      Judged("a.jpg", FileClass::Photo, Integrity::Whole),
      Judged("b.nef", FileClass::Raw, Integrity::Damaged),
      Judged("c.jpg", FileClass::Photo, Integrity::Damaged),
      Judged("d.mp4", FileClass::Clip, Integrity::Unreadable),
      Judged("e.heic", FileClass::Photo, Integrity::Unchecked),
      Judged("f.dat", FileClass::Other, Integrity::Whole),
      {{"g.xls", "custom", FileClass::Other, 0, 0}, std::nullopt, ""},
      Judged("h.cr2", FileClass::Raw, Integrity::Whole),
      Judged("i.png", FileClass::Photo, Integrity::Unreadable),
  };
  // The unchecked count appears only where it is not zero, so Photos has it and RAW does not.
  // Whole files are counted but not named.
  EXPECT_EQ(recovery::CheckSummary(files),
            "Photos: 1 whole, 1 damaged, 1 not pictures, 1 unchecked\n"
            "RAW: 1 whole, 1 damaged, 0 unreadable\n"
            "Clips: 0 whole, 0 damaged, 1 unreadable\n"
            "Damaged: c.jpg\n"
            "Not pictures: i.png\n"
            "Damaged RAW: b.nef\n"
            "Unreadable clips: d.mp4\n"
            "Unchecked: e.heic");
  // With no files at all the Photos line still stands, with zeros; a list holding only a sound,
  // below, drops it.
  EXPECT_EQ(recovery::CheckSummary({}), "Photos: 0 whole, 0 damaged, 0 not pictures");
  EXPECT_EQ(recovery::CheckSummary({Judged("s.wav", FileClass::Sound, Integrity::Whole)}),
            "Sounds: 1 whole, 0 damaged, 0 unreadable");
}

TEST(RescueReport, NamesEveryFileWithWhereItCameFrom) {
  TempDir dir;
  // None of these files is made on disk, so sizes, offsets and digests in the report must come
  // from this list.
  const std::vector<CheckedFile> files = {
      {{(dir / "1.jpg"), "jpeg", FileClass::Photo, 5120, 300}, Integrity::Damaged, "ab12"},
      {{(dir / "2.avi"), "avi", FileClass::Clip, 1 << 20, 9000}, std::nullopt, ""},
      {{(dir / "3.png"), "png", FileClass::Photo, 0, 1}, Integrity::Unreadable, "cd"},
      {{(dir / "4.nef"), "nef", FileClass::Raw, 0, 1}, Integrity::Whole, "ef"},
      {{(dir / "5.mts"), "mts", FileClass::Clip, 0, 1}, Integrity::Unchecked, "01"},
      {{(dir / "6.wav"), "wav", FileClass::Sound, 0, 1}, Integrity::Unreadable, "23"},
  };
  const std::string report = (dir / "report.xml");

  // The ampersand in the image's name has to be escaped in the XML, or the report would not load
  // below.
  const recovery::Fault written =
      recovery::WriteRescueReport(report, {"card & co.img", "salvorin-cli rescue", "1.2.3"}, files);
  ASSERT_FALSE(written) << written.Text();

  pugi::xml_document document;
  ASSERT_TRUE(document.load_file(report.c_str()));
  EXPECT_STREQ(document.select_node("/dfxml/source/image_filename").node().text().get(),
               "card & co.img");
  EXPECT_STREQ(document.select_node("/dfxml/creator/version").node().text().get(), "1.2.3");
  const pugi::xpath_node_set objects = document.select_nodes("/dfxml/fileobject");
  // Stops the test on a wrong count, since the objects are then read by index.
  ASSERT_EQ(objects.size(), 6u);
  const pugi::xml_node first = objects[0].node();
  // The file was listed with its full path; the report gives it without the folder.
  EXPECT_STREQ(first.child("filename").text().get(), "1.jpg");
  EXPECT_STREQ(first.child("filesize").text().get(), "300");
  EXPECT_STREQ(first.select_node("byte_runs/byte_run").node().attribute("img_offset").value(), "5120");
  EXPECT_STREQ(first.child("hashdigest").text().get(), "ab12");
  EXPECT_STREQ(first.child("photo_class").text().get(), "damaged");
  // An empty digest and a missing verdict leave their elements out altogether, rather than writing
  // them empty.
  EXPECT_FALSE(objects[1].node().child("hashdigest"));
  EXPECT_FALSE(objects[1].node().child("clip_class"));
  EXPECT_STREQ(objects[1].node().child("filetype").text().get(), "avi");
  // Each class names what the check found in its own element.
  EXPECT_STREQ(objects[2].node().child("photo_class").text().get(), "not a picture");
  EXPECT_STREQ(objects[3].node().child("raw_class").text().get(), "whole");
  EXPECT_STREQ(objects[4].node().child("clip_class").text().get(), "unchecked");
  EXPECT_STREQ(objects[5].node().child("sound_class").text().get(), "unreadable");
  // A report that cannot be written says where and the system's reason.
  const std::string nowhere = (dir.path() / "no" / "r.xml").string();
  // The folder `no` was never made, and the writer is expected to fail rather than create it.
  const recovery::Fault failed = recovery::WriteRescueReport(nowhere, {}, files);
  EXPECT_EQ(failed.Text(), "Error write report " + nowhere + ": No such file or directory");
}

}  // namespace
}  // namespace salvorin::testing
