#include "TempDir.h"

#include <cstdlib>
#include <random>
#include <system_error>

TempDir::TempDir(const std::string& hint) {
  const char* base = std::getenv("KALDEO_TEST_TMP");
  std::filesystem::path root = base && *base ? base : std::filesystem::temp_directory_path() / "kaldeo-tests";
  std::filesystem::create_directories(root);
  std::random_device rd;
  for (;;) {
    path_ = root / (hint + "-" + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  if (std::getenv("KALDEO_KEEP_TEST_TMP")) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
