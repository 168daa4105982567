/*
 * Loads a registry export in text form into keys_ and answers lookups in it. The bytes go through
 * parse, which settles the encoding, then parseText, which handles one line at a time and leaves
 * the data after '=' to parseData. Keys are stored by their path below the local machine root, and
 * the lookups bring the caller's path into the same form with relativeKey before comparing without
 * regard to case. Failure to open the file or a wrong first line is kept in error_ instead of
 * being thrown, while single lines that cannot be understood are skipped.
 */
#include "platform/RegistryFile.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/Cp932.h"
#include "platform/EnvVars.h"

namespace {

const QString kHklm = QStringLiteral("HKEY_LOCAL_MACHINE");

// One spelling for a key path, used for the file's keys and the callers' alike: components
// trimmed, empty ones (doubled or trailing backslashes) dropped.
QString normaliseKey(const QString& path) {
  QStringList parts;
  for (const QString& part : path.split(QLatin1Char('\\'))) {
    const QString t = part.trimmed();
    if (!t.isEmpty()) parts << t;
  }
  // The root must come back as an empty string that is not null, because parseText uses isNull()
  // to recognise paths outside the local machine.
  return parts.isEmpty() ? QStringLiteral("") : parts.join(QLatin1Char('\\'));
}

// A caller's key path below the local machine root, normalised.
QString relativeKey(QString path) {
  path = path.trimmed();
  const bool relative = path.startsWith(QLatin1Char('\\'));
  while (path.startsWith(QLatin1Char('\\'))) path.remove(0, 1);
  while (path.endsWith(QLatin1Char('\\'))) path.chop(1);
  // "\SOFTWARE\..." is relative to the local machine, as TRegistry takes it; only a path
  // without the leading backslash may name the root.
  if (relative) return normaliseKey(path);
  // Both spellings of the root are accepted: "HKLM\SOFTWARE\X" and "HKEY_LOCAL_MACHINE\SOFTWARE\X"
  // give "SOFTWARE\X". Any other first component is taken as an ordinary key name below the root.
  for (const QString& root : {kHklm, QStringLiteral("HKLM")}) {
    if (path.compare(root, Qt::CaseInsensitive) == 0) return QStringLiteral("");
    if (path.startsWith(root + QLatin1Char('\\'), Qt::CaseInsensitive)) {
      return normaliseKey(path.mid(root.size() + 1));
    }
  }
  return normaliseKey(path);
}

QString fileRelativeKey(const QString& path) {
  // A key in the file must name its root; only the local machine is kept.
  QString p = path.trimmed();
  if (p.compare(kHklm, Qt::CaseInsensitive) == 0) return QStringLiteral("");
  // The backslash is part of the test, so a longer name that merely begins like the root does not
  // pass. The null result tells parseText to ignore the key.
  if (!p.startsWith(kHklm + QLatin1Char('\\'), Qt::CaseInsensitive)) return QString();
  return normaliseKey(p.mid(kHklm.size() + 1));
}

bool sameKey(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

// Reads a quoted string starting at text[pos] == '"'; pos ends after the closing quote.
std::optional<QString> readQuoted(const QString& text, qsizetype& pos) {
  if (pos >= text.size() || text[pos] != QLatin1Char('"')) return std::nullopt;
  QString out;
  for (qsizetype i = pos + 1; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\') && i + 1 < text.size() &&
        (text[i + 1] == QLatin1Char('\\') || text[i + 1] == QLatin1Char('"'))) {
      out += text[++i];
    } else if (c == QLatin1Char('"')) {
      pos = i + 1;
      return out;
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

std::optional<QByteArray> parseHexBytes(QStringView s) {
  QByteArray out;
  for (QStringView part : s.split(QLatin1Char(','))) {
    part = part.trimmed();
    // Empty parts are normal: "01,02," ends in one, and "hex:" with nothing after it means a value
    // of zero bytes.
    if (part.isEmpty()) continue;
    bool ok = false;
    const uint b = part.toUInt(&ok, 16);
    if (!ok || b > 0xFF || part.size() > 2) return std::nullopt;
    out.append(static_cast<char>(b));
  }
  return out;
}

std::optional<RegistryValue> parseData(QStringView data) {
  RegistryValue v;
  // Quoted data is tested first, so "dword:1" within quotes stays text. Anything but spaces after
  // the closing quote makes the data invalid.
  if (data.startsWith(QLatin1Char('"'))) {
    const QString text = data.toString();
    qsizetype pos = 0;
    auto s = readQuoted(text, pos);
    if (!s || !text.mid(pos).trimmed().isEmpty()) return std::nullopt;
    v.text = *s;
    return v;
  }
  if (data.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
    const QStringView digits = data.mid(6).trimmed();
    bool ok = false;
    const qulonglong d = digits.toULongLong(&ok, 16);
    // At most eight hex digits are allowed, so the number fits 32 bits and the cast below loses
    // nothing. "dword:0000000a" gives 10.
    if (!ok || digits.size() > 8) return std::nullopt;
    v.type = RegistryValue::Type::Dword;
    v.dword = static_cast<std::uint32_t>(d);
    return v;
  }
  if (data.startsWith(QLatin1String("hex"), Qt::CaseInsensitive)) {
    const qsizetype colon = data.indexOf(QLatin1Char(':'));
    if (colon < 0) return std::nullopt;
    // The part between "hex" and the colon: empty for "hex:", "(2)" for "hex(2):". Every kind
    // other than (2) becomes Binary, with its bytes as they are.
    const QStringView kind = data.mid(3, colon - 3);
    auto bytes = parseHexBytes(data.mid(colon + 1));
    if (!bytes) return std::nullopt;
    v.bytes = *bytes;
    if (kind.compare(QLatin1String("(2)"), Qt::CaseInsensitive) == 0) {
      // Expandable text is stored as UTF-16LE with its terminating zero.
      v.type = RegistryValue::Type::ExpandString;
      QString t;
      // Joins two bytes, low one first, and stops at the zero: 25 00 41 00 00 00 gives "%A". An
      // odd byte at the end is ignored. Names between percent signs are not expanded here.
      for (qsizetype i = 0; i + 1 < bytes->size(); i += 2) {
        const char16_t u =
            static_cast<char16_t>(static_cast<unsigned char>(bytes->at(i)) |
                                  (static_cast<unsigned char>(bytes->at(i + 1)) << 8));
        if (u == 0) break;
        t += QChar(u);
      }
      v.text = t;
    } else {
      v.type = RegistryValue::Type::Binary;
    }
    return v;
  }
  return std::nullopt;
}

}  // namespace

std::filesystem::path RegistryFile::defaultPath() {
  if (const char* env = envvars::get(envvars::kRegistryFile)) return env;
  return "/etc/kaldeo/registry.reg";
}

RegistryFile::RegistryFile() : RegistryFile(defaultPath()) {}

RegistryFile::RegistryFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error_ = QStringLiteral("レジストリファイル「%1」を開けません。")
                 .arg(QString::fromStdString(file.string()));
    return;
  }
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  parse(bytes);
  // The message from parseText does not know the file, so its name is added here.
  if (!error_.isEmpty())
    error_ += QStringLiteral(" (%1)").arg(QString::fromStdString(file.string()));
}

RegistryFile RegistryFile::fromBytes(std::string_view bytes) {
  RegistryFile r(std::filesystem::path{});
  // The empty path cannot be opened, so the constructor leaves an error behind; it has to be
  // cleared before the real bytes are parsed.
  r.error_.clear();
  r.parse(bytes);
  return r;
}

void RegistryFile::parse(std::string_view bytes) {
  keys_.clear();
  QString text;
  if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
      static_cast<unsigned char>(bytes[1]) == 0xFE) {
    text.reserve(static_cast<qsizetype>(bytes.size() / 2));
    // Starts at 2 to pass over the byte order mark.
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      text += QChar(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                          (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
  } else {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
    if (utf8.hasError()) {
      // Not UTF-8: a REGEDIT4 export in the Japanese code page; lines that are not CP932
      // either are dropped.
      text.clear();
      std::size_t start = 0;
      while (start <= bytes.size()) {
        std::size_t nl = bytes.find('\n', start);
        if (nl == std::string_view::npos) nl = bytes.size();
        // Splitting at LF before decoding is sound because LF cannot be the second byte of a CP932
        // character. Going line by line means one bad line does not cost the others.
        if (auto line = cp932::tryDecode(bytes.substr(start, nl - start))) text += *line;
        text += QLatin1Char('\n');
        start = nl + 1;
      }
    }
  }
  parseText(text);
}

// The pointer refers to an element of keys_, so it must not be kept across a later call that may
// add a key.
RegistryFile::Key* RegistryFile::findOrAddKey(const QString& path) {
  for (auto& k : keys_) {
    if (sameKey(k.name, path)) return &k;
  }
  keys_.push_back(Key{path, {}});
  return &keys_.back();
}

const RegistryFile::Key* RegistryFile::findKey(const QString& path) const {
  for (const auto& k : keys_) {
    if (sameKey(k.name, path)) return &k;
  }
  return nullptr;
}

void RegistryFile::parseText(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  for (QString& l : lines) {
    if (l.endsWith(QLatin1Char('\r'))) l.chop(1);
  }
  qsizetype i = 0;
  while (i < lines.size() && lines[i].trimmed().isEmpty()) ++i;
  // Without one of these two first lines nothing is parsed, and keys_ stays empty as parse() left
  // it.
  if (i >= lines.size() ||
      (lines[i].trimmed() != QLatin1String("Windows Registry Editor Version 5.00") &&
       lines[i].trimmed() != QLatin1String("REGEDIT4"))) {
    error_ = QStringLiteral("レジストリファイルの形式ではありません。");
    return;
  }
  // Index into keys_; -1 outside a local-machine key. (A plain index: g++ -O2 warns on an
  // optional here.)
  qsizetype current = -1;
  for (++i; i < lines.size(); ++i) {
    QString line = lines[i].trimmed();
    // Hex data continues on the next lines after a trailing backslash.
    while (line.endsWith(QLatin1Char('\\')) && !line.endsWith(QLatin1Char('"')) &&
           line.contains(QLatin1String("=hex"), Qt::CaseInsensitive) && i + 1 < lines.size()) {
      line.chop(1);
      line += lines[++i].trimmed();
    }
    if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
    if (line.startsWith(QLatin1Char('['))) {
      // Reset before the line is checked, so values under a malformed, foreign or removed key are
      // dropped instead of landing in the key before it.
      current = -1;
      if (!line.endsWith(QLatin1Char(']'))) continue;
      QString path = line.mid(1, line.size() - 2);
      const bool remove = path.startsWith(QLatin1Char('-'));
      if (remove) path.remove(0, 1);
      const QString rel = fileRelativeKey(path);
      if (rel.isNull()) continue;
      // Removing A also removes A\B, but not AB, because the prefix test includes the backslash.
      // An empty rel is the root itself and clears everything read so far.
      if (remove) {
        std::erase_if(keys_, [&](const Key& k) {
          return sameKey(k.name, rel) ||
                 k.name.startsWith(rel + QLatin1Char('\\'), Qt::CaseInsensitive) || rel.isEmpty();
        });
        continue;
      }
      // A key that appears twice in the file is found again here, so its values are merged into
      // one entry.
      findOrAddKey(rel);
      for (qsizetype k = 0; k < static_cast<qsizetype>(keys_.size()); ++k) {
        if (sameKey(keys_[static_cast<std::size_t>(k)].name, rel)) current = k;
      }
      continue;
    }
    if (current < 0) continue;
    QString name;
    qsizetype pos = 0;
    // '@' stands for the key's default value, which is stored under an empty name.
    if (line.startsWith(QLatin1Char('@'))) {
      pos = 1;
    } else {
      auto n = readQuoted(line, pos);
      if (!n) continue;
      name = *n;
    }
    while (pos < line.size() && line[pos].isSpace()) ++pos;
    if (pos >= line.size() || line[pos] != QLatin1Char('=')) continue;
    const QStringView data = QStringView(line).mid(pos + 1).trimmed();
    auto& values = keys_[static_cast<std::size_t>(current)].values;
    const auto existing = std::find_if(values.begin(), values.end(),
                                       [&](const auto& v) { return sameKey(v.first, name); });
    if (data == QLatin1String("-")) {
      if (existing != values.end()) values.erase(existing);
      continue;
    }
    auto v = parseData(data);
    // Data that cannot be parsed leaves an earlier value of the same name in place.
    if (!v) continue;
    if (existing != values.end()) {
      existing->second = *v;  // a later line for the same value replaces it, as an import does
    } else {
      values.emplace_back(name, *v);
    }
  }
}

bool RegistryFile::keyExists(const QString& key) const {
  const QString rel = relativeKey(key);
  if (rel.isEmpty()) return !keys_.empty();
  for (const auto& k : keys_) {
    // A file may list A\B without ever listing A; the prefix test makes A exist all the same.
    if (sameKey(k.name, rel) || k.name.startsWith(rel + QLatin1Char('\\'), Qt::CaseInsensitive)) {
      return true;
    }
  }
  return false;
}

// Needs an entry for exactly this key, so a parent known only through its subkeys has no values.
// An empty name asks for the default value.
std::optional<RegistryValue> RegistryFile::value(const QString& key, const QString& name) const {
  const Key* k = findKey(relativeKey(key));
  if (!k) return std::nullopt;
  for (const auto& [n, v] : k->values) {
    if (sameKey(n, name)) return v;
  }
  return std::nullopt;
}

std::optional<QString> RegistryFile::readString(const QString& key, const QString& name) const {
  const auto v = value(key, name);
  if (!v ||
      (v->type != RegistryValue::Type::String && v->type != RegistryValue::Type::ExpandString)) {
    return std::nullopt;
  }
  return v->text;
}

// There is no conversion between types: a number stored as text gives nullopt.
std::optional<std::uint32_t> RegistryFile::readDword(const QString& key,
                                                     const QString& name) const {
  const auto v = value(key, name);
  if (!v || v->type != RegistryValue::Type::Dword) return std::nullopt;
  return v->dword;
}

QStringList RegistryFile::subKeys(const QString& key) const {
  const QString rel = relativeKey(key);
  const QString prefix = rel.isEmpty() ? QString() : rel + QLatin1Char('\\');
  QStringList out;
  for (const auto& k : keys_) {
    if (k.name.isEmpty() || !k.name.startsWith(prefix, Qt::CaseInsensitive)) continue;
    // Takes the first component below the prefix. With A\B\C and A\b\D in the file, the subkeys of
    // A are just B, in the spelling met first.
    const QString child = k.name.mid(prefix.size()).section(QLatin1Char('\\'), 0, 0);
    if (child.isEmpty()) continue;
    if (!std::any_of(out.begin(), out.end(), [&](const QString& c) { return sameKey(c, child); })) {
      out << child;
    }
  }
  return out;
}

QStringList RegistryFile::valueNames(const QString& key) const {
  QStringList out;
  if (const Key* k = findKey(relativeKey(key))) {
    // The default value, if the key has one, shows up as an empty name.
    for (const auto& v : k->values) out << v.first;
  }
  return out;
}
