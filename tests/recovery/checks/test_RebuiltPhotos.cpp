// Photos cut in pieces around each kind of gap a card holds between them, on a card of 512-byte
// sectors with no file system, rescued whole with the decoder's word as the command line and the
// window give it: every photo comes back byte for byte or is damaged, never a wrong photo whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "RecordingHosts.h"
#include "MadePictures.h"
#include "TempDir.h"
#include "recovery/carving/CarvingScan.h"
#include "recovery/checks/PhotoCheck.h"

namespace salvorin::testing {
namespace {

constexpr std::size_t kSector = 512;
constexpr std::size_t kGapSectors = 26;

std::string Text(std::size_t size) {
  std::string text;
  while (text.size() < size) text += "The board met on Tuesday and agreed the budget for spring. ";
  return text.substr(0, size);
}

std::string Padded(std::string bytes) {
  bytes.resize((bytes.size() + kSector - 1) / kSector * kSector, '\0');
  return bytes;
}

struct Case {
  std::string name;
  std::string photo;
  std::vector<std::string> pieces;  // as they lie on the card, gaps included
  bool whole = true;                // every piece of the photo is on the card
};

// The photo cut at sector boundaries at `fractions`, with `gap` between its pieces.
std::vector<std::string> Cut(const std::string& photo, const std::vector<double>& fractions,
                             const std::string& gap) {
  std::vector<std::string> laid;
  std::size_t from = 0;
  for (const double fraction : fractions) {
    const std::size_t to = static_cast<std::size_t>(static_cast<double>(photo.size()) * fraction) /
                           kSector * kSector;
    laid.push_back(photo.substr(from, to - from));
    laid.push_back(gap);
    from = to;
  }
  laid.push_back(Padded(photo.substr(from)));
  return laid;
}

// Each case has a photo of its own: copies of one photo on a card would be pieces alike, and no
// piece would stand out.
class RebuiltPhotos : public ::testing::Test {
 protected:
  TempDir dir;
  int made = 0;

  std::string NextPhoto() {
    static const char* const kEncoders[] = {
        "cjpeg -quality 90", "cjpeg -quality 92 -sample 2x1 -restart 2",
        "cjpeg -quality 88 -sample 1x1 -optimize", "-quality 93 -sampling-factor 2x1"};
    static const char* const kSizes[] = {"1024x768", "800x600", "960x720", "640x480"};
    ++made;
    return PlasmaJpeg(dir, made, kSizes[made % 4], kEncoders[made % 4]);
  }

  std::vector<Case> Cases() {
    const std::size_t gap = kGapSectors * kSector;
    const std::string other = NextPhoto();
    const struct {
      const char* name;
      std::string bytes;
    } gaps[] = {
        {"random data", Noise(gap, 3)},
        {"FF bytes", std::string(gap, '\xFF')},
        {"another photo's coded data", other.substr(other.size() / 3, gap)},
        {"text", Text(gap)},
        {"zeros", std::string(gap, '\0')},
    };
    std::vector<Case> cases;
    for (const auto& g : gaps) {
      for (const double fraction : {0.15, 0.5, 0.85}) {
        const std::string photo = NextPhoto();
        cases.push_back({std::string(g.name) + " at " + std::to_string(fraction), photo,
                         Cut(photo, {fraction}, g.bytes)});
      }
    }
    const std::string three = NextPhoto();
    cases.push_back({"three pieces", three, Cut(three, {0.3, 0.6}, gaps[0].bytes)});
    const std::string backward = NextPhoto();
    const std::vector<std::string> halves = Cut(backward, {0.5}, gaps[3].bytes);
    cases.push_back({"second piece first", backward,
                     {halves[2], gaps[0].bytes, halves[0], gaps[1].bytes}});
    const std::string gone = NextPhoto();
    std::vector<std::string> first = Cut(gone, {0.4}, gaps[0].bytes);
    first.pop_back();
    cases.push_back({"last piece gone", gone, first, false});
    return cases;
  }
};

TEST_F(RebuiltPhotos, EveryPhotoComesBackWholeOrIsDamagedNeverAWrongPhotoWhole) {
  const std::vector<Case> cases = Cases();
  std::string card;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Fillers of odd and even sector counts: the photos' starts show sectors, not larger clusters.
    card += Noise((7 + i % 3) * kSector, static_cast<unsigned>(100 + i));
    for (const std::string& piece : cases[i].pieces) card += piece;
  }
  card += Noise(64 * kSector, 99);
  RecordingScanHost host;
  host.imageFile = dir / "card.img";
  host.outputFolder = dir / "out";
  std::filesystem::create_directory(host.outputFolder);
  WriteAll(host.imageFile, card);
  host.kinds = "jpeg";
  host.customOn = false;
  host.wholeFiles = true;
  host.decodes = [](std::span<const std::uint8_t> photo, std::span<const std::int64_t> joins) {
    return recovery::CheckPhoto(photo, joins) == recovery::PhotoClass::Whole;
  };
  host.judge = recovery::JoinRoughness;

  ASSERT_EQ(recovery::RunCarvingScan(host).status, recovery::OperationStatus::Finished);

  // Each photo's first piece starts its file, in the order of the cases.
  ASSERT_EQ(host.closed.size(), cases.size());
  int rebuilt = 0, whole = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string file = ReadAll(dir / ("out/" + std::to_string(i + 1) + ".jpg"));
    const bool same = file == c.photo;
    const bool called =
        recovery::CheckPhoto({reinterpret_cast<const std::uint8_t*>(file.data()), file.size()}) ==
        recovery::PhotoClass::Whole;
    EXPECT_TRUE(same || !called) << c.name << ": a wrong photo is called whole";
    EXPECT_TRUE(c.whole || !called) << c.name << ": a photo with a piece gone is called whole";
    if (c.whole) ++whole;
    if (c.whole && same) ++rebuilt;
    if (c.whole && !same) ADD_FAILURE() << c.name << ": not rebuilt";
  }
  EXPECT_EQ(rebuilt, whole);
}

}  // namespace
}  // namespace salvorin::testing
