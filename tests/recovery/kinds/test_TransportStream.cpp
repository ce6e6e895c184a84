#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "Noise.h"
#include "KindTesting.h"
#include "MadeFiles.h"
#include "TempDir.h"
#include "recovery/kinds/Families.h"

namespace salvorin::recovery::kinds {
namespace {

using namespace kind_tests;
using salvorin::testing::Noise;

const Kind& Mts() { return *TransportStreamKinds().front(); }

// One second of a test picture with a tone, muxed by ffmpeg with `options`.
Bytes Clip(const testing::TempDir& dir, const std::string& name, const std::string& picture,
           const std::string& options) {
  const std::string file = dir / name;
  const std::string line = "ffmpeg -nostdin -v error -y -f lavfi -i " + picture +
                           "=size=64x48:rate=25 -f lavfi -i sine=frequency=440 -t 1 -c:v libx264 "
                           "-preset ultrafast -c:a aac -f mpegts " +
                           options + " " + file;
  if (const auto failure = testing::RunMaker(dir, line)) throw std::runtime_error(*failure);
  return Read(file);
}

Bytes Joined(Bytes first, const Bytes& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// The outcome, which must be the same for every way the bytes are split, also with nothing at
// hand after each sector.
Outcome FeedEveryWay(const Bytes& bytes) {
  const Outcome whole = kind_tests::FeedEveryWay(Mts(), bytes);
  EXPECT_EQ(FeedInPieces(Mts(), bytes, 512, -1, false), whole) << "in sectors with nothing after them";
  return whole;
}

struct Packets {
  std::size_t size;
  std::size_t syncAt;
};
constexpr Packets kM2ts{192, 4};

// Calls `visit(packet, pid)` for each TS packet of `stream`.
template <typename Visit>
void EachPacket(Bytes& stream, Packets layout, Visit visit) {
  for (std::size_t at = 0; at + layout.size <= stream.size(); at += layout.size) {
    std::uint8_t* ts = stream.data() + at + layout.syncAt;
    visit(stream.data() + at, ts, ((ts[1] & 0x1F) << 8) | ts[2]);
  }
}

// The second clip with the continuity counters of its tables going on from the first's, so that
// only its arrival time stamps tell that it starts again.
Bytes WithTableCountersOf(const Bytes& first, Bytes second) {
  std::map<int, int> last;
  std::map<int, int> shift;
  Bytes copy = first;
  EachPacket(copy, kM2ts,
             [&](std::uint8_t*, std::uint8_t* ts, int pid) { last[pid] = ts[3] & 15; });
  EachPacket(second, kM2ts, [&](std::uint8_t*, std::uint8_t* ts, int pid) {
    if (pid != 0x00 && pid != 0x11) return;
    if (!shift.contains(pid)) shift[pid] = last[pid] + 1 - (ts[3] & 15);
    ts[3] = static_cast<std::uint8_t>((ts[3] & 0xF0) | ((ts[3] + shift[pid]) & 15));
  });
  return second;
}

std::uint32_t ArrivalTime(const std::uint8_t* packet) {
  return ((std::uint32_t{packet[0]} << 24) | (packet[1] << 16) | (packet[2] << 8) | packet[3]) &
         0x3FFFFFFF;
}

// The clip with its arrival time stamps moved to wrap past 2^30 just before a PAT halfway through,
// where a stamp that steps back would end the clip.
Bytes WrappingBeforeAPatHalfway(Bytes clip) {
  std::uint32_t wrapAt = 0;
  std::size_t at = 0;
  EachPacket(clip, kM2ts, [&](std::uint8_t* packet, std::uint8_t* ts, int pid) {
    if (pid == 0 && (ts[1] & 0x40) != 0 && at < clip.size() / 2) wrapAt = ArrivalTime(packet);
    at += kM2ts.size;
  });
  EachPacket(clip, kM2ts, [&](std::uint8_t* packet, std::uint8_t*, int) {
    const std::uint32_t moved = (ArrivalTime(packet) + (0x40000000 - wrapAt)) & 0x3FFFFFFF;
    for (int i = 0; i < 4; ++i)
      packet[i] =
          static_cast<std::uint8_t>((packet[i] & (i == 0 ? 0xC0 : 0)) | (moved >> (24 - 8 * i)));
  });
  return clip;
}

class TransportStreamFiles : public MadeFilesTest {
 protected:
  static void SetUpTestSuite() {
    if (!MakersAtHand()) return;
    testing::TempDir dir;
    const auto samples = std::filesystem::path(std::getenv("SALVORIN_FIXTURES")) / "samples";
    const std::string m2ts = "-mpegts_m2ts_mode 1";
    const std::string steady = m2ts + " -muxrate 1M";
    files_ = {
        {"sample", Read(samples / "M2TS.mts"), ".mts"},
        {"m2ts", Clip(dir, "a.mts", "testsrc", m2ts), ".mts"},
        {"m2ts with a steady clock", Clip(dir, "b.mts", "testsrc", steady), ".mts"},
        {"ts", Clip(dir, "a.ts", "testsrc", ""), ".ts"},
    };
    seconds_ = {
        Read(samples / "M2TS.mts"),
        Clip(dir, "c.mts", "smptebars", m2ts),
        Clip(dir, "d.mts", "smptebars", steady),
        Clip(dir, "b.ts", "smptebars", ""),
    };
  }
  struct File {
    const char* name;
    Bytes bytes;
    std::string_view extension;
  };
  static inline std::vector<File> files_;
  static inline std::vector<Bytes> seconds_;  // another clip of each file's kind
};

TEST_F(TransportStreamFiles, BeginsAClipOfItsLayout) {
  for (const File& file : files_) {
    const std::uint8_t* sector = file.bytes.data();
    EXPECT_EQ(Mts().Identify(sector, std::span(file.bytes).subspan(512)), file.extension)
        << file.name;
    const auto probes = Mts().Probes();
    EXPECT_TRUE(std::any_of(probes.begin(), probes.end(), [&](ByteProbe p) {
      return sector[p.offset] == p.value;
    })) << file.name;
  }
}

TEST_F(TransportStreamFiles, EndsWhereItsPacketsStop) {
  for (unsigned i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    EXPECT_EQ(FeedEveryWay(Joined(file.bytes, Noise<Bytes>(2000, i))),
              (Outcome{Verdict::Ended, file.bytes.size()}))
        << file.name;
    EXPECT_EQ(FeedEveryWay(Joined(file.bytes, Bytes(2000))),
              (Outcome{Verdict::Ended, file.bytes.size()}))
        << file.name << " before zeros";
    // A header cut by a piece's end with nothing at hand after it is judged at the next piece: the
    // file keeps the header's first bytes, fewer than the 8 of an M2TS header.
    const Outcome late = FeedInPieces(Mts(), Joined(file.bytes, Bytes(2000)), 7, -1, false);
    EXPECT_EQ(late.verdict, Verdict::Ended) << file.name;
    EXPECT_LT(late.at - file.bytes.size(), 8u) << file.name;
  }
}

TEST_F(TransportStreamFiles, AClipWrittenRightAfterAnotherIsAFileOfItsOwn) {
  for (std::size_t i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    const Bytes both = Joined(file.bytes, seconds_[i]);
    EXPECT_EQ(FeedEveryWay(both), (Outcome{Verdict::Ended, file.bytes.size()})) << file.name;
    // Fed as the scan does, every sector of the first clip is its own, and the second's first
    // sector is not when it lies on a sector's start.
    const auto finder = Mts().MakeEndFinder(-1);
    const std::span<const std::uint8_t> all(both);
    std::size_t at = 0;
    for (; at + 512 <= file.bytes.size(); at += 512) {
      if (at > 0) {
        EXPECT_TRUE(finder->Continues(both.data() + at)) << file.name << " at " << at;
      }
      ASSERT_EQ(finder->Feed(all.subspan(at, 512), {}).verdict, Verdict::Going) << file.name;
    }
    if (at == file.bytes.size()) {
      EXPECT_FALSE(finder->Continues(both.data() + at)) << file.name;
    }
  }
}

TEST_F(TransportStreamFiles, ARestartedClockEndsAnM2tsWhoseCountersGoOn) {
  const Bytes& first = files_[2].bytes;
  const Bytes second = WithTableCountersOf(first, seconds_[2]);
  EXPECT_EQ(FeedEveryWay(Joined(first, second)), (Outcome{Verdict::Ended, first.size()}));
}

TEST_F(TransportStreamFiles, ArrivalTimeStampsThatWrapGoOn) {
  const Bytes wrapping = WrappingBeforeAPatHalfway(files_[2].bytes);
  EXPECT_EQ(FeedEveryWay(Joined(wrapping, Noise<Bytes>(2000, 9))),
            (Outcome{Verdict::Ended, wrapping.size()}));
}

TEST_F(TransportStreamFiles, ACutClipEndsAtThePacketItWasCutIn) {
  for (unsigned i = 0; i < files_.size(); ++i) {
    const File& file = files_[i];
    const std::size_t packet = file.extension == ".mts" ? 192 : 188;
    const std::size_t cut = file.bytes.size() / 2 + 10;
    const Bytes cutShort =
        Joined(Bytes(file.bytes.begin(), file.bytes.begin() + cut), Noise<Bytes>(2000, 20 + i));
    EXPECT_EQ(FeedEveryWay(cutShort), (Outcome{Verdict::Ended, (cut / packet + 1) * packet}))
        << file.name;
  }
}

TEST(TransportStreamSectors, OnlyAStreamsFirstTableBeginsAClip) {
  const Bytes random = Noise<Bytes>(512, 4);
  Bytes m2tsVideo = random;
  Bytes tsWithoutPat = random;
  for (std::size_t at : {0, 192, 384}) {
    m2tsVideo[at + 4] = 0x47;
    m2tsVideo[at + 5] = 0x41;  // PID 0x100, a unit start
    m2tsVideo[at + 6] = 0x00;
    m2tsVideo[at + 7] = 0x10;
  }
  for (std::size_t at : {0, 188, 376}) tsWithoutPat[at] = 0x47;
  for (const Bytes& sector : {random, m2tsVideo, tsWithoutPat}) {
    EXPECT_EQ(Mts().Identify(sector.data(), {}), "");
    EXPECT_EQ(FeedInPieces(Mts(), Joined(sector, Noise<Bytes>(1000, 5)), 512).verdict, Verdict::Broken);
  }
}

}  // namespace
}  // namespace salvorin::recovery::kinds
