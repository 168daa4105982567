#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/Cp932.h"
#include "platform/FileUtils.h"
#include "platform/TextUtils.h"

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Position of c outside double-byte characters, or npos.
std::size_t findSingleByte(std::string_view s, char c, std::size_t from = 0) {
  for (std::size_t i = from; i < s.size(); ++i) {
    if (s[i] == c) return i;
    // Steps over the trail byte, which may have the same value as c. In the section line [ゾ] the
    // bytes are 5B 83 5D 5D: the first 5D is half of the character, and only the second closes the
    // name.
    if (cp932::isLeadByte(static_cast<unsigned char>(s[i]))) ++i;
  }
  return std::string_view::npos;
}

enum class LineKind { Blank, Section, Comment, KeyOnly, Value };

// The views point into the line given to parseLine, so a ParsedLine must not outlive that string
// or any change to it.
struct ParsedLine {
  LineKind kind = LineKind::Blank;
  std::string_view name;   // section name or key, trimmed
  std::string_view value;  // trimmed, quotes removed
};

ParsedLine parseLine(std::string_view line) {
  ParsedLine p;
  // A file saved by a UTF-8 editor starts with a byte order mark, which would otherwise hide
  // the first section header.
  if (line.substr(0, 3) == "\xEF\xBB\xBF") line.remove_prefix(3);
  const std::string_view t = trim(line);
  if (t.empty()) return p;
  // A missing ']' is tolerated: "[abc" names the section abc. Text after the closing bracket is
  // ignored.
  if (t.front() == '[') {
    p.kind = LineKind::Section;
    std::string_view rest = t.substr(1);
    const std::size_t close = findSingleByte(rest, ']');
    p.name = trim(close == std::string_view::npos ? rest : rest.substr(0, close));
    return p;
  }
  if (t.front() == ';') {
    p.kind = LineKind::Comment;
    return p;
  }
  // Only the first '=' splits the line: "a = b=c" gives the name a and the value b=c.
  const std::size_t eq = findSingleByte(t, '=');
  if (eq == std::string_view::npos) {
    p.kind = LineKind::KeyOnly;
    p.name = t;
    return p;
  }
  p.kind = LineKind::Value;
  p.name = trim(t.substr(0, eq));
  std::string_view v = trim(t.substr(eq + 1));
  // The size test keeps a lone quote from counting as both ends of a pair. What was inside the
  // quotes is not trimmed again, so outer spaces survive there; writeRaw relies on this.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.substr(1, v.size() - 2);
  }
  p.value = v;
  return p;
}

QString foldAscii(QString s) {
  for (QChar& c : s) {
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + 0x20);
  }
  return s;
}

// The comparison key of a name as stored in the file. Decodable names compare as folded
// Unicode; others byte for byte with ASCII letters folded outside double-byte characters.
// Lines end at LF; a CR before it belongs to the line end. Anything else stays in the line.
void splitLines(std::string_view bytes, std::vector<std::string>& lines) {
  lines.clear();
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t nl = bytes.find('\n', start);
    if (nl == std::string_view::npos) nl = bytes.size();
    std::string_view line = bytes.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    start = nl + 1;
  }
}

// Builds the form of a stored name that is compared with callerNameKey. The first byte, 1 for
// decoded names and 2 for raw ones, keeps the two kinds from being equal even when the bytes after
// it match.
std::string fileNameKey(std::string_view raw) {
  if (auto text = cp932::tryDecode(raw)) {
    return '\x01' + foldAscii(*text).toStdString();
  }
  std::string k(1, '\x02');
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    // Both bytes are copied unchanged, since a trail byte can lie in the range A to Z: folding 83
    // 41 to 83 61 would make it another character. A lead byte at the very end has no partner and
    // takes the other branch.
    if (cp932::isLeadByte(c) && i + 1 < raw.size()) {
      k += raw[i];
      k += raw[++i];
    } else {
      k += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 0x20 : c);
    }
  }
  return k;
}

// Names are trimmed of spaces and tabs only, on both sides of the comparison alike.
QString trimBlanks(const QString& s) {
  qsizetype b = 0;
  qsizetype e = s.size();
  while (b < e && (s[b] == QLatin1Char(' ') || s[b] == QLatin1Char('\t'))) ++b;
  while (e > b && (s[e - 1] == QLatin1Char(' ') || s[e - 1] == QLatin1Char('\t'))) --e;
  return s.mid(b, e - b);
}

