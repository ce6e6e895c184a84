// Directories read from real cards: FAT12/16/32 made by mkfs.vfat and written by mtools, exFAT
// made by mkfs.exfat and written through exfat-fuse, each fed to the reader as the scan reads a
// source. tests/fixtures/named_card.py writes each card and what its entries must say.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TempDir.h"
#include "recovery/volumes/DirectoryReader.h"

namespace salvorin::recovery::volumes {
namespace {

using Bytes = std::vector<std::uint8_t>;

// One expected entry as the fixture script tells it. An empty size or offset means the script does
// not say, and ExpectEntry then lets whatever the reader found pass. An empty utcOffset is
// different: for a file it demands that the reader found none.
struct ExpectedEntry {
  bool folder = false;
  std::string path, name;
  std::optional<std::uint64_t> size;
  std::optional<std::int64_t> offset;
  std::string modified;  // "-" when not told
  std::optional<int> utcOffset;
  bool deleted = false, lost = false;
  std::string layout;
};

struct ExpectedVolume {
  std::string kind, label, serial;
  std::int64_t clusterBytes = 0, offset = 0;
};

// The tests may damage `image` before they feed it to Read; `volume` and `entries` keep what the
// script wrote.
struct Card {
  Bytes image;
  ExpectedVolume volume;
  std::vector<ExpectedEntry> entries;
};

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string field; std::getline(in, field, '\t');) fields.push_back(field);
  // getline gives no field after a closing tab, so the empty last one is added by hand: a line of
  // "a", tab, "b", tab has three fields. Without it, at() in ParseEntry would throw on a line
  // whose layout is empty.
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

// Tells "-", a value the script leaves open, apart from a number; stoll throws on text that does
// not begin with one.
template <typename T>
std::optional<T> Told(const std::string& field) {
  if (field == "-") return std::nullopt;
  return static_cast<T>(std::stoll(field));
}

// Field 0 is the kind of line, which MakeCard has looked at already, so the entry starts at field
// 1. at() makes a line that is too short throw instead of being read past its end.
ExpectedEntry ParseEntry(const std::vector<std::string>& f) {
  ExpectedEntry e;
  e.folder = f.at(1) == "folder";
  e.path = f.at(2);
  e.name = f.at(3);
  e.size = Told<std::uint64_t>(f.at(4));
  e.offset = Told<std::int64_t>(f.at(5));
  e.modified = f.at(6);
  e.utcOffset = Told<int>(f.at(7));
  e.deleted = f.at(8) == "1";
  e.lost = f.at(9) == "1";
  e.layout = f.at(10);
  return e;
}

Bytes ReadBytes(const std::filesystem::path& file) {
  const std::string text = testing::ReadAll(file);
  return {text.begin(), text.end()};
}

// Runs the fixture script; the reason it gives when it cannot make the card, else "".
std::string MakeCard(const std::string& kind, const testing::TempDir& dir, Card& card) {
  const char* fixtures = std::getenv("SALVORIN_FIXTURES");
  if (!fixtures) throw std::runtime_error("SALVORIN_FIXTURES is not set");
  const std::string image = dir / (kind + ".img"), errors = dir / "errors";
  const std::string line =
      "python3 " + std::string(fixtures) + "/named_card.py " + kind + " " + image + " 2>" + errors;
  const int status = std::system(line.c_str());
  // Status 77 means that the script cannot make this card here, and its error output becomes the
  // reason for a skip. Any other nonzero status throws, so a broken script does not pass for a
  // skipped test.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return testing::ReadAll(errors);
  if (status != 0) throw std::runtime_error("named_card.py failed: " + testing::ReadAll(errors));
  card.image = ReadBytes(image);
  std::ifstream expected(image + ".expected");
  for (std::string line; std::getline(expected, line);) {
    const auto f = Fields(line);
    // A "volume" line fills the one expected volume; a line of any other kind is parsed as an
    // entry.
    if (f.at(0) == "volume")
      card.volume = {f.at(1), f.at(2), f.at(3), std::stoll(f.at(4)), std::stoll(f.at(5))};
    else
      card.entries.push_back(ParseEntry(f));
  }
  return {};
}

// The card fed in pieces of `piece` bytes, as the scan hands over what it read; the pieces in
// `skipped` (unreadable) are left out.
DirectoryListing Read(const Bytes& image, std::size_t piece,
                      std::pair<std::int64_t, std::int64_t> skipped = {0, 0}) {
  // A piece is left out whole when its start lies in the half-open range `skipped`, so the caller
  // chooses a piece size that lines up with that range. The default {0, 0} holds no offset and
  // leaves nothing out. The last piece may be shorter, and Finish comes after the last Feed.
  DirectoryReader reader;
  for (std::size_t at = 0; at < image.size(); at += piece) {
    const std::size_t count = std::min(piece, image.size() - at);
    const auto offset = static_cast<std::int64_t>(at);
    if (offset >= skipped.first && offset < skipped.second) continue;
    reader.Feed(offset, std::span(image).subspan(at, count));
  }
  return reader.Finish();
}

std::string KindName(FileSystemKind kind) {
  switch (kind) {
    case FileSystemKind::Fat12: return "FAT12";
    case FileSystemKind::Fat16: return "FAT16";
    case FileSystemKind::Fat32: return "FAT32";
    case FileSystemKind::ExFat: return "exFAT";
  }
  return {};
}

std::string LayoutName(ClusterLayout layout) {
  switch (layout) {
    case ClusterLayout::Contiguous: return "contiguous";
    case ClusterLayout::Fragmented: return "fragmented";
    case ClusterLayout::Unknown: return "unknown";
  }
  return {};
}

// Milliseconds and the UTC offset are left out of the text; ExpectEntry compares the offset by
// itself.
std::string TimeText(const std::optional<EntryTime>& t) {
  if (!t) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t->year, t->month, t->day,
                t->hour, t->minute, t->second);
  return text;
}

