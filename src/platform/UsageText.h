#pragma once
// A program's usage, written once in Japanese and English side by side: --help prints the
// Japanese text, and the manual pages in both languages are made from the same record at
// build time, so that an option added to one cannot be missing from the others.
#include <QString>
#include <vector>

namespace usage {

enum class Lang { Japanese, English };

struct Text {
  QString ja;
  QString en;
  const QString& in(Lang lang) const { return lang == Lang::Japanese ? ja : en; }
};

struct Option {
  QString names;  // "--data-dir DIR": the option and its value, the same in both languages
  Text text;      // lines separated by '\n'
};

// A titled part after the options (exit codes, environment, notes).
struct Section {
  Text title;
  Text body;  // paragraphs separated by an empty line
};

struct Doc {
  QString program;             // "kaldeo-export"
  Text summary;                // one line: the manual page's NAME
  std::vector<Text> synopsis;  // the arguments after the program name, one form a line
  Text description;            // paragraphs separated by an empty line
  std::vector<Option> options;
  std::vector<Section> sections;
};

// The --help text: Japanese, options in an aligned column, ending with a line break.
QString helpText(const Doc& doc);

// The manual page in section 1 as roff source (man(7) macros).
QString manPage(const Doc& doc, Lang lang, const QString& version, const QString& date);

}  // namespace usage