// Has to trim and fold just as parseLine and fileNameKey do, or stored names would no longer be
// found. The prefix is that of decodable names, as a QString is already Unicode.
std::string callerNameKey(const QString& name) {
  return '\x01' + foldAscii(trimBlanks(name)).toStdString();
}

QString fileText(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

}  // namespace

IniFile::IniFile(std::filesystem::path path) : path_(std::move(path)) { reload(); }

// A file that cannot be examined gives the default stamp. Two of these are equal, so a file that
// stays missing is not loaded again and again.
IniFile::Stamp IniFile::currentStamp() const {
  Stamp st;
  struct stat sb {};
  if (path_.empty() || ::stat(path_.c_str(), &sb) != 0) return st;
  st.exists = true;
  st.dev = sb.st_dev;
  st.ino = sb.st_ino;
  st.size = static_cast<unsigned long long>(sb.st_size);
  st.mtimeSec = sb.st_mtim.tv_sec;
  st.mtimeNsec = sb.st_mtim.tv_nsec;
  return st;
}

void IniFile::refresh() const {
  if (path_.empty() || !autoSave_) return;  // without autoSave, pending changes stay
  if (currentStamp() != stamp_) load();
}

// Loads without comparing stamps and whatever autoSave_ says, so unsaved changes in lines_ are
// lost.
void IniFile::reload() { load(); }

void IniFile::load() const {
  stamp_ = currentStamp();
  lines_.clear();
  diskLines_.clear();
  loadError_.clear();
  if (path_.empty()) return;
  std::error_code ec;
  const auto status = std::filesystem::status(path_, ec);
  if (ec || status.type() == std::filesystem::file_type::not_found) return;
  if (std::filesystem::is_directory(status)) {
    loadError_ = QStringLiteral("設定ファイル「%1」はフォルダです。").arg(fileText(path_));
    return;
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    loadError_ = QStringLiteral("設定ファイル「%1」を読み込めません。\r%2")
                     .arg(fileText(path_), QString::fromLocal8Bit(std::strerror(errno)));
    return;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    loadError_ = QStringLiteral("設定ファイル「%1」の読み込み中にエラーが発生しました。")
                     .arg(fileText(path_));
    return;
  }
  splitLines(bytes, lines_);
  diskLines_ = lines_;
}

// Leaves stamp_ and loadError_ alone. On an object with a path, these lines stay until a refresh
// finds a different stamp on disk and loads over them.
void IniFile::loadBytes(std::string_view bytes) { splitLines(bytes, lines_); }

// splitLines dropped the line ends, so a file read with bare LFs comes out with CRLF throughout.
std::string IniFile::toBytes() const {
  std::string out;
  for (const auto& l : lines_) {
    out += l;
    out += "\r\n";
  }
  return out;
}

// Refreshes before searching, while findKey does not, so the range still fits lines_ when findKey
// is called right after. For the lines [a], x=1, [b] the range of a has header 0 and end 2.
std::optional<IniFile::Range> IniFile::findSection(const std::string& sectionKey) const {
  refresh();
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const ParsedLine p = parseLine(lines_[i]);
    if (p.kind != LineKind::Section || fileNameKey(p.name) != sectionKey) continue;
    Range r{i, i + 1};
    while (r.end < lines_.size() && parseLine(lines_[r.end]).kind != LineKind::Section) ++r.end;
    return r;
  }
  return std::nullopt;
}

std::optional<std::size_t> IniFile::findKey(const Range& r, const std::string& keyKey) const {
  for (std::size_t i = r.header + 1; i < r.end; ++i) {
    const ParsedLine p = parseLine(lines_[i]);
    if (p.kind == LineKind::Value && fileNameKey(p.name) == keyKey) return i;
  }
  return std::nullopt;
}

bool IniFile::sectionExists(const QString& section) const {
  return findSection(callerNameKey(section)).has_value();
}

bool IniFile::valueExists(const QString& section, const QString& key) const {
  return readRaw(section, key).has_value();
}

std::optional<std::string> IniFile::readRaw(const QString& section, const QString& key) const {
  // An empty name would otherwise match a line such as "=5", whose parsed name is empty too.
  if (trimBlanks(key).isEmpty()) return std::nullopt;
  const auto r = findSection(callerNameKey(section));
  if (!r) return std::nullopt;
  const auto i = findKey(*r, callerNameKey(key));
  if (!i) return std::nullopt;
  // Copied, because the view points into lines_, which a later refresh may replace.
  return std::string(parseLine(lines_[*i]).value);
}

