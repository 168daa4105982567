#pragma once
// The properties the fuzzers check on arbitrary input. Shared with the regular tests, which
// replay every input that once broke one of them (tests/fuzz/corpus/).
// Each check returns an empty string when all properties hold, else what went wrong.
#include <QString>
#include <QStringList>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Cp932.h"
#include "platform/IniFile.h"
#include "platform/RegistryFile.h"

namespace fuzzcheck {

// Decoding never crashes; what decodes encodes again, and the encoded form decodes to the
// same text (the doubly coded characters may change bytes, never text).
inline std::string cp932(std::string_view bytes) {
  // The same bytes as UTF-16 text (lone surrogates included): encoding either succeeds
  // exactly or throws naming a position inside the text.
  QString utf16;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    utf16 += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                         (static_cast<unsigned char>(bytes[i + 1]) << 8)));
  }
  try {
    if (cp932::decode(cp932::encode(utf16)) != utf16) return "encoded text decodes differently";
  } catch (const Cp932Error& e) {
    if (e.offset() >= static_cast<std::size_t>(utf16.size()))
      return "encode error offset outside the text";
    if (cp932::canEncode(utf16)) return "canEncode disagrees with encode";
  }
  const auto text = cp932::tryDecode(bytes);
  if (!text) {
    try {
      cp932::decode(bytes);
      return "tryDecode failed but decode did not throw";
    } catch (const Cp932Error& e) {
      if (e.offset() > bytes.size()) return "error offset beyond the input";
    }
    return {};
  }
  const auto again = cp932::tryEncode(*text);
  if (!again) return "decoded text does not encode";
  if (cp932::decode(*again) != *text) return "re-encoded text decodes differently";
  return {};
}

// Loading never crashes; saving and reloading is stable; every reader either answers or
// throws IniError; a value written reads back, and nothing else changes.
inline std::string iniFile(std::string_view bytes) {
  IniFile ini;
  ini.loadBytes(bytes);
  const std::string saved = ini.toBytes();
  IniFile reloaded;
  reloaded.loadBytes(saved);
  if (reloaded.toBytes() != saved) return "save/load is not stable";

  QStringList sections;
  try {
    sections = ini.readSections();
  } catch (const IniError&) {
  }
  for (const QString& s : sections) {
    try {
      for (const QString& k : ini.readSection(s)) {
        const auto raw = ini.readRaw(s, k);
        if (!raw) return "listed key has no value";
        ini.readInteger(s, k, 0);
        try {
          ini.readString(s, k);
        } catch (const IniError&) {
        }
      }
      ini.readSectionValues(s);
    } catch (const IniError&) {
    }
  }

  const std::string before = ini.toBytes();
  try {
    ini.writeString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"),
                    QStringLiteral("値 1"));
  } catch (const IniError& e) {
    return std::string("write failed: ") + e.what();
  }
  if (ini.readString(QStringLiteral("fuzzsection"), QStringLiteral("fuzzkey")) !=
      QStringLiteral("値 1")) {
    return "written value does not read back";
  }
  IniFile after;
  after.loadBytes(ini.toBytes());
  if (after.readString(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey")) !=
      QStringLiteral("値 1")) {
    return "written value does not read back after a reload";
  }
  // Only the key's own line changed, or lines were added; every other line is kept.
  const auto split = [](const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      const std::size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  };
  const std::vector<std::string> old = split(before);
  const std::vector<std::string> now = split(ini.toBytes());
  if (now.size() == old.size()) {
    int changed = 0;
    for (std::size_t i = 0; i < old.size(); ++i) changed += old[i] != now[i];
    if (changed != 1) return "a rewrite changed other lines";
  } else {
    if (now.size() < old.size() || now.size() > old.size() + 3) return "unexpected line count";
    std::size_t j = 0;
    for (const auto& line : old) {
      while (j < now.size() && now[j] != line) ++j;
      if (j == now.size()) return "a line was lost";
      ++j;
    }
  }
  ini.deleteKey(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey"));
  if (ini.valueExists(QStringLiteral("FuzzSection"), QStringLiteral("FuzzKey")))
    return "deleted key still there";
  ini.eraseSection(QStringLiteral("FuzzSection"));
  if (ini.sectionExists(QStringLiteral("FuzzSection"))) return "erased section still there";
  return {};
}

// Parsing never crashes, and every listed key and value can be read.
inline std::string registryFile(std::string_view bytes) {
  const RegistryFile reg = RegistryFile::fromBytes(bytes);
  if (!reg.loaded()) {
    if (!reg.subKeys(QString()).isEmpty()) return "unloaded file lists keys";
    return {};
  }
  QStringList pending{QString()};
  int visited = 0;
  while (!pending.isEmpty() && visited < 10000) {
    const QString key = pending.takeFirst();
    ++visited;
    if (!key.isEmpty() && !reg.keyExists(QLatin1Char('\\') + key))
      return "listed key does not exist";
    const QString path = QLatin1Char('\\') + key;
    for (const QString& name : reg.valueNames(path)) {
      if (!reg.value(path, name)) return "listed value cannot be read";
    }
    for (const QString& sub : reg.subKeys(path)) {
      if (sub.isEmpty() || sub.contains(QLatin1Char('\\'))) return "bad subkey name";
      pending << (key.isEmpty() ? sub : key + QLatin1Char('\\') + sub);
    }
  }
  return {};
}

}  // namespace fuzzcheck