// "*" stands for a lost folder, whose name is its cluster's.
bool PathMatches(const std::string& expected, const std::string& actual) {
  if (expected.rfind("*", 0) != 0) return expected == actual;
  const std::size_t slash = actual.find('/');
  const std::string first = actual.substr(0, slash);
  const std::string rest = slash == std::string::npos ? "" : actual.substr(slash);
  return first.rfind("lost-", 0) == 0 && expected.substr(1) == rest;
}

// Serves as the label of a failure and also as the value by which two listings are compared, so a
// field added here is compared there too.
std::string Describe(const DirectoryEntry& e) {
  return e.path + "/" + e.name + " size " + std::to_string(e.size) + " at " +
         std::to_string(e.offset) + " modified " + TimeText(e.modified) +
         (e.deleted ? " deleted" : "") + (e.lost ? " lost" : "") + " " + LayoutName(e.layout);
}

// A value the script left open is replaced by the reader's own, which makes that comparison hold
// by itself and keeps one line per field.
void ExpectEntry(const ExpectedEntry& want, const DirectoryEntry& got) {
  SCOPED_TRACE(Describe(got));
  EXPECT_EQ(got.folder, want.folder);
  EXPECT_EQ(got.size, want.size.value_or(got.size));
  EXPECT_EQ(got.offset, want.offset.value_or(got.offset));
  EXPECT_EQ(TimeText(got.modified), want.modified == "-" ? TimeText(got.modified) : want.modified);
  // The UTC offset and the layout are compared for files alone.
  if (!want.folder) {
    EXPECT_EQ(got.modified->utcOffsetMinutes, want.utcOffset);
    EXPECT_EQ(LayoutName(got.layout), want.layout);
  }
  EXPECT_EQ(got.deleted, want.deleted);
  EXPECT_EQ(got.lost, want.lost);
  EXPECT_FALSE(got.unsafeName);
  EXPECT_TRUE(got.fitsVolume);
}

