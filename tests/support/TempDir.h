#pragma once
// A fresh folder under the build tree for one test, removed again at the end.
#include <filesystem>
#include <string>

class TempDir {
 public:
  explicit TempDir(const std::string& hint = "t");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
