/*
 * Decides whether the text given for the intermediate file can be used, which path it stands for
 * and what the user is told otherwise. CheckTargetFile works on the text alone, split at the last
 * separator, and a bare name passes it without a folder; ResolveTargetFile adds the folder
 * afterwards. A file named by the host goes through the name check and the job's target check
 * instead, and the first problem found becomes the message.
 */
#include "app/logic/TargetFileRule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "export/ComDataExport.h"
#include "export/OutputTarget.h"

namespace {

// The folder part including its final delimiter, and the file-name part, as the product's
// path functions split them (at the last delimiter).
qsizetype lastDelimiter(const QString& text) { return text.lastIndexOf(QDir::separator()); }

QString withDelimiter(const QString& folder) {
  return folder.endsWith(QDir::separator()) ? folder : folder + QDir::separator();
}

QString fromPath(const std::filesystem::path& p) { return QFile::decodeName(p.c_str()); }

}  // namespace

// Empty text is not a bare name, so ResolveTargetFile returns it unchanged instead of naming the
// default folder.
bool IsBareFileName(const QString& text) { return !text.isEmpty() && lastDelimiter(text) < 0; }

TargetFileCheck CheckTargetFile(const QString& text, const QString& systemDrive,
                                int windowsMajorVersion) {
  const qsizetype cut = lastDelimiter(text);
  const QString fileName = cut < 0 ? text : text.mid(cut + 1);
  if (text.isEmpty() || fileName.isEmpty()) return TargetFileCheck::NotSpecified;
  if (windowsMajorVersion >= 6) {
    // Keeps the final separator: with "/" as separator and drive "C:", "C:/x.xml" gives "C:/" and
    // is refused, while "C:/a/x.xml" gives "C:/a/" and passes.
    const QString folder = cut < 0 ? QString() : text.left(cut + 1);
    // A bare name has no folder part (it is written to the default folder), so it never
    // matches the root.
    if (!folder.isEmpty() && withDelimiter(folder) == withDelimiter(systemDrive))
      return TargetFileCheck::SystemDriveRoot;
  }
  return TargetFileCheck::Ok;
}

QString TargetFileMessage(TargetFileCheck check, const QString& systemDrive) {
  switch (check) {
    case TargetFileCheck::NotSpecified:
      return QStringLiteral(
          "中間ﾌｧｲﾙが指定されていません。\r指定してから[次へ]をｸﾘｯｸしてください。\r");
    case TargetFileCheck::SystemDriveRoot:
      return QStringLiteral("ｼｽﾃﾑﾄﾞﾗｲﾌﾞ(%1)直下にﾌｧｲﾙは指定できません。").arg(systemDrive) +
             QStringLiteral("\r") +
             QStringLiteral("別のﾄﾞﾗｲﾌﾞまたはﾌｫﾙﾀﾞを指定してから[次へ]をｸﾘｯｸしてください。") +
             QStringLiteral("\r");
    case TargetFileCheck::Ok:
      break;
  }
  return {};
}

QString TargetRefusedMessage(const TOutputTargetCheck& check) {
  return check.message + QStringLiteral("\r") +
         QStringLiteral("別のﾌｧｲﾙを指定してから[次へ]をｸﾘｯｸしてください。") + QStringLiteral("\r");
}

QString HostTargetProblem(const TComDataExport& job, const QString& hostFile) {
  const QString notice = QStringLiteral("連動先から指定された中間ファイルには書き込めません。\r");
  // The name is checked first, in its encoded file-system form, and the job is not asked about a
  // name that fails.
  if (const QString problem = TargetNameProblem(QFile::encodeName(hostFile).toStdString());
      !problem.isEmpty())
    return notice + problem + QStringLiteral("\r") + hostFile;
  const TOutputTargetCheck check = job.CheckTarget(hostFile);
  if (!check.ok()) return notice + check.message;
  return {};
}

QString ResolveTargetFile(const QString& text, const std::filesystem::path& defaultFolder) {
  if (!IsBareFileName(text)) return text;
  return fromPath(defaultFolder / QFile::encodeName(text).toStdString());
}

QString OwnTargetFileName(const QString& beside, const QString& dataFolderName,
                          const QString& company, int termNumber) {
  QString name = QStringLiteral("%1_%2").arg(dataFolderName, company.trimmed());
  // A term number of 0 or less leaves the term part out.
  if (termNumber > 0) name += QStringLiteral("_第%1期").arg(termNumber);
  // Runs before the folder is put in front, whose separators must stay. Folder "D01", company "
  // A/B " and term 3 beside "/x/old.xml" give "/x/D01_A_B_第3期.xml".
  for (QChar& c : name)
    if (c == u'/' || c == u'\\' || c.category() == QChar::Other_Control) c = u'_';
  name += QStringLiteral(".xml");
  // The path of a bare name is ".", so the proposal stays bare too and ResolveTargetFile can still
  // place it in the default folder.
  const QString folder = QFileInfo(beside).path();
  return folder.isEmpty() || folder == u"." ? name : folder + u'/' + name;
}

QString ReplaceOtherCompanyQuestion(const QString& file, const QString& otherCompany,
                                    const QString& proposal) {
  // One arg call fills all three places, so a "%" and digit inside a file or company name stays as
  // it is.
  return QStringLiteral(
             "中間ファイル「%1」には別の会社「%2」のデータが入っています。\r"
             "このファイルを置き換えてもよろしいですか？\r\r"
             "［はい］置き換えます\r"
             "［いいえ］このデータ用のファイル名「%3」にします\r"
             "［キャンセル］ファイル名を指定しなおします")
      .arg(file, otherCompany.isEmpty() ? QStringLiteral("（名前なし）") : otherCompany, proposal);
}