void ExpectListing(const Card& card, const DirectoryListing& listing) {
  // ASSERT leaves the function here, before front() could be called on an empty list.
  ASSERT_EQ(listing.Volumes().size(), 1u);
  const Volume& volume = listing.Volumes().front();
  EXPECT_EQ(KindName(volume.kind), card.volume.kind);
  EXPECT_EQ(volume.label, card.volume.label);
  char serial[16];
  // Padded to eight hex digits to match the script's text; a volume without a serial comes out as
  // 00000000.
  std::snprintf(serial, sizeof serial, "%08X", volume.serial.value_or(0));
  EXPECT_EQ(serial, card.volume.serial);
  EXPECT_EQ(volume.clusterBytes, card.volume.clusterBytes);
  EXPECT_EQ(volume.offset, card.volume.offset);

  // Name and path together must pick out exactly one entry, so both a missing entry and one listed
  // twice fail here.
  for (const ExpectedEntry& want : card.entries) {
    SCOPED_TRACE(want.path + "/" + want.name);
    std::vector<const DirectoryEntry*> found;
    for (const DirectoryEntry& got : listing.Entries())
      if (got.name == want.name && PathMatches(want.path, got.path)) found.push_back(&got);
    ASSERT_EQ(found.size(), 1u);
    ExpectEntry(want, *found.front());
  }
  // The loop above looks up expected entries and would not notice extra ones; equal totals rule
  // those out.
  EXPECT_EQ(listing.Entries().size(), card.entries.size());
  for (const DirectoryEntry& got : listing.Entries()) EXPECT_EQ(got.volume, 0u) << Describe(got);
}

// The parameter is the kind of card, passed on to the fixture script. A skip raised in SetUp keeps
// the test body from running on an empty card.
class NamedCards : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const std::string reason = MakeCard(GetParam(), dir, card);
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  testing::TempDir dir;
  Card card;
};

TEST_P(NamedCards, EveryEntryReadsAsItWasWritten) {
  ExpectListing(card, Read(card.image, 64 * 1024));
}

// Pieces that cut sectors, slots and FAT12 entry pairs in two change nothing.
TEST_P(NamedCards, PiecesOfAnySizeGiveTheSameListing) {
  const DirectoryListing whole = Read(card.image, card.image.size());
  // 4097 is one byte more than eight sectors, so the cut moves on by a byte with each piece: the
  // second piece starts 1 byte into a sector, the third 2 bytes.
  const DirectoryListing pieces = Read(card.image, 4097);
  // The loop indexes both listings by the same i, so their sizes must agree first. The order of
  // the entries has to match as well.
  ASSERT_EQ(whole.Entries().size(), pieces.Entries().size());
  for (std::size_t i = 0; i < whole.Entries().size(); ++i)
    EXPECT_EQ(Describe(whole.Entries()[i]), Describe(pieces.Entries()[i]));
}

INSTANTIATE_TEST_SUITE_P(Kinds, NamedCards,
                         ::testing::Values("fat12", "fat16", "fat32", "exfat", "fat16-mbr",
                                           "exfat-gpt", "fat32-reformatted", "exfat-reformatted"),
                         [](const auto& info) {
                           // GoogleTest takes only letters, digits and underscores in a test name,
                           // so "fat16-mbr" becomes "fat16mbr".
                           std::string name = info.param;
                           std::erase(name, '-');
                           return name;
                         });

