// The rebuild of fragmented photos on made-up cards laid out as the public carving challenges
// lay theirs: a photo split around text, random data or another photo, two photos intertwined,
// three pieces, pieces out of order, a last piece gone, and a hostile card.
#include "recovery/rebuild/PhotoRebuild.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "MadePictures.h"

namespace salvorin::testing {
namespace {

using recovery::SourceRun;
using namespace recovery::rebuild;
using Outcome = Rebuilt::Outcome;

constexpr std::int64_t kCluster = 4096;

// A card of random bytes with 4 KiB clusters; what the scan would know of it.
class Card {
 public:
  explicit Card(std::int64_t clusters) : bytes_(static_cast<std::size_t>(clusters * kCluster), '\0') {
    std::mt19937 random(11);
    for (char& c : bytes_) c = static_cast<char>(random());
  }
  // Puts `bytes` from cluster `cluster` on.
  void Put(std::int64_t cluster, const std::string& bytes) {
    bytes_.replace(static_cast<std::size_t>(cluster * kCluster), bytes.size(), bytes);
  }
  void Start(std::int64_t cluster) { layout_.starts.push_back(cluster * kCluster); }
  void Whole(std::int64_t cluster, std::int64_t size) {
    Start(cluster);
    layout_.taken.push_back({cluster * kCluster, size});
  }
  Rebuilt Rebuild(std::int64_t cluster, RebuildLimits limits = {}) {
    layout_.geometry = {kCluster, 0};
    layout_.size = static_cast<std::int64_t>(bytes_.size());
    const ReadAt read = [this](std::int64_t offset, std::span<std::uint8_t> into) {
      if (offset + static_cast<std::int64_t>(into.size()) > static_cast<std::int64_t>(bytes_.size()))
        return false;
      std::memcpy(into.data(), bytes_.data() + offset, into.size());
      return true;
    };
    return RebuildPhoto(cluster * kCluster, layout_, read, {}, limits);
  }
  std::string Assemble(const std::vector<SourceRun>& pieces) const {
    std::string photo;
    for (const SourceRun& piece : pieces)
      photo += bytes_.substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.size));
    return photo;
  }

 private:
  std::string bytes_;
  SourceLayout layout_;
};

std::string Clusters(const std::string& photo, std::int64_t first, std::int64_t count) {
  return photo.substr(static_cast<std::size_t>(first * kCluster),
                      static_cast<std::size_t>(count * kCluster));
}
std::string From(const std::string& photo, std::int64_t first) {
  return photo.substr(static_cast<std::size_t>(first * kCluster));
}
std::int64_t ClustersOf(const std::string& photo) {
  return (static_cast<std::int64_t>(photo.size()) + kCluster - 1) / kCluster;
}

class PhotoRebuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_MAKERS();
    a = Photo(dir, 1, 480, 360);
    b = Photo(dir, 2, 480, 360);
    c = Photo(dir, 3, 160, 120);
  }

  TempDir dir;
  std::string a, b, c;

  void ExpectRebuilt(Card& card, std::int64_t at, const std::string& photo, std::size_t pieces) {
    const Rebuilt rebuilt = card.Rebuild(at);
    ASSERT_EQ(rebuilt.outcome, Outcome::Rebuilt);
    EXPECT_EQ(rebuilt.pieces.size(), pieces);
    EXPECT_TRUE(card.Assemble(rebuilt.pieces) == photo) << "not byte for byte";
  }
};

TEST_F(PhotoRebuildTest, PhotoSplitAroundTextOrRandomData) {
  std::string text;
  while (text.size() < 3 * kCluster) text += "Quarterly figures, as agreed at the meeting. ";
  for (const std::string& gap : {text, std::string()}) {
    Card card(200);
    card.Put(10, Clusters(a, 0, 7));
    if (!gap.empty()) card.Put(17, gap);
    card.Put(20, From(a, 7));
    card.Start(10);
    ExpectRebuilt(card, 10, a, 2);
  }
}

TEST_F(PhotoRebuildTest, PhotoSplitAroundAnotherWholePhoto) {
  Card card(200);
  card.Put(10, Clusters(a, 0, 5));
  card.Put(15, c);
  card.Whole(15, static_cast<std::int64_t>(c.size()));
  card.Put(15 + ClustersOf(c), From(a, 5));
  card.Start(10);
  ExpectRebuilt(card, 10, a, 2);
}

TEST_F(PhotoRebuildTest, TwoPhotosIntertwinedWithTheSameTables) {
  Card card(200);
  card.Put(10, Clusters(a, 0, 6));
  card.Put(16, Clusters(b, 0, 6));
  card.Put(22, From(a, 6));
  card.Put(22 + ClustersOf(a) - 6, From(b, 6));
  card.Start(10);
  card.Start(16);
  ExpectRebuilt(card, 10, a, 2);
  ExpectRebuilt(card, 16, b, 2);
}

TEST_F(PhotoRebuildTest, ThreePiecesAndPiecesOutOfOrder) {
  Card three(200);
  three.Put(10, Clusters(a, 0, 4));
  three.Put(20, Clusters(a, 4, 6));
  three.Put(40, From(a, 10));
  three.Start(10);
  ExpectRebuilt(three, 10, a, 3);

  // More clusters than the bound on tries: the search for the second piece leaves tries for
  // the third.
  Card large(2500);
  large.Put(10, Clusters(a, 0, 4));
  large.Put(20, Clusters(a, 4, 6));
  large.Put(40, From(a, 10));
  large.Start(10);
  ExpectRebuilt(large, 10, a, 3);

  Card backward(200);
  backward.Put(60, Clusters(a, 0, 8));
  backward.Put(20, From(a, 8));
  backward.Start(60);
  ExpectRebuilt(backward, 60, a, 2);
}

TEST_F(PhotoRebuildTest, PhotoWhoseLastPieceIsGoneIsNotPassedOffAsWhole) {
  Card card(200);
  card.Put(10, Clusters(a, 0, 7));
  card.Start(10);
  const Rebuilt rebuilt = card.Rebuild(10);
  EXPECT_EQ(rebuilt.outcome, Outcome::NotFound);
  EXPECT_TRUE(rebuilt.pieces.empty());
}

TEST_F(PhotoRebuildTest, UnfragmentedPhotoIsLeftAlone) {
  Card card(200);
  card.Put(10, a);
  card.Start(10);
  EXPECT_EQ(card.Rebuild(10).outcome, Outcome::Whole);
}

// Every cluster of the card is a candidate, each holding coded data of the same tables that
// decodes for a while: the search stays within its bound and finds nothing.
TEST_F(PhotoRebuildTest, HostileCardStaysWithinTheBound) {
  Card card(400);
  card.Put(0, Clusters(a, 0, 5));
  card.Start(0);
  for (std::int64_t k = 5; k < 400; ++k) card.Put(k, Clusters(b, 2 + k % (ClustersOf(b) - 3), 1));
  RebuildLimits limits;
  limits.mostTries = 150;
  const Rebuilt rebuilt = card.Rebuild(0, limits);
  EXPECT_LE(rebuilt.tries, 150);
  EXPECT_NE(rebuilt.outcome, Outcome::Rebuilt);
}

}  // namespace
}  // namespace salvorin::testing
