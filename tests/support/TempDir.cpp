/*
 * Makes a uniquely named folder on construction and removes it with its contents on destruction,
 * unless the environment says to keep it.
 */
#include "TempDir.h"

#include <cerrno>
#include <cstdlib>
#include <random>
#include <system_error>

#include <stdlib.h>

TempDir::TempDir(const std::string& hint, Reach reach) {
  if (reach == Reach::everyone) {
    std::string templ =
        (std::filesystem::temp_directory_path() / ("kaldeo-" + hint + "-XXXXXX")).string();
    if (!::mkdtemp(templ.data())) throw std::system_error(errno, std::generic_category(), templ);
    path_ = templ;
    // mkdtemp creates the folder with mode 0700, which shuts other users out.
    std::filesystem::permissions(path_, std::filesystem::perms(0755));
    return;
  }
  const char* base = std::getenv("KALDEO_TEST_TMP");
  std::filesystem::path root =
      base && *base ? base : std::filesystem::temp_directory_path() / "kaldeo-tests";
  std::filesystem::create_directories(root);
  std::random_device rd;
  for (;;) {
    path_ = root / (hint + "-" + std::to_string(rd()));
    std::error_code ec;
    // An existing name gives false, so a leftover folder is not reused and another number is
    // drawn.
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  // Set to anything, even empty, it keeps the folder.
  if (std::getenv("KALDEO_KEEP_TEST_TMP")) return;
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}
