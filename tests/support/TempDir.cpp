/*
 * Makes a randomly named folder under the system's temporary path and removes it on destruction,
 * and reads and writes whole files, throwing when one cannot be opened.
 */
#include "TempDir.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace salvorin::testing {

TempDir::TempDir() {
  std::random_device seed;
  const auto base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = base / ("salvorin-test-" + std::to_string(seed()));
    // create_directory returns false when the folder already exists, so a taken name leads to
    // another number and two tests do not share a folder.
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder under " + base.string());
}

// Errors go into `ignored`, since an exception leaving a destructor ends the program. Each entry
// gets its rights before the iterator steps into it, so a closed folder can be entered too.
TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have left read-only files behind; give the owner rights back before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadAll(const std::filesystem::path& file) {
  // Binary mode keeps Windows from changing line ends, so the bytes match what WriteAll was given.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace salvorin::testing
