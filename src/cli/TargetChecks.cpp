/*
 * Judges the output paths of a run and the path of its report before either is written. Both
 * checks take their own copy of the protected places, add the data folder of every target and call
 * prepareLookup before the first CheckOutputTarget. Each path then passes the name check, the
 * shared target check and the comparison with other targets, in that order. The full message goes
 * to the user prompt at once; the caller gets only short reasons or a yes or no.
 */
#include "cli/TargetChecks.h"

#include <sys/stat.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <string>
#include <system_error>
#include <unordered_map>

#include "export/OutputTarget.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

QString pathText(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// An empty result means no refusal. A new enumerator without a case would also end here as empty,
// and its target would then be listed as held back by another target's error.
QString shortReason(TOutputRefusal refusal) {
  switch (refusal) {
    case TOutputRefusal::None:
      break;
    case TOutputRefusal::NoFileName:
      return QStringLiteral("出力先にファイル名がない");
    case TOutputRefusal::LinkLoop:
      return QStringLiteral("出力先のリンクをたどれない");
    case TOutputRefusal::Folder:
      return QStringLiteral("出力先がフォルダ");
    case TOutputRefusal::SpecialFile:
      return QStringLiteral("出力先が特殊なファイル");
    case TOutputRefusal::DatabaseFile:
      return QStringLiteral("出力先がデータベースファイル");
    case TOutputRefusal::SettingsFile:
      return QStringLiteral("出力先が設定ファイル");
    case TOutputRefusal::DataFolder:
      return QStringLiteral("出力先が財務データのフォルダ内");
    case TOutputRefusal::NotIntermediate:
      return QStringLiteral("出力先が中間ファイルではない既存のファイル");
  }
  return {};
}

}  // namespace

std::vector<QString> RefuseUnsafeTargets(const std::vector<TExportTarget>& targets,
                                         TOutputTargetPlaces places) {
  // Every data set of the run is protected from every target, not only from its own.
  std::error_code ec;
  for (const TExportTarget& t : targets)
    places.addDataFolder(fs::absolute(t.dataDir, ec).lexically_normal());
  places.prepareLookup();

  // Runs parallel to targets; an empty entry means accepted so far. Refused targets never enter
  // seen, so later ones are not compared with them.
  std::vector<QString> reasons(targets.size());
  bool refused = false;
  // The targets seen so far by the file they end at: the same existing file (also through a
  // hard link), else the same resolved path.
  std::unordered_map<std::string, std::size_t> seen;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    platform::throwIfStopRequested();
    if (const QString problem = TargetNameProblem(targets[i].outFile); !problem.isEmpty()) {
      showMessage(QStringLiteral("%1 番目の中間ファイル: %2").arg(i + 1).arg(problem),
                  PromptIcon::Error);
      reasons[i] = problem;
      refused = true;
      continue;
    }
    const fs::path out = WrittenTargetPath(targets[i].outFile);
    const TOutputTargetCheck check = CheckOutputTarget(out, places);
    if (!check.ok()) {
      showMessage(check.message, PromptIcon::Error);
      reasons[i] = shortReason(check.refusal);
      refused = true;
      continue;
    }
    const fs::path comparable = ComparableTargetPath(out);
    // The prefixes keep path keys and inode keys apart. With device 2049 and inode 77 the key
    // becomes "i:2049:77" for every name of that file; a file that does not exist yet keeps its
    // path key.
    std::string key = "p:" + comparable.string();
    struct stat st {};
    if (::stat(comparable.c_str(), &st) == 0)
      key = "i:" + std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
    // emplace keeps the first index, so every later duplicate is reported against the first
    // target.
    const auto [it, fresh] = seen.emplace(key, i);
    if (fresh) continue;
    const std::size_t j = it->second;
    showMessage(QStringLiteral("中間ファイル「%1」は %2 番目と %3 番目の出力先で同じファイルです。"
                               "\r1つのファイルに出力できるデータは1つだけです。")
                    .arg(pathText(targets[i].outFile))
                    .arg(j + 1)
                    .arg(i + 1),
                PromptIcon::Error);
    reasons[i] = QStringLiteral("出力先が %1 番目と重複").arg(j + 1);
    // Only the first clash is noted on the earlier target: if targets 1, 2 and 3 share a file, 1
    // names 2, while 2 and 3 both name 1.
    if (reasons[j].isEmpty()) reasons[j] = QStringLiteral("出力先が %1 番目と重複").arg(i + 1);
    refused = true;
  }
  if (!refused) return {};
  for (QString& r : reasons)
    if (r.isEmpty()) r = QStringLiteral("他の出力先の誤りのため実行しませんでした");
  return reasons;
}

namespace {

// An earlier report of this tool: a JSON object naming its format.
bool isEarlierReport(const fs::path& file) {
  QFile f(pathText(file));
  if (!f.open(QIODevice::ReadOnly)) return false;
  // A file over 64 MiB is cut here, no longer parses as JSON and so does not count as an earlier
  // report.
  const QJsonDocument doc = QJsonDocument::fromJson(f.read(64 * 1024 * 1024));
  return doc.isObject() &&
         doc.object().value(QStringLiteral("format")) == QStringLiteral("kaldeo-export-report");
}

}  // namespace

bool ReportTargetAccepted(const fs::path& report, const std::vector<TExportTarget>& targets,
                          TOutputTargetPlaces places) {
  std::error_code ec;
  for (const TExportTarget& t : targets)
    places.addDataFolder(fs::absolute(t.dataDir, ec).lexically_normal());
  if (const QString problem = TargetNameProblem(report); !problem.isEmpty()) {
    showMessage(QStringLiteral("実行の記録ファイル: ") + problem, PromptIcon::Error);
    return false;
  }
  places.prepareLookup();
  const fs::path path = WrittenTargetPath(report);
  const QString name = pathText(report);
  const TOutputTargetCheck check = CheckOutputTarget(path, places);
  const bool earlier = isEarlierReport(check.resolved.empty() ? path : check.resolved);
  // An earlier report is no intermediate file, so that one refusal is waived for it; any other
  // refusal stands whatever the file contains.
  if (!check.ok() && !(check.refusal == TOutputRefusal::NotIntermediate && earlier)) {
    showMessage(QStringLiteral("実行の記録ファイル: ") + check.message, PromptIcon::Error);
    return false;
  }
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (targets[i].outFile.empty() || !SameTargetFile(path, WrittenTargetPath(targets[i].outFile)))
      continue;
    showMessage(
        QStringLiteral("実行の記録ファイル「%1」は %2 番目の中間ファイルと同じファイルです。"
                       "\r記録は中間ファイルとは別のファイルに保存して下さい。")
            .arg(name)
            .arg(i + 1),
        PromptIcon::Error);
    return false;
  }
  // The target check lets a previous intermediate file be replaced; a report never replaces
  // one.
  const fs::path existing = check.resolved.empty() ? path : check.resolved;
  // A missing or empty file passes. If the size cannot be read, file_size returns the largest
  // value, so the file is refused unless it is an earlier report.
  if (fs::is_regular_file(existing, ec) && fs::file_size(existing, ec) > 0 && !earlier) {
    showMessage(QStringLiteral("実行の記録ファイル「%1」は既にある別のファイルです。"
                               "\r新しいファイル名か、以前の実行の記録を指定して下さい。")
                    .arg(name),
                PromptIcon::Error);
    return false;
  }
  return true;
}
