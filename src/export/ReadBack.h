#pragma once
// Read-back verification of a saved intermediate file.
//
// Before the temporary file is renamed into place it is read back and compared with what was
// meant to be written: the client name, and for every account and sub-account its running
// number, code, name and balance text, and their count. The file is decoded with the
// project's own CP932 codec and parsed with Qt's XML reader, not with libxml2 and its iconv
// handler that wrote it, so that a fault in one is caught by the other. The builder's
// escaping is undone once after the XML decoding, and the comparison is made on Unicode
// text, so that a character code page 932 codes twice compares equal in either form.
#include <QByteArray>
#include <QString>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

struct TWrittenSubAccount {
  QString code, name, zandaka;  // as handed to the document (name trimmed, balance text)
};

struct TWrittenAccount {
  QString code, name, zandaka;
  std::vector<TWrittenSubAccount> subs;
};

// What the DATA and BASIC writers handed to the document.
struct TWrittenContent {
  QString clientName;
  std::vector<TWrittenAccount> accounts;
};

// Empty when fileBytes carry exactly the expected content; otherwise the first difference,
// in Japanese, naming the account and what differed.
QString CompareWrittenFile(const QByteArray& fileBytes, const TWrittenContent& expected);

// The client name (BASIC/KOMONSAKINAME) of an intermediate file already on disk, read from
// its head only; nullopt when the file is missing, unreadable or not one of ours. Page 4 asks
// with it before one company's file is replaced by another's.
std::optional<QString> ReadClientName(const std::filesystem::path& file);

// Undoes the builder's escaping of one text read from the file; nullopt when the text is not
// one the builder made (a bare & < > " ' or an unknown entity).
std::optional<QString> UnescapeOnce(const QString& text);

// Test seam: called with the temporary file after it was written and before it is read
// back, so that a test can alter its bytes. Empty in the programs.
void SetReadBackTamperHook(std::function<void(const std::filesystem::path& written)> hook);
const std::function<void(const std::filesystem::path&)>& ReadBackTamperHook();
