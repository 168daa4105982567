#pragma once
// Windows-compatible ini files on CP932 bytes, for the files shared with the product family
// (AppInfo.ini, the product settings file, Kaldeo.ini, data information files).
//
// The file is kept as its raw lines; a write changes only the line of the key written (or
// adds one), so comments, key-only lines, unknown sections and lines we cannot decode stay
// exactly as they were. Lines are written back with CRLF.
//
// Reading follows GetPrivateProfileString: the first section of a name and the first key of
// a name in it win; names are compared after decoding with CP932, folding ASCII letters only
// (so the trail byte of a double-byte character is never taken for a letter); spaces and
// tabs around names and values are dropped, and one pair of matching quotes (" or ') around
// a value is removed. A line whose first non-blank character is ';' is a comment, a line
// without '=' is kept but holds no value.
//
// A UTF-8 byte order mark at the start of a line is ignored (and kept).
// Malformed input never fails the load: lines before the first section belong to no section
// and are kept; a name with bytes that are not CP932 is compared byte for byte (ASCII letters
// folded outside double-byte characters) and can be reached through the raw functions; a
// value that is not CP932 makes the QString readers throw IniError naming file, section and
// key, while readRaw returns its bytes.
//
// Each write saves the file at once (like TIniFile) unless autoSave is switched off. With
// autoSave on, every read and write first picks up changes another program or another
// IniFile object made to the file since, so no write undoes someone else's. Saving
// is atomic (a temporary file in the same folder, then a rename); a failed save throws
// IniError, leaves the old file untouched and undoes the change in memory.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

class IniError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class IniFile {
 public:
  // An empty file in memory, never saved (for parsing bytes).
  IniFile() = default;
  // Loads path; a missing file reads as empty. A file that exists but cannot be read reads as
  // empty too and every write to it throws, so that it is never overwritten by a partial copy.
  explicit IniFile(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }
  bool loadFailed() const { return !loadError_.isEmpty(); }
  const QString& loadError() const { return loadError_; }
  void reload();
  // Replaces the content with these bytes (no save).
  void loadBytes(std::string_view bytes);
  // The content as it would be saved: every line followed by CRLF.
  std::string toBytes() const;

  bool sectionExists(const QString& section) const;
  bool valueExists(const QString& section, const QString& key) const;
  QString readString(const QString& section, const QString& key, const QString& def = {}) const;
  // Decimal with optional sign, or hexadecimal with "$" or "0x"; def on anything else or on
  // a value outside the 32-bit range.
  int readInteger(const QString& section, const QString& key, int def) const;
  bool readBool(const QString& section, const QString& key, bool def) const;
  // The value's bytes (trimmed, quotes removed), or nullopt when the key is missing.
  std::optional<std::string> readRaw(const QString& section, const QString& key) const;
  // Key names of the section's "key=value" lines, first occurrence of each, in file order.
  QStringList readSection(const QString& section) const;
  // "key=value" for each key of readSection, with the value as read.
  QStringList readSectionValues(const QString& section) const;
  // Section names, first occurrence of each, in file order.
  QStringList readSections() const;

  // Throw IniError for a name or value that cannot be stored (line breaks, '=' or a leading
  // '[' or ';' in a key, ']' in a section name, text without a CP932 form), before any change.
  void writeString(const QString& section, const QString& key, const QString& value);
  void writeInteger(const QString& section, const QString& key, int value);
  void writeBool(const QString& section, const QString& key, bool value);
  void writeRaw(const QString& section, const QString& key, std::string_view value);
  // Removes the key's lines from the section (no error when absent).
  void deleteKey(const QString& section, const QString& key);
  // Removes every section of that name with all its lines (no error when absent).
  void eraseSection(const QString& section);

  bool autoSave() const { return autoSave_; }
  // Switching autoSave off first picks up changes made on disk, so a batch of writes starts
  // from the current file.
  void setAutoSave(bool on) {
    if (!on) refresh();
    autoSave_ = on;
  }
  // Writes the file atomically; throws IniError on failure. A no-op without a path, and when
  // the file, unchanged on disk since it was read or written, already holds these lines.
  void save();

 private:
  struct Range {
    std::size_t header = 0;  // index of the section line
    std::size_t end = 0;     // one past the section's last line
  };
  std::optional<Range> findSection(const std::string& sectionKey) const;
  std::optional<std::size_t> findKey(const Range& r, const std::string& keyKey) const;
  void commit(std::vector<std::string> previous);
  void checkWritable() const;
  QString describe(const QString& section, const QString& key) const;

  // Identity of the file as last read or written, to notice changes made by others.
  struct Stamp {
    bool exists = false;
    unsigned long long dev = 0, ino = 0, size = 0;
    long long mtimeSec = 0, mtimeNsec = 0;
    bool operator==(const Stamp&) const = default;
  };
  Stamp currentStamp() const;
  void load() const;
  void refresh() const;

  std::filesystem::path path_;
  // Reads pick up changes made on disk since the last read (as TIniFile reads the file each
  // time), so the content is refreshed from const readers.
  mutable std::vector<std::string> lines_;
  // The lines as the file held them at stamp_ (when it exists): a save that would write the
  // same lines again is left out.
  mutable std::vector<std::string> diskLines_;
  mutable QString loadError_;
  mutable Stamp stamp_;
  bool autoSave_ = true;
};
