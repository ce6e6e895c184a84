// Made-up cards for the clips' rebuild: a clip made by ffmpeg or the action camera's own, its
// clusters laid out in pieces on a card of random bytes, and what the scan would know of it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "MadeFiles.h"
#include "Noise.h"
#include "TempDir.h"
#include "recovery/rebuild/ClipRebuild.h"

namespace salvorin::testing::clip_cards {

using recovery::SourceRun;
using namespace recovery::rebuild;

constexpr std::int64_t kCluster = 8192;

inline std::string Fixtures() { return std::getenv("SALVORIN_FIXTURES"); }

inline const std::string kSource =
    "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=320x240:rate=30:duration=2 -f lavfi "
    "-i sine=frequency=440:duration=2 -b:v 600k -g 30 -c:a aac -shortest ";

// How each clip is made, into OUT.
inline const std::map<std::string, std::string> kMakers = {
    {"h264-moov-last.mp4", kSource + "-c:v libx264 OUT"},
    {"h264-faststart.mp4", kSource + "-c:v libx264 -movflags +faststart OUT"},
    {"hevc.mov", kSource + "-c:v libx265 -tag:v hvc1 -x265-params log-level=none OUT"},
    // Frames of 20 to 60 KB: most clusters hold no frame's start.
    {"h264-large-frames.mp4",
     "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=1 -b:v 8M "
     "-g 15 -c:v libx264 OUT"},
};

// A made clip (made on first use) or the camera's own.
inline const std::string& Clip(const std::string& name) {
  static const TempDir dir;
  static std::map<std::string, std::string> made;
  if (const auto found = made.find(name); found != made.end()) return found->second;
  if (name == "camera") return made[name] = ReadAll(Fixtures() + "/samples/GoPro-MAX.mp4");
  std::string command = kMakers.at(name);
  command.replace(command.find("OUT"), 3, dir / name);
  EXPECT_EQ(RunMaker(dir, command), std::nullopt) << command;
  return made[name] = ReadAll(dir / name);
}

inline std::int64_t ClustersOf(const std::string& clip) {
  return (static_cast<std::int64_t>(clip.size()) + kCluster - 1) / kCluster;
}

// A card of random bytes; what the scan would know of it.
class Card {
 public:
  explicit Card(std::int64_t clusters) : bytes_(Noise(static_cast<std::size_t>(clusters * kCluster), 5)) {}

  // Puts the clip's clusters from `first`, `count` of them, at `cluster` on the card.
  void Put(const std::string& clip, std::int64_t first, std::int64_t count, std::int64_t cluster) {
    const std::string bytes = clip.substr(static_cast<std::size_t>(first * kCluster),
                                          static_cast<std::size_t>(count * kCluster));
    bytes_.replace(static_cast<std::size_t>(cluster * kCluster), bytes.size(), bytes);
  }
  void Whole(std::int64_t cluster, std::int64_t size) {
    layout_.taken.push_back({cluster * kCluster, size});
  }
  RebuiltClip Rebuild(std::int64_t cluster, const DecodesSample& decodes = {}) const {
    SourceLayout layout = layout_;
    layout.geometry = {kCluster, 0};
    layout.size = static_cast<std::int64_t>(bytes_.size());
    const ReadAt read = [this](std::int64_t offset, std::span<std::uint8_t> into) {
      if (offset < 0 || offset + std::ssize(into) > std::ssize(bytes_)) return false;
      std::memcpy(into.data(), bytes_.data() + offset, into.size());
      return true;
    };
    return RebuildClip(cluster * kCluster, layout, read, decodes);
  }
  std::string Assemble(const std::vector<SourceRun>& pieces) const {
    std::string clip;
    for (const SourceRun& piece : pieces)
      clip += bytes_.substr(static_cast<std::size_t>(piece.offset), static_cast<std::size_t>(piece.size));
    return clip;
  }

 private:
  std::string bytes_;
  SourceLayout layout_;
};

// A piece of a clip: its clusters from `first` up to the next piece's, at `cluster` on the card.
struct Piece {
  std::int64_t first;
  std::int64_t cluster;
};

// The clip laid out in `pieces`, in the file's order, on a card of `clusters`.
inline void Lay(Card& card, const std::string& clip, const std::vector<Piece>& pieces) {
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::int64_t end = i + 1 < pieces.size() ? pieces[i + 1].first : ClustersOf(clip);
    card.Put(clip, pieces[i].first, end - pieces[i].first, pieces[i].cluster);
  }
}

inline std::vector<SourceRun> RunsOf(const std::string& clip, const std::vector<Piece>& pieces) {
  std::vector<SourceRun> runs;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    const std::int64_t end =
        i + 1 < pieces.size() ? pieces[i + 1].first * kCluster : std::ssize(clip);
    runs.push_back({pieces[i].cluster * kCluster, end - pieces[i].first * kCluster});
  }
  return runs;
}

// The clip laid out in one piece, two, its pieces reversed, eight out of order, and its first
// cluster after its media data: each rebuilt byte for byte from its pieces.
inline void ExpectEveryLayoutRebuilt(const std::string& clip, const DecodesSample& decodes) {
  const std::int64_t n = ClustersOf(clip);
  ASSERT_GE(n, 16) << "too short a clip to lay out in pieces";
  const std::int64_t half = n / 2;
  std::vector<Piece> eight;
  for (std::int64_t i = 0; i < 8; ++i) {
    // Out of order, each a few clusters apart: 0 5 2 7 4 1 6 3 on the card.
    const std::int64_t place = (i * 5) % 8;
    eight.push_back({i * n / 8, 10 + place * (n / 8 + 3)});
  }
  struct Layout {
    const char* name;
    std::vector<Piece> pieces;
  };
  std::vector<Layout> layouts = {
      {"in one piece", {{0, 10}}},
      {"in two pieces", {{0, 10}, {half, 10 + half + 7}}},
      {"its pieces reversed", {{0, n}, {half, 5}}},
      {"in eight pieces out of order", eight},
      {"its first cluster after its media data", {{0, n + 20}, {1, 10}}},
  };
  // A moov after the media data that goes on past its first cluster: broken right after it.
  const std::size_t mdat = clip.find("mdat");
  const std::size_t moov = clip.find("moov", mdat == std::string::npos ? 0 : mdat);
  if (mdat != std::string::npos && moov != std::string::npos &&
      (moov - 4) / kCluster < (clip.size() - 1) / kCluster) {
    const auto next = static_cast<std::int64_t>((moov - 4) / kCluster) + 1;
    layouts.push_back({"its index across a break", {{0, 10}, {next, 10 + next + 5}}});
  }
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    Card card(2 * n + 60);
    Lay(card, clip, layout.pieces);
    const RebuiltClip rebuilt = card.Rebuild(layout.pieces[0].cluster, decodes);
    ASSERT_EQ(rebuilt.outcome, layout.pieces.size() == 1 ? RebuiltClip::Outcome::Whole : RebuiltClip::Outcome::Rebuilt);
    EXPECT_EQ(rebuilt.pieces, RunsOf(clip, layout.pieces));
    EXPECT_TRUE(card.Assemble(rebuilt.pieces) == clip) << "not the clip byte for byte";
  }
}

inline std::string TestNameOfClip(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

}  // namespace salvorin::testing::clip_cards
