#include "recovery/rebuild/CutPhoto.h"

#include <utility>

namespace salvorin::recovery::rebuild {
namespace {

bool ReadFrom(SectorSource& source, std::int64_t offset, std::span<std::uint8_t> into) {
  if (!source.Seek(offset)) return false;
  return source.Read(into).bytes == static_cast<std::int64_t>(into.size());
}

std::optional<std::vector<std::uint8_t>> Assemble(SectorSource& source,
                                                  const std::vector<SourceRun>& pieces) {
  std::vector<std::uint8_t> bytes;
  for (const SourceRun& piece : pieces) {
    const std::size_t at = bytes.size();
    bytes.resize(at + static_cast<std::size_t>(piece.size));
    if (!ReadFrom(source, piece.offset, std::span(bytes).subspan(at))) return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::vector<std::int64_t> JoinsOf(const std::vector<SourceRun>& pieces) {
  std::vector<std::int64_t> joins;
  std::int64_t at = 0;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) joins.push_back(at += pieces[i].size);
  return joins;
}

std::optional<RebuiltPhoto> RebuildCutPhoto(std::int64_t start, const SourceLayout& layout,
                                            SectorSource& source, const DecodesWhole& decodes,
                                            const JudgeJoin& judge) {
  const ReadAt read = [&source](std::int64_t offset, std::span<std::uint8_t> into) {
    return ReadFrom(source, offset, into);
  };
  Rebuilt rebuilt = RebuildPhoto(start, layout, read, judge);
  if (rebuilt.outcome != Rebuilt::Outcome::Rebuilt) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> bytes = Assemble(source, rebuilt.pieces);
  if (!bytes || !decodes(*bytes, JoinsOf(rebuilt.pieces))) return std::nullopt;
  return RebuiltPhoto{std::move(*bytes), std::move(rebuilt.pieces)};
}

}  // namespace salvorin::recovery::rebuild
