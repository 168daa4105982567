#include "selection/logic/DataSetAccess.h"

#include <QFile>
#include <exception>

#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "platform/Cp932.h"
#include "platform/FileUtils.h"
#include "selection/logic/DataListRec.h"
#include "selection/logic/DataSentakuListCtl.h"

namespace fs = std::filesystem;

namespace {

QString decoded(const std::string& bytes) { return cp932::tryDecode(bytes).value_or(QString()); }

bool ourComputer(const std::string& computer) {
  if (computer.empty()) return true;  // written by a program of the family: never another's
  return decoded(computer).compare(environment().computerName, Qt::CaseInsensitive) == 0;
}

}  // namespace

QString TDataSetVerdict::text() const {
  QStringList all{headline};
  all += lines;
  return all.join(QStringLiteral("\r"));
}

void DataStatusRefusalText(int status, const fs::path& folder, std::int32_t opCode,
                           const std::string& operatorName, const std::string& computer,
                           QString& headline, QStringList& lines) {
  headline = QStringLiteral("このデータは%1のため処理が行えません。").arg(DataStatusText(status));
  if (status == kDataStatusInUse)
    headline += QStringLiteral(
        "\r前回、異常終了した場合は情報ボタンを押してデータの状態をクリアして下さい。");
  const std::int64_t base = static_cast<std::int64_t>(systemDef().groupCode) * 10000;
  lines.clear();
  lines << QStringLiteral("【データフォルダ】")
        << QStringLiteral("　") + QFile::decodeName(folder.c_str()) << QString()
        << QStringLiteral("【オペレータ】")
        << QStringLiteral("　%1").arg(base > 0 ? opCode % base : opCode) << QString()
        << QStringLiteral("【オペレータ名】") << QStringLiteral("　") + decoded(operatorName);
  if (!computer.empty())
    lines << QString() << QStringLiteral("【コンピュータ】")
          << QStringLiteral("　") + decoded(computer);
}

TDataSetVerdict JudgeDataSetStatus(const fs::path& folder) {
  TDataSetVerdict v;
  const TSystemDef& def = systemDef();
  const bool client = def.connectMode != 0;
  const auto refuse = [&](TDataSetState state, const TDataInfomationRec& r) {
    v.state = state;
    v.status = r.Status;
    DataStatusRefusalText(r.Status, folder, r.OpCode, r.OperatorName, r.Computer, v.headline,
                          v.lines);
    return v;
  };
  try {
    TDataInfomation info;
    info.ConnectMode = def.connectMode;
    TDataInfomationRec r;
    if (!info.ReadIniFile(def.hostName, folder, r)) {
      // Locked by an operator in the data server's list; otherwise there is nothing to read.
      if (r.Status == kDataStatusLocked) return refuse(TDataSetState::Refused, r);
      v.state = TDataSetState::Unreadable;
      return v;
    }
    v.status = r.Status;
    if (r.Status == kDataStatusDamaged) return refuse(TDataSetState::Damaged, r);
    // A check that found the data damaged marks its data list row as well, and an information
    // file put back by hand does not take that mark away: only the data's details do. A list
    // that cannot be read leaves the decision to the information file, whose rules follow.
    bool listMarked = false;
    try {
      listMarked = DataListMarksDamaged(folder);
    } catch (const std::exception&) {
    }
    if (listMarked) {
      TDataInfomationRec marked = r;
      marked.Status = kDataStatusDamaged;
      return refuse(TDataSetState::Damaged, marked);
    }
    if (r.Status == kDataStatusNone) {
      v.state = TDataSetState::NotOpened;
      return v;
    }
    // The embedded engine holds the database file of every attachment, whichever process made
    // it: a mark of this computer whose file nobody holds was left by a run that did not end.
    if (!client && r.Status == kDataStatusInUse && ourComputer(r.Computer) &&
        fileutil::fileHeldByAnyProcess(
            folder / QFile::encodeName(environment().appInfo.dataFile).toStdString()) == false) {
      info.SetDataStatus(folder, kDataStatusFree);
      LogErrorNote(QStringLiteral("TDataSetAccess.JudgeDataSetStatus"),
                   QStringLiteral("使用中のまま残っていたデータの状態を解除しました。%1 "
                                  "(オペレータ %2 %3)")
                       .arg(QFile::decodeName(folder.c_str()))
                       .arg(r.OpCode)
                       .arg(decoded(r.OperatorName)));
      v.staleCleared = true;
      v.status = r.Status = kDataStatusFree;
    }
    if (!DataStatusAllowsChoice(r.Status, client)) return refuse(TDataSetState::Refused, r);
    v.state = TDataSetState::Usable;
    return v;
  } catch (const std::exception&) {
    v.state = TDataSetState::Unreadable;
    return v;
  }
}
