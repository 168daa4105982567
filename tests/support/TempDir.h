#pragma once
// A fresh folder for one test, removed again at the end.
#include <filesystem>
#include <string>

class TempDir {
 public:
  // Who must be able to enter the folder. The build tree (the default place) may sit in a
  // folder only its owner can enter, so a folder that an unprivileged child must reach is
  // made in the system's temporary folder instead, open to everyone for reading.
  enum class Reach { owner, everyone };

  explicit TempDir(const std::string& hint = "t", Reach reach = Reach::owner);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};
