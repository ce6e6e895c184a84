// A fresh folder for one test, removed with everything in it at the end of the test.
#pragma once

#include <filesystem>
#include <string>

namespace salvorin::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // `name` may use '/' as Linux does; it is given the system's own separators.
  std::string operator/(const std::string& name) const {
    return (path_ / std::filesystem::path(name).make_preferred()).string();
  }

 private:
  std::filesystem::path path_;
};

// Whole-file helpers for fixtures and expectations.
std::string ReadAll(const std::filesystem::path& file);
void WriteAll(const std::filesystem::path& file, const std::string& bytes);

}  // namespace salvorin::testing
