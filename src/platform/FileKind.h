#pragma once
// What lies at a path before a file is written there: where a chain of symbolic links ends,
// and what kind of thing is found at its end. A file is only ever saved onto a regular file
// (never onto a device, a FIFO, a socket or a folder), and always onto the file a link points
// to, so that the link stays a link and the file the user meant is the one that changes.
#include <QString>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace fileutil {

// The end of a path's chain of symbolic links.
struct ResolvedPath {
  std::filesystem::path path;  // absolute; its folder part canonical
  bool viaLink = false;        // the last name was a symbolic link (at least once)
  bool loop = false;           // too many links: a loop, or a chain longer than the kernel's
  std::error_code error;       // the folder part could not be resolved (missing, not a folder)
  bool ok() const { return !loop && !error; }
};

// Follows the last name of p through symbolic links (a relative link from the link's own
// folder) until it names something that is no link, or nothing; the folder part is made
// canonical (its links and ".." resolved as the kernel does). A path whose last name is
// empty, "." or ".." is made canonical as a whole. Never throws.
ResolvedPath resolveLinks(const std::filesystem::path& p);

enum class FileKind {
  Missing,       // nothing there
  Directory,     // a folder
  Fifo,          // a named pipe
  Socket,        // a local socket
  Device,        // a block or character device node
  OtherSpecial,  // any other kind of file system object that is no regular file
  EmptyFile,     // a regular file of 0 bytes
  XmlFile,       // a regular file that begins with an XML declaration
  DatabaseFile,  // a regular file that begins with a Firebird / InterBase database header
  OtherFile,     // any other regular file
  Unreadable,    // a regular file whose beginning cannot be read
};

// The kind of the thing at p. Links are followed (resolve first to know where they end).
// Only the first few kilobytes of a regular file are read; a special file is never opened.
// reason receives the system's text when the kind cannot be told (Unreadable).
FileKind fileKindOf(const std::filesystem::path& p, QString* reason = nullptr);

// Folder, FIFO, socket, device or another object that is no regular file.
bool isSpecialKind(FileKind kind);

// True when the bytes begin like the header page of a Firebird or InterBase database.
bool looksLikeDatabaseHeader(std::string_view head);
// True when the bytes begin with an XML declaration (after an optional UTF-8 byte order mark).
bool looksLikeXmlDocument(std::string_view head);

}  // namespace fileutil
