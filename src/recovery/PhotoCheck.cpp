/*
 * Hashes rescued files and decodes the JPEG ones to class them, spread over a pool of worker
 * threads. Add reserves a slot in results_ and queues its index; a worker in Work takes the index,
 * runs CheckFile without the lock and stores the outcome in that slot, so results keep the order
 * of adding whichever worker ends first. Finish waits until done_ has caught up with the slots.
 * mutex_ guards the queue, the slots, the count and the stop flag, and changed_ wakes workers and
 * Finish alike.
 */
#include "recovery/PhotoCheck.h"

#include <openssl/evp.h>
#include <turbojpeg.h>

#include <algorithm>
#include <fstream>
#include <memory>

#include "files/lZKRFiles.h"

namespace salvorin::recovery {
namespace {

struct DecompressorCloser {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using Decompressor = std::unique_ptr<void, DecompressorCloser>;

struct DigestCloser {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::string ReadWhole(const std::string& name, bool& ok) {
  std::string bytes;
  ok = files::ZKRFiles::FLoadFileToStrA(bytes, name);
  return bytes;
}

// Finalises the context, so nothing more can be hashed with it afterwards. Each byte gives two
// digits, high half first: 0xAF becomes "af". A failed finalisation gives an empty string, which
// callers pass on as "no digest".
std::string HexDigest(EVP_MD_CTX& context) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(&context, digest, &length) != 1) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

std::span<const std::uint8_t> BytesOf(const std::string& text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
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

// The header decides between NotAPicture and the rest; only then is the picture decoded. TurboJPEG
// reports failure for warnings as well as for fatal errors, so a file cut short after a readable
// header comes out as Damaged.
PhotoClass CheckPhoto(std::span<const std::uint8_t> bytes) {
  const Decompressor decompressor(tjInitDecompress());
  if (!decompressor || bytes.empty()) return PhotoClass::NotAPicture;
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  if (tjDecompressHeader3(decompressor.get(), bytes.data(), bytes.size(), &width, &height,
                          &subsampling, &colourspace) != 0 ||
      width <= 0 || height <= 0)
    return PhotoClass::NotAPicture;
  const tjscalingfactor eighth{1, 8};
  const int scaledWidth = TJSCALED(width, eighth);
  const int scaledHeight = TJSCALED(height, eighth);
  // TJSCALED rounds up, so 4000 x 3001 needs 500 x 376 pixels of 3 bytes, 564000 in all. The pitch
  // of 0 passed below means rows without padding, which this size relies on.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(scaledWidth) * scaledHeight * 3);
  if (tjDecompress2(decompressor.get(), bytes.data(), bytes.size(), pixels.data(), scaledWidth, 0,
                    scaledHeight, TJPF_RGB, 0) == 0)
    return PhotoClass::Whole;
  return PhotoClass::Damaged;
}

std::string Sha256(std::span<const std::uint8_t> bytes) {
  std::unique_ptr<EVP_MD_CTX, DigestCloser> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1 ||
      EVP_DigestUpdate(context.get(), bytes.data(), bytes.size()) != 1)
    return {};
  return HexDigest(*context);
}

// Clips are hashed a block at a time; only photos are read whole, to be decoded.
std::string Sha256OfFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::unique_ptr<EVP_MD_CTX, DigestCloser> context(EVP_MD_CTX_new());
  if (!in || !context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return {};
  std::vector<char> block(1 << 20);
  // The last, short block makes read() fail yet still leaves its bytes in the buffer, so gcount()
  // must be tested too. A file of 2.5 MiB gives two full blocks, then half a block, then a count
  // of 0 that ends the loop.
  while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(in.gcount())) != 1)
      return {};
  }
  // Reaching the end of the file is normal here, but after a read error the digest would cover
  // only part of the file, so none is given.
  if (in.bad()) return {};
  return HexDigest(*context);
}

CheckedFile CheckFile(const RescuedFile& file) {
  CheckedFile checked{file, std::nullopt, {}};
  if (file.kind != "jpeg") {
    checked.sha256 = Sha256OfFile(file.name);
    return checked;
  }
  bool ok = false;
  const std::string bytes = ReadWhole(file.name, ok);
  // An unreadable photo keeps no class and no digest, so PhotoSummary leaves it out of its counts.
  if (!ok) return checked;
  checked.sha256 = Sha256(BytesOf(bytes));
  checked.photoClass = CheckPhoto(BytesOf(bytes));
  return checked;
}

PhotoChecker::PhotoChecker() {
  const unsigned count = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < count; ++i) workers_.emplace_back([this] { Work(); });
}

// Files still queued are checked before the threads end, since Work returns only on an empty
// queue; destruction can therefore take as long as the remaining checks.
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
    // Taken before the push below, the size is the index the new slot will have.
    waiting_.push_back(results_.size());
    results_.push_back({file, std::nullopt, {}});
  }
  changed_.notify_all();
}

std::vector<CheckedFile> PhotoChecker::Finish() {
  std::unique_lock lock(mutex_);
  // The size is read afresh at each wake-up, so files added during the wait are waited for too.
  // With nothing added it returns at once.
  changed_.wait(lock, [this] { return done_ == results_.size(); });
  return results_;
}

void PhotoChecker::Work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (waiting_.empty()) return;
    const std::size_t index = waiting_.front();
    waiting_.pop_front();
    // A copy, because Add may grow results_ and move its elements while the lock is released. The
    // index stays valid, as slots are never removed.
    const RescuedFile file = results_[index].file;
    lock.unlock();
    CheckedFile checked = CheckFile(file);
    lock.lock();
    results_[index] = std::move(checked);
    ++done_;
    // Finish and idle workers wait on the same condition, so waking just one thread could miss
    // Finish.
    changed_.notify_all();
  }
}

std::string PhotoSummary(const std::vector<CheckedFile>& files) {
  int whole = 0, damaged = 0, notPictures = 0;
  std::string damagedNames, notPictureNames;
  const auto add = [](std::string& names, const std::string& name) {
    names += (names.empty() ? "" : ", ") + name;
  };
  for (const CheckedFile& checked : files) {
    if (!checked.photoClass) continue;
    switch (*checked.photoClass) {
      case PhotoClass::Whole: ++whole; break;
      case PhotoClass::Damaged: ++damaged; add(damagedNames, checked.file.name); break;
      case PhotoClass::NotAPicture: ++notPictures; add(notPictureNames, checked.file.name); break;
    }
  }
  std::string summary = "Photos: " + std::to_string(whole) + " whole, " + std::to_string(damaged) +
                        " damaged, " + std::to_string(notPictures) + " not pictures";
  if (!damagedNames.empty()) summary += "\nDamaged: " + damagedNames;
  if (!notPictureNames.empty()) summary += "\nNot pictures: " + notPictureNames;
  return summary;
}

}  // namespace salvorin::recovery
