/*
 * Cuts an SQL script into single statements and runs them one after another on a database. The
 * splitter scans once, passing over literals and comments, and hands each stretch before a
 * terminator to a local helper, which drops it, takes it as a terminator change or adds it to the
 * result. The whole script is split before the first statement runs. Each statement then gets its
 * own transaction, so those before a failing one stay committed.
 */
#include "firebird/Script.h"

#include "firebird/Api.h"
#include "firebird/Database.h"
#include "firebird/Transaction.h"

namespace fb {

namespace {

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return r;
}

std::string trim(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Words of a statement with blanks collapsed, upper-cased (for recognising SET TERM / COMMIT).
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> w;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n')) ++i;
    std::size_t j = i;
    while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n')) ++j;
    // Trailing blanks leave j equal to i, so no empty word is added.
    if (j > i) w.push_back(upperAscii(s.substr(i, j - i)));
    i = j;
  }
  return w;
}

// Where the first token after blanks and comments starts (s.size() when there is none).
std::size_t firstToken(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '-' && i + 1 < s.size() && s[i + 1] == '-') {
      const std::size_t e = s.find('\n', i);
      i = e == std::string_view::npos ? s.size() : e + 1;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const std::size_t e = s.find("*/", i + 2);
      i = e == std::string_view::npos ? s.size() : e + 2;
    } else {
      return i;
    }
  }
  return s.size();
}

// True for an empty or blank text too, so a doubled terminator yields no empty statement.
bool onlyComments(std::string_view s) { return firstToken(s) == s.size(); }

}  // namespace

std::vector<std::string> splitScript(std::string_view script) {
  std::vector<std::string> out;
  std::string term = ";";
  std::size_t start = 0, i = 0;
  auto emit = [&](std::size_t end) {
    std::string_view body = script.substr(start, end - start);
    if (onlyComments(body)) return;
    // SET TERM <new> (the statement itself ends with the old terminator); comments before it
    // go with it.
    const std::string_view head = body.substr(firstToken(body));
    const std::vector<std::string> w = words(head);
    if (w.size() >= 2 && w[0] == "SET" && (w[1] == "TERM" || w[1] == "TERMINATOR")) {
      // Upper-casing changes no lengths, so a position found in the copy is valid in head. With
      // "SET TERM ^ ;" head is "SET TERM ^ ", pos is 8 and the new terminator is "^".
      const std::size_t pos = upperAscii(head).find(w[1]) + w[1].size();
      term = trim(head.substr(pos));
      return;
    }
    out.push_back(trim(body));
  };
  while (i < script.size()) {
    const char c = script[i];
    if (c == '\'' || c == '"') {
      std::size_t j = i + 1;
      while (j < script.size()) {
        if (script[j] == c) {
          if (j + 1 < script.size() && script[j + 1] == c) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      // Steps past the closing quote. In an unterminated literal j is already script.size(), so
      // the loop ends and the rest goes out as the last statement.
      i = j + 1;
      continue;
    }
    if (c == '-' && i + 1 < script.size() && script[i + 1] == '-') {
      const std::size_t e = script.find('\n', i);
      i = e == std::string_view::npos ? script.size() : e + 1;
      continue;
    }
    if (c == '/' && i + 1 < script.size() && script[i + 1] == '*') {
      const std::size_t e = script.find("*/", i + 2);
      i = e == std::string_view::npos ? script.size() : e + 2;
      continue;
    }
    // Tested after quotes and comments, so a ";" inside either never splits a statement.
    if (script.compare(i, term.size(), term) == 0) {
      const std::size_t termLength = term.size();  // emit() may change the terminator
      emit(i);
      i += termLength;
      start = i;
      continue;
    }
    ++i;
  }
  // The last statement needs no terminator.
  if (start < script.size()) emit(script.size());
  return out;
}

void executeScript(Database& db, std::string_view script) {
  for (const std::string& stmt : splitScript(script)) {
    const std::vector<std::string> w = words(stmt);
    // A COMMIT has nothing left to do here, since every statement is committed on its own.
    if (!w.empty() && w[0] == "COMMIT" && (w.size() == 1 || (w.size() == 2 && w[1] == "WORK")))
      continue;
    Transaction tr(db, TransactionKind::ReadCommitted);
    tr.start();
    try {
      db.executeImmediate(tr, stmt);
      tr.commit();
    } catch (const FbError& e) {
      // Passing on all the codes keeps hasCode() and isLostConnection() working for the caller,
      // while the text gains the failing statement.
      throw FbError(e.codes(), e.sqlCode(), std::string(e.what()) + "\nin statement:\n" + stmt);
    }
  }
}

}  // namespace fb
