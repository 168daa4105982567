// Writes the manual pages of kaldeo-export and kaldeo-wizard, in English and Japanese, from
// the usage the programs print with --help. Run at build time:
//
//   kaldeo-manpages OUTPUT-FOLDER VERSION DATE
//
// makes OUTPUT-FOLDER/en/<program>.1 and OUTPUT-FOLDER/ja/<program>.1 (UTF-8).
#include <QDir>
#include <QFile>
#include <cstdio>

#include "app/logic/WizardUsage.h"
#include "cli/CliOptions.h"
#include "platform/UsageText.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: kaldeo-manpages OUTPUT-FOLDER VERSION DATE\n", stderr);
    return 2;
  }
  const QString root = QString::fromLocal8Bit(argv[1]);
  const QString version = QString::fromLocal8Bit(argv[2]);
  const QString date = QString::fromLocal8Bit(argv[3]);
  for (const usage::Doc* doc : {&CliUsageDoc(), &WizardUsageDoc()}) {
    for (const auto& [lang, folder] :
         {std::pair{usage::Lang::English, "en"}, std::pair{usage::Lang::Japanese, "ja"}}) {
      const QString dir = root + u'/' + QLatin1String(folder);
      QFile file(dir + u'/' + doc->program + QStringLiteral(".1"));
      if (!QDir().mkpath(dir) || !file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
          file.write(usage::manPage(*doc, lang, version, date).toUtf8()) < 0 || !file.flush()) {
        std::fprintf(stderr, "kaldeo-manpages: cannot write %s\n",
                     file.fileName().toLocal8Bit().constData());
        return 1;
      }
    }
  }
  return 0;
}
