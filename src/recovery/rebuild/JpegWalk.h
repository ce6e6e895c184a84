// A strict walk of a JPEG photo: its headers, then its entropy-coded data decoded MCU by MCU,
// stopping at the first byte that cannot belong to the photo. A decoder that fills what it cannot
// read with grey goes on through text or another photo's data; this walk stops within bytes to a
// few KB of where the photo's own data ends, which is how the rebuild finds its pieces' ends.
//
// Baseline and extended sequential Huffman photos with one scan holding every component (what
// cameras and phones write) are walked; progressive, arithmetic-coded and lossless photos, and
// photos with several scans, are Unsupported.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace salvorin::recovery::rebuild {

class JpegWalk {
 public:
  enum class Verdict {
    Going,        // every byte given may belong to the photo; more must follow
    Ended,        // the EOI right after the last MCU was read
    Broken,       // a byte cannot belong to the photo (see StoppedAt, Why)
    Unsupported,  // a coding this walk does not follow
  };
  enum class Fault {
    None,
    Header,          // a segment before the data that cannot be right
    NoSuchCode,      // a Huffman code the table does not hold
    CoefficientPastEnd,  // an AC index past 63
    ValueOutOfRange,     // a DC or AC magnitude, or a DC value, the precision cannot have
    MarkerInData,        // a marker where the data must go on, or a stuffed byte gone wrong
    RestartOutOfOrder,   // a restart marker missing, out of its turn, or after wrong padding
    NoEoiAfterLastMcu,
    EoiBeforeLastMcu,    // the data ends with MCUs missing: the photo's last piece is wrong
    ForeignSector,       // a whole sector of text, or of zeros where the picture is not flat
  };

  JpegWalk();

  // The photo's next bytes, in order from its SOI. Once the verdict is not Going, the walk takes
  // no more.
  Verdict Feed(std::span<const std::uint8_t> bytes);

  Verdict State() const { return verdict_; }
  Fault Why() const { return fault_; }
  // The bytes taken so far.
  std::int64_t Fed() const { return fed_; }
  // Ended: the photo's length. Broken: the offset in the photo of the byte that broke the walk.
  std::int64_t StoppedAt() const { return stoppedAt_; }
  // Whether the headers are read and the coded data has begun.
  bool InData() const { return tables_ != nullptr; }
  std::int64_t McusDone() const { return mcusDone_; }
  std::int64_t McuCount() const { return mcuCount_; }

  // How the first component's DC values change from each block to the one above it: the sum of
  // the steps and their count, from the data's start. A piece joined to the wrong one shows
  // steps several times those within a photo.
  struct DcSteps {
    std::int64_t sum = 0;
    std::int64_t count = 0;
  };
  DcSteps Steps() const { return steps_; }
  // The steps of the latest one to two rows of blocks: the picture where the walk is now, which
  // may be busier or smoother than the photo's mean.
  DcSteps RecentSteps() const {
    return {lastRowSteps_.sum + rowSteps_.sum, lastRowSteps_.count + rowSteps_.count};
  }
  // Blocks of the first component in one row of blocks.
  std::int64_t BlocksPerRow() const;

  struct Tables;  // frozen once the data begins, shared by copies of the walk
  struct Bits;

 private:
  struct Header;
  struct Huffman;

  void Fail(Fault fault, std::int64_t at);
  enum class Outcome { Ok, More, Fail };

  void TakeHeaderBytes(std::span<const std::uint8_t> bytes);
  void TakeHeaderMarker(std::uint8_t code, std::int64_t at);
  // The coded data, a sector of the source at most at a time, each whole sector judged.
  void TakeCodedBytes(std::span<const std::uint8_t> bytes, std::int64_t at);
  void JudgeSector(std::span<const std::uint8_t> bytes, std::int64_t at);
  void EndSegment(std::int64_t end);
  bool StartScan();
  // `bytes` start at `at` in the photo.
  void TakeDataBytes(std::span<const std::uint8_t> bytes, std::int64_t at);
  Outcome DecodeMcu(Bits& bits, std::int64_t base);
  // `flat`: the block has no AC coefficient and the DC value of the one before.
  Outcome DecodeBlock(Bits& bits, std::size_t component, std::int64_t base, int& dc, bool& flat);
  Outcome DecodeValue(Bits& bits, const Huffman& table, std::int64_t base, int& value);
  Outcome TakeMarker(Bits& bits, std::int64_t base);
  Outcome Short(Bits& bits, std::int64_t base);
  Outcome Broke(Fault fault, std::int64_t at);
  void RecordDc(std::int64_t column, int dc);

  Verdict verdict_ = Verdict::Going;
  Fault fault_ = Fault::None;
  std::int64_t fed_ = 0;
  std::int64_t stoppedAt_ = -1;
  // Before the data: the headers as they come.
  std::shared_ptr<Header> header_;
  // In the data.
  std::shared_ptr<const Tables> tables_;
  std::vector<std::uint8_t> carry_;  // the bytes of an MCU not wholly given yet
  std::int64_t carryAt_ = 0;         // where they start in the photo
  std::array<int, 4> predictions_{};  // the DC predictor of each component
  std::int64_t mcusDone_ = 0;
  std::int64_t mcuCount_ = 0;
  int nextRestart_ = 0;
  // Between an MCU and the restart marker or EOI after it, which may come in a later Feed.
  bool awaitingMarker_ = false;
  // The bits read from bytes before the carry that the next MCU begins with.
  std::uint64_t acc_ = 0;
  int count_ = 0;
  std::vector<int> dcAbove_;  // the first component's last DC of each block column
  DcSteps steps_;
  DcSteps rowSteps_;      // since the latest row's worth of steps
  DcSteps lastRowSteps_;  // the row's worth before them
  // MCUs in a row, up to the last one decoded, with no AC coefficient and no change of DC.
  std::int64_t flatMcus_ = 0;
  // The sector of the source the coded data is in (the photo starts on a sector): whether all its
  // bytes so far are text or zeros, and whether the picture was flat where it began.
  bool sectorInData_ = false;
  bool sectorText_ = false;
  bool sectorZeros_ = false;
  bool flatBeforeSector_ = false;
};

}  // namespace salvorin::recovery::rebuild