QString IniFile::describe(const QString& section, const QString& key) const {
  return QStringLiteral("設定ファイル「%1」の [%2] %3").arg(fileText(path_), section, key);
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
  const auto raw = readRaw(section, key);
  if (!raw) return def;
  try {
    return cp932::decode(*raw);
  } catch (const Cp932Error& e) {
    throw IniError((describe(section, key) + QStringLiteral(" の値を読めません。\r") +
                    QString::fromStdString(e.what()))
                       .toStdString());
  }
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
  const auto raw = readRaw(section, key);
  if (!raw || raw->empty()) return def;
  return textutil::parseInt32(*raw).value_or(def);
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

QStringList IniFile::readSection(const QString& section) const {
  QStringList out;
  const auto r = findSection(callerNameKey(section));
  if (!r) return out;
  std::vector<std::string> seen;
  for (std::size_t i = r->header + 1; i < r->end; ++i) {
    const ParsedLine p = parseLine(lines_[i]);
    if (p.kind != LineKind::Value || p.name.empty()) continue;
    const std::string k = fileNameKey(p.name);
    // Duplicates are found by key: after Foo=1 a line foo=2 is dropped and Foo is returned, the
    // same line that findKey picks.
    if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
    seen.push_back(k);
    const auto name = cp932::tryDecode(p.name);
    if (!name) {
      throw IniError((describe(section, QString()) + QStringLiteral("に読めないキー名があります。"))
                         .toStdString());
    }
    out << *name;
  }
  return out;
}

QStringList IniFile::readSectionValues(const QString& section) const {
  QStringList out;
  for (const QString& key : readSection(section)) {
    out << key + QLatin1Char('=') + readString(section, key);
  }
  return out;
}

QStringList IniFile::readSections() const {
  // Needed because this method walks lines_ itself instead of going through findSection.
  refresh();
  QStringList out;
  std::vector<std::string> seen;
  for (const auto& line : lines_) {
    const ParsedLine p = parseLine(line);
    if (p.kind != LineKind::Section) continue;
    const std::string k = fileNameKey(p.name);
    if (std::find(seen.begin(), seen.end(), k) != seen.end()) continue;
    seen.push_back(k);
    const auto name = cp932::tryDecode(p.name);
    if (!name) {
      throw IniError(QStringLiteral("設定ファイル「%1」に読めないセクション名があります。")
                         .arg(fileText(path_))
                         .toStdString());
    }
    out << *name;
  }
  return out;
}

// Has to run after refresh, which may set or clear loadError_, and before lines_ is edited. After
// a failed load lines_ does not hold the file's content, and saving it would replace the real
// file.
void IniFile::checkWritable() const {
  if (loadFailed()) {
    throw IniError((loadError_ + QStringLiteral("\r変更は保存されません。")).toStdString());
  }
}

namespace {

std::string encodeName(const QString& text, const QString& what) {
  try {
    return cp932::encode(text);
  } catch (const Cp932Error& e) {
    throw IniError(
        (what + QStringLiteral(" は保存できません。\r") + QString::fromStdString(e.what()))
            .toStdString());
  }
}

// A line break inside a name or value would become a real line end at the next load and could
// start a key or section nobody asked for.
bool hasLineBreak(std::string_view s) {
  return s.find('\r') != std::string_view::npos || s.find('\n') != std::string_view::npos;
}

}  // namespace

void IniFile::writeRaw(const QString& section, const QString& key, std::string_view value) {
  const QString sec = trimBlanks(section);
  const QString k = trimBlanks(key);
  const QString where = describe(sec, k);
  if (sec.isEmpty() || k.isEmpty())
    throw IniError((where + QStringLiteral(": 名前が空です。")).toStdString());
  const std::string secBytes = encodeName(sec, where);
  const std::string keyBytes = encodeName(k, where);
  if (hasLineBreak(secBytes) || findSingleByte(secBytes, ']') != std::string::npos) {
    throw IniError(
        (where + QStringLiteral(": セクション名に使えない文字があります。")).toStdString());
  }
  // A key that starts with '[' or ';' would read back as a section or a comment, and one with '='
  // inside would be cut there. Calling front() relies on the check for empty names above.
  if (hasLineBreak(keyBytes) || findSingleByte(keyBytes, '=') != std::string::npos ||
      keyBytes.front() == '[' || keyBytes.front() == ';') {
    throw IniError((where + QStringLiteral(": キー名に使えない文字があります。")).toStdString());
  }
  if (hasLineBreak(value) || value.find('\0') != std::string_view::npos) {
    throw IniError((where + QStringLiteral(": 値に改行を含めることはできません。")).toStdString());
  }
  refresh();
  checkWritable();

  std::vector<std::string> previous = lines_;
  // A value that trimming or quote removal would change is quoted, so it reads back as written.
  std::string stored(value);
  // For example, the value "a" with its own quotes is stored as ""a"", and parseLine strips only
  // the outer pair.
  if (!stored.empty() &&
      (trim(stored).size() != stored.size() ||
       (stored.size() >= 2 && (stored.front() == '"' || stored.front() == '\'') &&
        stored.back() == stored.front()))) {
    stored = '"' + stored + '"';
  }
  const auto r = findSection(callerNameKey(sec));
  if (!r) {
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back('[' + secBytes + ']');
    lines_.push_back(keyBytes + '=' + stored);
  } else if (const auto i = findKey(*r, callerNameKey(k))) {
    // Keep the key as the file spells it; only the value changes.
    const std::string_view existing = parseLine(lines_[*i]).name;
    // The new string is complete before it is assigned, which matters because existing points into
    // the line being replaced.
    lines_[*i] = std::string(existing) + '=' + stored;
  } else {
    // The key goes above the blank lines that close the section, so they still separate it from
    // the next one. With [a] at 0, x=1 at 1, a blank at 2 and [b] at 3, at moves from 3 to 2.
    std::size_t at = r->end;
    while (at > r->header + 1 && trim(lines_[at - 1]).empty()) --at;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(at), keyBytes + '=' + stored);
  }
  commit(std::move(previous));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  std::string bytes;
  try {
    bytes = cp932::encode(value);
  } catch (const Cp932Error& e) {
    throw IniError((describe(trimBlanks(section), trimBlanks(key)) +
                    QStringLiteral(" の値は保存できません。\r") + QString::fromStdString(e.what()))
                       .toStdString());
  }
  writeRaw(section, key, bytes);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
  writeRaw(section, key, std::to_string(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
  writeRaw(section, key, value ? "1" : "0");
}

void IniFile::deleteKey(const QString& section, const QString& key) {
  refresh();
  const auto r = findSection(callerNameKey(section));
  if (!r || trimBlanks(key).isEmpty()) return;
  checkWritable();
  std::vector<std::string> previous = lines_;
  const std::string keyKey = callerNameKey(key);
  bool changed = false;
  for (std::size_t i = r->end; i-- > r->header + 1;) {
    const ParsedLine p = parseLine(lines_[i]);
    if (p.kind == LineKind::Value && fileNameKey(p.name) == keyKey) {
      lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
      changed = true;
    }
  }
  if (changed) commit(std::move(previous));
}

void IniFile::eraseSection(const QString& section) {
  refresh();
  const std::string key = callerNameKey(section);
  if (!findSection(key)) return;
  checkWritable();
  std::vector<std::string> previous = lines_;
  std::vector<std::string> kept;
  // Starts false, so lines before the first section are kept. Each section line sets it anew,
  // which lets one pass drop several sections of the same name.
  bool inside = false;
  for (auto& line : lines_) {
    const ParsedLine p = parseLine(line);
    if (p.kind == LineKind::Section) inside = fileNameKey(p.name) == key;
    // The move comes last because p.name points into line.
    if (!inside) kept.push_back(std::move(line));
  }
  lines_ = std::move(kept);
  commit(std::move(previous));
}

// Takes the content from before the edit. With autoSave_ off the edit simply stays in memory until
// save() is called.
void IniFile::commit(std::vector<std::string> previous) {
  if (!autoSave_) return;
  try {
    save();
  } catch (...) {
    lines_ = std::move(previous);
    throw;
  }
}

void IniFile::save() {
  if (path_.empty()) return;
  checkWritable();
  // A write that left every line as the file already holds it (the same value again, as most
  // runs store their last choices) leaves the file alone: a settings file shared by the desk's
  // programs is not replaced and synced for nothing. A file changed on disk meanwhile is
  // written as before.
  if (stamp_.exists && lines_ == diskLines_ && currentStamp() == stamp_) return;
  const std::string bytes = toBytes();
  const QString error = fileutil::writeFileAtomically(path_, bytes).reason;
  if (!error.isEmpty()) {
    throw IniError(QStringLiteral("設定ファイル「%1」を保存できませんでした。\r%2")
                       .arg(fileText(path_), error)
                       .toStdString());
  }
  stamp_ = currentStamp();
  diskLines_ = lines_;
}