// With its FATs cleared, a card's folders are followed into the clusters after their first, and
// a folder's later cluster elsewhere is read as a lost folder of its own: every file is still
// found where it begins.
TEST(Fat32Card, WithoutItsFatEveryFileIsStillFound) {
  testing::TempDir dir;
  Card card;
  const std::string reason = MakeCard("fat32", dir, card);
  if (!reason.empty()) GTEST_SKIP() << reason;
  const auto le16 = [&](std::size_t at) {
    return std::size_t{card.image[at]} | std::size_t{card.image[at + 1]} << 8;
  };
  // The FATs begin after the reserved sectors, whose count is at byte 14. Their length is the
  // 32-bit sector count at byte 36, put together from two halves, times the number of copies at
  // byte 16. Clearing every copy leaves no second one to fall back on.
  const std::size_t fats = le16(14) * 512;
  const std::size_t fatBytes = (le16(36) | le16(38) << 16) * 512 * card.image[16];
  std::fill_n(card.image.begin() + static_cast<std::ptrdiff_t>(fats), fatBytes, 0);

  const DirectoryListing listing = Read(card.image, 64 * 1024);

  bool inLostPiece = false;
  for (const ExpectedEntry& want : card.entries) {
    if (want.folder) continue;
    const auto files = listing.FilesAt(*want.offset);
    // The path is not compared, since a file may now hang below a lost folder; its start and size
    // identify it. The lambda also notes whether an entry came from a lost folder, and any_of
    // stops at the first size that matches, so entries after it are not looked at.
    const bool found = std::any_of(files.begin(), files.end(), [&](const DirectoryEntry* e) {
      inLostPiece = inLostPiece || (e->lost && e->path.rfind("lost-", 0) == 0);
      return e->size == *want.size;
    });
    EXPECT_TRUE(found) << want.path << "/" << want.name;
  }
  EXPECT_TRUE(inLostPiece) << "101_PANA's second cluster";
}

// ---- one FAT16 card, looked at more closely and damaged ----

class Fat16Card : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = MakeCard("fat16", dir, card);
    if (!reason.empty()) GTEST_SKIP() << reason;
  }

  // Returns the first entry of that name in the script's order, and throws when there is none, so
  // a misspelt name cannot pass unnoticed.
  const ExpectedEntry& Expected(const std::string& name) const {
    for (const ExpectedEntry& e : card.entries)
      if (e.name == name) return e;
    throw std::runtime_error("no expected entry " + name);
  }

  // The short entry named `shortName` (11 bytes, as on the card) in the folder at `folder`.
  std::uint8_t* Slot(const std::string& folderName, const char* shortName) {
    // Searches the 2048 bytes from the folder's start, which is 64 slots of 32 bytes. The pointer
    // leads into card.image, so writing through it damages the card that Read is given later.
    const auto folder = static_cast<std::size_t>(*Expected(folderName).offset);
    for (std::size_t at = folder; at < folder + 2048; at += 32)
      if (std::memcmp(&card.image[at], shortName, 11) == 0) return &card.image[at];
    throw std::runtime_error(std::string("no slot ") + shortName);
  }

  testing::TempDir dir;
  Card card;
};

TEST_F(Fat16Card, FilesAtAnOffsetComeLiveFirst) {
  const DirectoryListing listing = Read(card.image, 64 * 1024);
  const std::int64_t hole = *Expected("SPLIT.JPG").offset;
  // Both files begin at the same byte, which is what makes the order of the answer worth testing.
  ASSERT_EQ(*Expected("_ILLER1.JPG").offset, hole);
  const auto files = listing.FilesAt(hole);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0]->name, "SPLIT.JPG");
  EXPECT_EQ(files[1]->name, "_ILLER1.JPG");
  // FilesAt goes by the exact start of a file: 512 bytes further on, inside the same cluster, it
  // finds nothing.
  EXPECT_TRUE(listing.FilesAt(hole + 512).empty());
  EXPECT_TRUE(listing.FilesAt(*Expected("DCIM").offset).empty()) << "folders are no files";
}

