// Files that begin with the user's own signature at byte 0.
#pragma once

#include <string>

#include "recovery/kinds/Signatures.h"
#include "recovery/kinds/Kind.h"

namespace salvorin::recovery::kinds {

class CustomKind final : public Kind {
 public:
  CustomKind(Signature signature, std::string extension)
      : signature_(std::move(signature)), extension_(std::move(extension)) {}

  std::string_view Name() const override { return "custom"; }
  std::string_view Description() const override { return "files with the custom signature"; }
  // The user's extension, which may be empty: the scan names the files with it.
  std::string_view Extensions() const override { return extension_; }
  FileClass Class() const override { return FileClass::Other; }
  Decoder DecodedBy() const override { return Decoder::None; }
  OwnDate DatedBy() const override { return OwnDate::None; }
  Rebuild RebuiltBy() const override { return Rebuild::None; }
  std::vector<ByteProbe> Probes() const override;
  // Its name when the sector begins with the signature: the extension may be empty.
  std::string_view Identify(const std::uint8_t* sector,
                            std::span<const std::uint8_t> following) const override;
  // Its structure is not known: it runs to the next hit or its budget.
  std::unique_ptr<FileEndFinder> MakeEndFinder(std::int64_t) const override { return nullptr; }

 private:
  // Empty or longer than a sector: it matches no sector.
  bool Matches() const;

  Signature signature_;
  std::string extension_;
};

}  // namespace salvorin::recovery::kinds
