/*
 * Hashes and checks rescued files on a pool of threads. Add appends a placeholder result and
 * queues its index; a worker in Work takes the index, runs CheckFile without the lock and writes
 * the outcome into the same slot, so results keep the order of handing over however long a check
 * takes. One mutex guards the queue, the results, the count of those done and the stop flag, and
 * one condition variable wakes both the workers and Finish.
 */
#include "recovery/checks/PhotoCheck.h"

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "recovery/checks/KindChecks.h"
#include "recovery/kinds/KindTable.h"
#include "recovery/rebuild/CutPhoto.h"

namespace salvorin::recovery {
namespace {

struct DigestCloser {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string HexDigest(EVP_MD_CTX& context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(&context, digest, &length) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: a byte of 60 gives "3c".
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// Hashed a block at a time: a clip may be larger than the memory. The block is no larger than
// the file, as most rescued files are far smaller than a block and each is hashed.
std::string Sha256OfFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, DigestCloser> context(EVP_MD_CTX_new());
  if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::error_code error;
  const auto size = std::filesystem::file_size(name, error);
  constexpr std::uintmax_t kLargestBlock = 1 << 20;
  // At least one byte: a read into an empty block would succeed without reaching the end, and the
  // loop below would not stop.
  std::vector<char> block(error ? kLargestBlock
                                : std::clamp<std::uintmax_t>(size, 1, kLargestBlock));
  // The last, short read fails yet leaves bytes to hash: a file of 2.5 MiB takes two full blocks,
  // then half a block with gcount above 0.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount())) != 1)
      return {};
  }
  // The end of the file sets failbit as well, so badbit alone tells a read error; the digest of a
  // part must not pass for the file's.
  if (in.bad()) return {};
  return HexDigest(*context);
}

}  // namespace

const char* PhotoClassName(PhotoClass photoClass) {
  switch (photoClass) {
    case PhotoClass::Whole: return "whole";
    case PhotoClass::Damaged: return "damaged";
    case PhotoClass::NotAPicture: return "not a picture";
  }
  return "";
}

std::string_view IntegrityName(Integrity integrity, FileClass fileClass) {
  switch (integrity) {
    case Integrity::Whole: return "whole";
    case Integrity::Damaged: return "damaged";
    case Integrity::Unreadable:
      return fileClass == FileClass::Photo ? "not a picture" : "unreadable";
    case Integrity::Unchecked: return "unchecked";
  }
  return "";
}

std::string Sha256(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<EVP_MD_CTX, DigestCloser> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
    return {};
  return HexDigest(*context);
}

CheckedFile CheckFile(const RescuedFile& file) {
  CheckedFile checked{file, std::nullopt, Sha256OfFile(file.name)};
  // An empty digest means the hashing failed, so no decoder is tried and the integrity stays
  // unset.
  if (checked.sha256.empty() || file.fileClass == FileClass::Other) return checked;
  const Kind* kind = FindKind(file.kind);
  const bool rebuiltPhoto = file.pieces.size() > 1 && kind && kind->DecodedBy() == Decoder::Jpeg;
  checked.integrity = rebuiltPhoto ? CheckRebuiltJpegFile(file.name, rebuild::JoinsOf(file.pieces))
                          : CheckAsKind(file.name, file.kind);
  return checked;
}

PhotoChecker::PhotoChecker() {
  // hardware_concurrency may give 0, and without a worker Finish would wait for ever.
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

PhotoChecker::~PhotoChecker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void PhotoChecker::Add(const RescuedFile& file) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(results_.size());
    results_.push_back({file, std::nullopt, {}});
  }
  // Wakes all, as Finish may wait on the same variable and a single wake could go to it instead of
  // a worker.
  changed_.notify_all();
}

std::vector<CheckedFile> PhotoChecker::Finish() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return done_ == results_.size(); });
  return results_;
}

void PhotoChecker::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    // Reached with an empty queue only when stopping, so files still waiting at destruction are
    // checked first.
    if (waiting_.empty()) return;
    const std::size_t index = waiting_.front();
    waiting_.pop_front();
    // A copy, since Add may grow results_ and move its elements while the lock is off.
    const RescuedFile file = results_[index].file;
    lock.unlock();
    CheckedFile checked = CheckFile(file);
    lock.lock();
    results_[index] = std::move(checked);
    ++done_;
    changed_.notify_all();
  }
}

}  // namespace salvorin::recovery
