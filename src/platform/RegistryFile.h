#pragma once
// The local-machine registry of the original, read from a machine-wide file in the Windows
// registry export format. Both headers are accepted ("Windows Registry Editor Version 5.00"
// and "REGEDIT4"), CRLF or LF, UTF-16LE with BOM, UTF-8 (with or without BOM) or CP932.
// Keys are "[HKEY_LOCAL_MACHINE\SOFTWARE\...]", "[-...]" deletes a key with its subkeys;
// values are "Name"="text" (with \\ and \" escapes), @="default", "Name"=dword:0000001f,
// "Name"=hex(2):... (expandable text), other hex types kept as bytes, "Name"=- deletes.
// A line that cannot be read is skipped; the file never makes the program fail.
//
// Key paths passed in may start with "HKEY_LOCAL_MACHINE\", "HKLM\" or "\" (relative to
// the local machine, as TRegistry takes them); names compare without regard to case.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

struct RegistryValue {
  enum class Type { String, ExpandString, Dword, Binary };
  Type type = Type::String;
  QString text;  // String, ExpandString
  std::uint32_t dword = 0;
  QByteArray bytes;  // Binary (and the raw bytes of every hex value)
};

class RegistryFile {
 public:
  // KALDEO_REGISTRY_FILE, else /etc/kaldeo/registry.reg.
  static std::filesystem::path defaultPath();

  // Reads defaultPath().
  RegistryFile();
  explicit RegistryFile(const std::filesystem::path& file);
  static RegistryFile fromBytes(std::string_view bytes);

  // False when the file is missing, unreadable or has no registry header; every key then
  // reads as absent. error() says why.
  bool loaded() const { return error_.isEmpty(); }
  const QString& error() const { return error_; }

  bool keyExists(const QString& key) const;
  std::optional<RegistryValue> value(const QString& key, const QString& name) const;
  // The text of a String or ExpandString value (an empty name is the default value).
  std::optional<QString> readString(const QString& key, const QString& name) const;
  std::optional<std::uint32_t> readDword(const QString& key, const QString& name) const;
  // Names of the direct subkeys, in the order they first appear in the file.
  QStringList subKeys(const QString& key) const;
  // Names of the key's values, in file order.
  QStringList valueNames(const QString& key) const;

 private:
  struct Key {
    QString name;  // full path as written, without the root
    std::vector<std::pair<QString, RegistryValue>> values;
  };
  void parse(std::string_view bytes);
  void parseText(const QString& text);
  Key* findOrAddKey(const QString& path);
  const Key* findKey(const QString& path) const;

  QString error_;
  std::vector<Key> keys_;  // file order
};
