// RIFF chunks: headers cut at each field, odd sizes padded, empty chunks, RF64's ds64, and the
// chunks of a real WAV.
#include "recovery/formats/Riff.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace salvorin::testing {
namespace {

using namespace recovery::formats;
using Bytes = std::vector<std::uint8_t>;

// Puts the low byte first, so LittleEndian(5, 4) gives 5, 0, 0, 0. A value wider than `bytes`
// loses its high bytes.
Bytes LittleEndian(std::uint64_t value, int bytes) {
  Bytes field;
  for (int i = 0; i < bytes; ++i) field.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return field;
}

Bytes Joined(std::initializer_list<Bytes> pieces) {
  Bytes all;
  for (const Bytes& piece : pieces) all.insert(all.end(), piece.begin(), piece.end());
  return all;
}

// The parameter takes arrays of five chars: four characters and the terminator, which is left out.
// A shorter id needs its blank, as in "fmt ".
Bytes Id(const char (&id)[5]) { return Bytes(id, id + 4); }

// `size` is written as given, neither checked against `body` nor padded, so a row can claim more
// or fewer bytes than follow.
Bytes Chunk(const char (&id)[5], std::uint32_t size, const Bytes& body = {}) {
  return Joined({Id(id), LittleEndian(size, 4), body});
}

// A body ends 8 header bytes plus its size past the offset, and the chunk ends at the next even
// position: size 5 at offset 0 gives 13 and 14, size 3 at offset 4 gives 15 and 16. The header
// alone must lie in the bytes, so a size of 0xFFFFFFFF is read as well, with ends that need 64
// bits.
TEST(Riff, ChunkHeaders) {
  const struct {
    const char* what;
    Bytes bytes;
    std::uint64_t offset;
    bool read;
    std::uint32_t id = 0;
    std::uint64_t bodyEnd = 0;
    std::uint64_t end = 0;
  } cases[] = {
      {"an even size", Chunk("fmt ", 16, Bytes(16, 0)), 0, true, FourCc("fmt "), 24, 24},
      {"an odd size, padded", Chunk("LIST", 5, Bytes(6, 0)), 0, true, FourCc("LIST"), 13, 14},
      {"an empty chunk", Chunk("JUNK", 0), 0, true, FourCc("JUNK"), 8, 8},
      {"at an offset", Joined({Bytes(4, 0), Chunk("data", 3)}), 4, true, FourCc("data"), 15, 16},
      {"a body past the bytes, as in a file's head", Chunk("data", 0xFFFFFFFF), 0, true,
       FourCc("data"), 8 + 0xFFFFFFFFull, 8 + 0x100000000ull},
      {"no bytes", {}, 0, false},
      {"cut in its id", Bytes{'d', 'a', 't'}, 0, false},
      {"cut in its size", Joined({Id("data"), {1, 0, 0}}), 0, false},
      {"an offset past the bytes", Chunk("data", 0), 9, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto chunk = ReadChunk(c.bytes, c.offset);
    ASSERT_EQ(chunk.has_value(), c.read);
    // Reached without a chunk just in rows that expect none; their id and ends are unset defaults.
    if (!chunk) continue;
    EXPECT_EQ(chunk->id, c.id);
    EXPECT_EQ(chunk->offset, c.offset);
    EXPECT_EQ(chunk->BodyOffset(), c.offset + 8);
    EXPECT_EQ(chunk->BodyEnd(), c.bodyEnd);
    EXPECT_EQ(chunk->End(), c.end);
  }
}

// The rows claim 36 bytes or more but hold at most the 4 of the form, so a header is read without
// its body.
TEST(Riff, OuterChunks) {
  const struct {
    const char* what;
    Bytes bytes;
    bool read;
    bool is64 = false;
    std::uint32_t form = 0;
  } cases[] = {
      {"RIFF WAVE", Joined({Chunk("RIFF", 36), Id("WAVE")}), true, false, FourCc("WAVE")},
      {"RIFF AVI", Joined({Chunk("RIFF", 36), Id("AVI ")}), true, false, FourCc("AVI ")},
      {"RF64 WAVE", Joined({Chunk("RF64", 0xFFFFFFFF), Id("WAVE")}), true, true, FourCc("WAVE")},
      {"cut in its form", Joined({Chunk("RIFF", 36), Bytes{'W', 'A', 'V'}}), false},
      {"another chunk", Joined({Chunk("LIST", 36), Id("WAVE")}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto riff = ReadRiffHeader(c.bytes);
    ASSERT_EQ(riff.has_value(), c.read);
    if (!riff) continue;
    EXPECT_EQ(riff->Is64(), c.is64);
    EXPECT_EQ(riff->form, c.form);
  }
}

TEST(Riff, Ds64SizesOfAnRf64File) {
  // The RIFF size comes first, then the data size; both need more than 32 bits, so a reader that
  // cuts them fails.
  const Bytes sizes = Joined({LittleEndian(0x123456789A, 8), LittleEndian(0x23456789AB, 8)});
  const struct {
    const char* what;
    Bytes bytes;
    bool read;
  } cases[] = {
      {"as RF64 files write it", Chunk("ds64", 28, Joined({sizes, Bytes(12, 0)})), true},
      {"the two sizes alone", Chunk("ds64", 16, sizes), true},
      {"too small for its data size", Chunk("ds64", 15, sizes), false},
      {"cut in its data size", Chunk("ds64", 28, Bytes(sizes.begin(), sizes.end() - 1)), false},
      {"another chunk", Chunk("fmt ", 28, Joined({sizes, Bytes(12, 0)})), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The result of ReadChunk is dereferenced unchecked: each row must hold a whole 8-byte chunk
    // header.
    const auto ds64 = ReadDs64(c.bytes, *ReadChunk(c.bytes, 0));
    ASSERT_EQ(ds64.has_value(), c.read);
    if (!ds64) continue;
    EXPECT_EQ(ds64->riffSize, 0x123456789Au);
    EXPECT_EQ(ds64->dataSize, 0x23456789ABu);
    // kSizeInDs64 as the data chunk's own size defers to ds64; another size, such as 4000, stands
    // as it is.
    EXPECT_EQ(Rf64DataSize(kSizeInDs64, *ds64), 0x23456789ABu);
    EXPECT_EQ(Rf64DataSize(4000, *ds64), 4000u);
  }
}

// The sample's chunks, walked from its header by their ends to the file's: its last LIST runs
// past the RIFF size, and its data chunk is empty.
TEST(Riff, ChunksOfARealWav) {
  std::ifstream in(std::string(std::getenv("SALVORIN_FIXTURES")) + "/samples/RIFF.wav",
                   std::ios::binary);
  const Bytes wav(std::istreambuf_iterator<char>(in), {});
  const auto riff = ReadRiffHeader(wav);
  ASSERT_TRUE(riff);
  EXPECT_EQ(riff->form, FourCc("WAVE"));
  EXPECT_EQ(riff->chunk.End(), 208u);
  std::vector<std::uint32_t> ids;
  std::vector<std::uint64_t> offsets;
  std::uint64_t at = kRiffHeaderLength;
  // End() lies at least 8 bytes past the chunk's offset, so the walk moves on until no header is
  // left to read.
  while (const auto chunk = ReadChunk(wav, at)) {
    ids.push_back(chunk->id);
    offsets.push_back(chunk->offset);
    at = chunk->End();
  }
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{FourCc("fmt "), FourCc("LIST"), FourCc("LIST"),
                                             FourCc("data")}));
  // The second LIST spans 68 to 216, across the RIFF chunk's end at 208; a walk bounded by that
  // end would miss the data chunk.
  EXPECT_EQ(offsets, (std::vector<std::uint64_t>{12, 36, 68, 216}));
  EXPECT_EQ(at, wav.size());
}

}  // namespace
}  // namespace salvorin::testing