TEST_F(Fat16Card, UnreadableSectorsLoseOnlyTheFolderTheyHeld) {
  const std::int64_t pana = *Expected("101_PANA").offset;
  // Pieces as long as the skipped range, so that the folder's 2048 bytes are what is withheld.
  const DirectoryListing listing = Read(card.image, 2048, {pana, pana + 2048});
  std::size_t inPana = 0;
  for (const DirectoryEntry& e : listing.Entries()) inPana += e.path == "DCIM/101_PANA";
  EXPECT_EQ(inPana, 0u);
  // The listing may be short by five entries and no more; the rest of the card must still be read.
  EXPECT_EQ(listing.Entries().size(), card.entries.size() - 5);
}

// Loops, clusters past the end and names no path can hold end in a listing that says so.
TEST_F(Fat16Card, DamagedDirectoriesAreReadAsFarAsTheyMakeSense) {
  // Takes DCIM's cluster as number 2, the first one of a FAT data area, and counts on in steps of
  // 2048 bytes: a folder 4096 bytes after DCIM is cluster 4.
  const auto cluster = [&](const std::string& name) {
    return static_cast<std::uint16_t>((*Expected(name).offset - *Expected("DCIM").offset) / 2048 +
                                      2);
  };
  // 100CANON's entry names DCIM's own cluster; 101_PANA's FAT entry leads to itself.
  const std::uint16_t dcim = cluster("DCIM");
  // Bytes 26 and 27 of a slot hold the first cluster. Following 100CANON now leads back into the
  // folder that lists it, a loop between folders.
  std::memcpy(Slot("DCIM", "100CANON   ") + 26, &dcim, 2);
  const std::uint16_t pana = cluster("101_PANA");
  const std::size_t fat = (card.image[14] | card.image[15] << 8) * 512u;
  // A FAT16 entry takes two bytes, so the one for cluster n lies 2 * n bytes into the table. An
  // entry that holds its own number makes a chain without an end.
  std::memcpy(&card.image[fat + 2 * pana], &pana, 2);
  // A size past the card, a cluster past its end, a long name with a separator.
  const std::uint32_t huge = 0xFFFFFFF0;
  // Bytes 28 to 31 hold the file size. The reader must still report this one as written, but with
  // fitsVolume false and the layout unknown.
  std::memcpy(Slot("101_PANA", "HAFENB~1JPG") + 28, &huge, 4);
  const std::uint16_t past = 0xFFF0;
  // The literal is split because a hex escape runs on over every hex digit that follows: the C
  // after \xd8 and the D after \x99 would be swallowed.
  std::memcpy(Slot("Fotos",
                   "\x9aN\xd8"
                   "C\x99"
                   "D~1JPG") +
                  26,
              &past, 2);
  // The slot before the short entry holds its long name, which the 0x0F attribute confirms. Its
  // UTF-16 units start at byte 1, so byte 5 is the low half of the third one: the "f" of
  // "Café.jpg" turns into "/".
  std::uint8_t* cafe = Slot("101_PANA", "CAF\x90    JPG") - 32;
  ASSERT_EQ(cafe[11], 0x0F);
  cafe[5] = '/';

  const DirectoryListing listing = Read(card.image, 64 * 1024);

  std::size_t canon = 0;
  for (const DirectoryEntry& e : listing.Entries()) {
    canon += e.name == "100CANON";
    if (e.name == "Hafen bei Nacht mit Booten.jpg") {
      EXPECT_EQ(e.size, huge);
      EXPECT_FALSE(e.fitsVolume);
      EXPECT_EQ(e.layout, ClusterLayout::Unknown);
    }
    if (e.name == "Ünïcödé 写真.jpg") {
      EXPECT_EQ(e.offset, -1);
      EXPECT_FALSE(e.fitsVolume);
    }
    if (e.path == "DCIM/101_PANA" && e.name.rfind("Ca", 0) == 0) {
      EXPECT_EQ(e.name, "Ca/é.jpg");
      EXPECT_TRUE(e.unsafeName);
    }
  }
  // Going round the loop would list 100CANON again below itself.
  EXPECT_EQ(canon, 1u);
}

}  // namespace
}  // namespace salvorin::recovery::volumes
