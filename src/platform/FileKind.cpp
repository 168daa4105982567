#include "platform/FileKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;

namespace fileutil {
namespace {

// The kernel gives up after 40 links (ELOOP); so do we.
constexpr int kMaxLinks = 40;

bool isDotName(const fs::path& name) { return name.empty() || name == "." || name == ".."; }

unsigned littleEndian16(std::string_view s, std::size_t at) {
  return static_cast<unsigned char>(s[at]) | (static_cast<unsigned char>(s[at + 1]) << 8);
}

}  // namespace

ResolvedPath resolveLinks(const fs::path& p) {
  ResolvedPath r;
  fs::path current = fs::absolute(p, r.error);
  if (r.error) return r;
  for (int links = 0; links <= kMaxLinks; ++links) {
    const fs::path name = current.filename();
    if (isDotName(name)) {
      r.path = fs::weakly_canonical(current, r.error);
      return r;
    }
    // The folder part as the kernel sees it: its links and ".." resolved in order, which a
    // lexical clean-up of "link/.." would get wrong.
    const fs::path folder = fs::weakly_canonical(current.parent_path(), r.error);
    if (r.error) {
      r.path = current;
      return r;
    }
    current = folder / name;
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) {
      r.path = current;
      return r;
    }
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) {
      r.error = ec;
      r.path = current;
      return r;
    }
    r.viaLink = true;
    current = target.is_absolute() ? target : folder / target;
  }
  r.loop = true;
  r.path = current;
  return r;
}

bool looksLikeDatabaseHeader(std::string_view head) {
  // Header page: page type 1 (pag_header) first, then the page size and the on-disk structure
  // version (with Firebird's flag bit 0x8000) at offsets 16 and 18.
  if (head.size() < 20 || head[0] != 1) return false;
  const unsigned pageSize = littleEndian16(head, 16);
  const unsigned ods = littleEndian16(head, 18) & 0x7fffu;
  const bool sizeOk = pageSize == 1024 || pageSize == 2048 || pageSize == 4096 ||
                      pageSize == 8192 || pageSize == 16384 || pageSize == 32768;
  return sizeOk && ods >= 8 && ods <= 32;
}

bool looksLikeXmlDocument(std::string_view head) {
  if (head.substr(0, 3) == "\xEF\xBB\xBF") head.remove_prefix(3);
  if (head.size() < 6 || head.substr(0, 5) != "<?xml") return false;
  const char after = head[5];
  if (after != ' ' && after != '\t' && after != '\r' && after != '\n') return false;
  // A text document has no NUL bytes; a binary file that happens to start so is no XML.
  return head.find('\0') == std::string_view::npos;
}

bool isSpecialKind(FileKind kind) {
  switch (kind) {
    case FileKind::Directory:
    case FileKind::Fifo:
    case FileKind::Socket:
    case FileKind::Device:
    case FileKind::OtherSpecial:
      return true;
    case FileKind::Missing:
    case FileKind::EmptyFile:
    case FileKind::XmlFile:
    case FileKind::DatabaseFile:
    case FileKind::OtherFile:
    case FileKind::Unreadable:
      break;
  }
  return false;
}

FileKind fileKindOf(const fs::path& p, QString* reason) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) {
    // ENOTDIR: a part of the folder is a file, so nothing can be there.
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::Missing;
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
    return FileKind::Unreadable;
  }
  if (S_ISDIR(st.st_mode)) return FileKind::Directory;
  if (S_ISFIFO(st.st_mode)) return FileKind::Fifo;
  if (S_ISSOCK(st.st_mode)) return FileKind::Socket;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return FileKind::Device;
  if (!S_ISREG(st.st_mode)) return FileKind::OtherSpecial;
  if (st.st_size == 0) return FileKind::EmptyFile;
  // O_NONBLOCK: should the file be swapped for a FIFO meanwhile, the open must not wait for
  // a writer; fstat then tells.
  const int fd = ::open(p.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
    return FileKind::Unreadable;
  }
  std::array<char, 4096> buf{};
  std::size_t got = 0;
  bool failed = false;
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    failed = true;
    if (reason) *reason = QStringLiteral("通常のファイルではありません");
  }
  while (!failed && got < buf.size()) {
    const ssize_t n = ::read(fd, buf.data() + got, buf.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failed = true;
      if (reason) *reason = QString::fromLocal8Bit(std::strerror(errno));
    }
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return FileKind::Unreadable;
  const std::string_view head(buf.data(), got);
  if (head.empty()) return FileKind::EmptyFile;
  if (looksLikeDatabaseHeader(head)) return FileKind::DatabaseFile;
  if (looksLikeXmlDocument(head)) return FileKind::XmlFile;
  return FileKind::OtherFile;
}

}  // namespace fileutil
