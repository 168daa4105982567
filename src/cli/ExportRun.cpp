#include "cli/ExportRun.h"

#include <sys/resource.h>

#include <QDateTime>
#include <QFile>
#include <exception>
#include <memory>
#include <system_error>

#include "app/logic/Entry.h"
#include "app/logic/ProgramStart.h"
#include "cli/TargetChecks.h"
#include "database/AccInf.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "export/ComDataExport.h"
#include "platform/Cp932.h"
#include "platform/FileUtils.h"
#include "platform/NamedLock.h"
#include "platform/StopSignals.h"
#include "platform/UserPrompt.h"
#include "selection/logic/Logon.h"
#include "selection/logic/LogonSettings.h"
#include "selection/logic/SharedData.h"
#include "session/DataSetSession.h"
#include "session/ExportRequest.h"
#include "session/ExportWrite.h"
#include "session/OperatorSession.h"
#include "session/SharedDataStep.h"

namespace fs = std::filesystem;

namespace {

const QString kCr = QStringLiteral("\r");

void error(const QString& text) { showMessage(text, PromptIcon::Error); }
void info(const QString& text) { showMessage(text, PromptIcon::Information); }

QString pathText(const fs::path& p) { return QFile::decodeName(p.c_str()); }

// The embedded engine maps its lock table from a file of about a megabyte and grows database
// and sort files as it works: under a smaller file-size limit it dies inside a write (SIGBUS),
// and a little above it a logon fails without a reason. Refused at once instead; a limit
// above this floor that is too small for an intermediate file gives the save's own error.
constexpr rlim_t kFileSizeFloor = 16 * 1024 * 1024;

bool fileSizeLimitAllows() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur >= kFileSizeFloor)
    return true;
  error(QStringLiteral("ファイルサイズの上限（ulimit -f）が %1 KB しかありません。\r"
                       "データベースの処理には %2 KB 以上が必要です。上限を引き上げてから実行して"
                       "下さい。")
            .arg(static_cast<qulonglong>(limit.rlim_cur / 1024))
            .arg(static_cast<qulonglong>(kFileSizeFloor / 1024)));
  return false;
}

// The data list keeps a data folder in PASNAME, VARCHAR(127) of Shift_JIS bytes: a longer
// folder cannot be looked up there, and the lookup fails with a mere string truncation.
constexpr qsizetype kDataPathLimit = 127;

// The wizard's logon: stand-alone, or a client of the data server named by --host (else by the
// SERVER section of a desk whose last logon was a client's) with the rest of that section.
// True when logged on; a run that is not logged on has no entry in the logged-on list.
bool logon(const TCliOptions& options, const TPasswordSource& passwordSource) {
  std::optional<QString> password = passwordSource ? passwordSource() : std::nullopt;
  if (!password) {
    error(
        QStringLiteral("パスワードを読み取れませんでした。\r環境変数 KALDEO_PASSWORD "
                       "または標準入力で渡して下さい。"));
    return false;
  }
  TLogonRequest request;
  request.kind = options.host         ? kConnectServer
                 : options.standalone ? kConnectLocal
                                      : PreferredConnectionKind();
  request.codeText = options.operatorCode;
  request.hostOverride = options.host;
  return TLogon().Attempt(request, *password).outcome == TLogonOutcome::LoggedOn;
}

// Ends the logon as the wizard's close does, once, however the run ends: a refused logon (a
// wrong password) has connected the system database as well.
struct LogonScope {
  ~LogonScope() { EndLogon(loggedOn, QStringLiteral("kaldeo-export")); }
  bool loggedOn = false;
};

// The data module goes (every attachment closed) on every way out of the run.
struct DataModuleScope {
  ~DataModuleScope() { EndDataModule(); }
};

TTargetOutcome exportConnected(TUtiwakesyoDataExport& job, TTargetOutcome o,
                               const TCliOptions& options);
void giveBack(TTargetOutcome& o, bool receivedNow, bool used, bool stopped);
void keepOnStop(TTargetOutcome& o);

// The data set of one target, from connection to closing.
TTargetOutcome exportOne(TUtiwakesyoDataExport& job, const TExportTarget& target,
                         const TCliOptions& options, TTargetOutcome& stopped) {
  TTargetOutcome o{target, false, {}, false, {}};
  bool receivedNow = false;  // taken out of the share by this run
  bool sharedSet = false;    // the working copy of a data set kept on a share
  TSystemDef& def = systemDef();
  fs::path folder = target.dataDir;
  fs::path out = target.outFile;
  std::error_code ec;
  if (def.connectMode == 0) folder = fs::absolute(folder, ec).lexically_normal();
  if (!folder.has_filename()) folder = folder.parent_path();
  out = fs::absolute(out, ec).lexically_normal();
  o.target = {folder, out};
  def.dataPath = folder;

  // The client library reads "a:b" as the path b on the server a: the data set would be
  // looked for on a server and fail with the network message.
  if (pathText(folder).contains(u':')) {
    error(
        QStringLiteral("データフォルダのパスに使用できない文字「:」（コロン）が含まれています。") +
        kCr + pathText(folder));
    o.reason = QStringLiteral("パスに「:」が含まれている");
    return o;
  }
  if (def.connectMode == 0) {
    if (const std::optional<std::string> bytes = cp932::tryEncode(pathText(folder));
        bytes && bytes->size() > kDataPathLimit) {
      error(QStringLiteral("データフォルダのパスが長すぎます（%1 バイト、%2 バイトまで）。")
                .arg(bytes->size())
                .arg(kDataPathLimit) +
            kCr + pathText(folder));
      o.reason = QStringLiteral("パスが長すぎる");
      return o;
    }
    // The same receive as the wizard's; a command line has no data selection to turn to.
    TReceiveOptions receive;
    receive.autoShare = operatorSettings().autoShare();
    receive.checkOnly = options.check;
    TSharedDataExchange exchange;
    const TReceiveResult r =
        ReceiveBeforeUse(exchange, folder, environment().appInfo.dataFile, receive);
    // A step that failed after a stop signal was cut short by the stop (its engine call
    // cancelled): the run ends as stopped, not with that step's failure.
    if (r.state != TReceiveState::Ready) platform::throwIfStopRequested();
    sharedSet = r.onShare;
    o.share = r.action;
    if (!r.outcome.isEmpty()) {
      o.record.shareReceive = r.outcome;
      o.record.shareReason = r.action;
    }
    switch (r.state) {
      case TReceiveState::Ready:
        break;
      case TReceiveState::ConvertFailed:
        error(r.message);
        o.reason = QStringLiteral("共有データパスの変換に失敗");
        return o;
      case TReceiveState::CheckOnly:
      case TReceiveState::AutoShareOff:
        error(r.message);
        o.reason = QStringLiteral("共有取得されていない");
        if (r.state == TReceiveState::CheckOnly) o.share.clear();
        return o;
      case TReceiveState::Failed:
        if (!r.error.isEmpty()) error(r.error);
        error(r.message + kCr + r.detail + kCr + (o.share.isEmpty() ? QString() : o.share + kCr) +
              pathText(folder));
        o.reason = QStringLiteral("共有データの受信に失敗");
        o.shareFailed = true;
        return o;
    }
    if (r.outcome == u"received")
      info(QStringLiteral("共有データを受信しました。") + kCr + pathText(folder));
    receivedNow = r.receivedNow;
  }
  const bool shared = def.connectMode == 0 && !options.check;
  try {
    platform::throwIfStopRequested();
    o = exportConnected(job, o, options);
    // A stop that came during the export starts no copy to the share either.
    if (shared && sharedSet) platform::throwIfStopRequested();
  } catch (const platform::StopRequested&) {
    // The data set is not left taken out with no word: received by this run, it goes back to
    // the share untouched; held from before, it stays this computer's, and the message says
    // how to store it back. A file made before the stop stays made.
    if (!o.created) o.reason = QStringLiteral("中断しました");
    if (shared && sharedSet && operatorSettings().autoShare()) {
      if (receivedNow)
        giveBack(o, true, false, true);
      else
        keepOnStop(o);
    }
    stopped = o;
    throw;
  }
  // A data set that is not kept on a share has nothing to give back (the receive looked).
  if (!shared || !sharedSet) return o;
  // Refused right after its receive (rights, data version, a database that does not open):
  // nothing was done with it, so nothing is copied back.
  giveBack(o, receivedNow, o.opened, false);
  // A give-back that a stop cut short ends the run as stopped, with what became of the set.
  if (o.shareFailed && platform::stopRequested()) {
    stopped = o;
    platform::throwIfStopRequested();
  }
  return o;
}

// After use, a data set taken out of its share goes back by the wizard's rules: released
// untouched when this run received it and then could not use it (or was stopped), else
// checked and stored back when the operator's automatic sharing is on. An unsound copy never
// goes to the share.
void giveBack(TTargetOutcome& o, bool receivedNow, bool used, bool stopped) {
  const fs::path folder = o.target.dataDir;
  TSharedDataExchange exchange;
  TGiveBackOptions options;
  options.autoShare = operatorSettings().autoShare();
  options.receivedNow = receivedNow;
  options.used = used;
  TStoreBackResult res = GiveBackAfterUse(DM(), exchange, systemDef().hostName, folder, options);
  // Refused before it started, once a stop has come: the stop's cancel of the work before it
  // was seen to land on the give-back's first look-up of the share's path. Nothing was done
  // yet, so the give-back is made once more.
  if (res.outcome.isEmpty() && !res.message.isEmpty() && platform::stopRequested())
    res = GiveBackAfterUse(DM(), exchange, systemDef().hostName, folder, options);
  if (res.outcome.isEmpty()) {
    if (res.message.isEmpty()) return;  // nothing to give back
    // Refused before it started (the share's path not found): not stored back either.
    if (!stopped && platform::stopRequested()) return keepOnStop(o);
    o.shareFailed = true;
    error(res.message);
    return;
  }
  const QString before = o.share.isEmpty() ? QString() : o.share + QStringLiteral("、");
  o.share = before + (res.unsound ? QStringLiteral("破損のため保管しません") : res.reason);
  o.record.shareStoreBack = res.outcome;
  o.record.shareReason = res.reason;
  if (res.sent != 1) {
    // Cut short by a stop (its copy cancelled): the data set stays this computer's, as when
    // the stop comes before the give-back, and is said in the same words.
    if (!stopped && !res.unsound && platform::stopRequested()) return keepOnStop(o);
    o.shareFailed = true;
    error(res.message);
    return;
  }
  if (res.outcome == u"released")
    info((stopped ? QStringLiteral("処理を中断したため、") : QString()) +
         QStringLiteral("受信した共有データは保管せずに空きに戻しました。共有サーバーのデータは"
                        "受信する前のままです。") +
         kCr + pathText(folder));
  else
    info(QStringLiteral("共有データを保管しました。") + kCr + pathText(folder));
}

// Stopped while holding a data set taken out before this run: its working copy may hold
// work that only a store back may take to the share, and a stop must not wait for a copy.
void keepOnStop(TTargetOutcome& o) {
  const fs::path folder = o.target.dataDir;
  o.shareFailed = true;
  o.share = QStringLiteral("中断したため保管していません");
  o.record.shareStoreBack = QStringLiteral("failed");
  o.record.shareReason = o.share;
  error(QStringLiteral("処理を中断したため、共有データは保管していません。このコンピュータが"
                       "取得したままです。") +
        kCr + pathText(folder) + kCr +
        QStringLiteral("もう一度 kaldeo-export を実行するか、データ選択画面の［共有保管］で"
                       "保管して下さい。"));
}

// The connected part of one target: connection, checks, export and closing.
TTargetOutcome exportConnected(TUtiwakesyoDataExport& job, TTargetOutcome o,
                               const TCliOptions& options) {
  const fs::path folder = o.target.dataDir;
  const fs::path out = o.target.outFile;
  std::error_code ec;
  // The same opening as the wizard's, by the selection dialog's rules. The wizard follows
  // each refusal with the question whether to choose other data; a command line cannot
  // answer it, so a refusal is said once and never asked.
  TDataSetSession session;
  const TOpenOutcome opened = session.Open(folder, job.minimumProductVersion);
  if (!opened.ok()) {
    if (!opened.message.isEmpty()) error(opened.message);
    o.reason = opened.reason;
    return o;
  }
  o.opened = true;
  platform::throwIfStopRequested();

  const TACCINF& a = accInf();
  // The wizard refuses such a year on page 2, in the same words.
  if (const std::optional<QString> refusal = DataSetYearRefusal(TDataSetFacts::fromAccInf(a))) {
    error(*refusal);
    o.reason = QStringLiteral("会計期間を選択できない");
    return o;
  }
  const int endSlot = options.endSlot.value_or(a.LastSlot);
  if (endSlot < a.FirstSlot || endSlot > a.LastSlot) {
    // Without --end-slot the data set's own last slot was taken: naming an option that was
    // never given would send the user looking for a mistake of theirs.
    if (options.endSlot)
      error(QStringLiteral("--end-slot %1 はこのデータの期間（%2～%3）の外です。")
                .arg(endSlot)
                .arg(a.FirstSlot)
                .arg(a.LastSlot));
    else
      error(QStringLiteral("このデータの期間（%1～%2）から集計の終了期間を決められません。")
                .arg(a.FirstSlot)
                .arg(a.LastSlot));
    o.reason = QStringLiteral("終了期間が範囲外");
    return o;
  }
  // The options fill the same request as the wizard's pages.
  TransferDataSet(TDataSetFacts::fromAccInf(a), pathText(folder), job);
  TExportRequest request;
  request.startSlot = a.FirstSlot;
  request.endSlot = endSlot;
  request.lastSlot = a.LastSlot;
  request.taxBasis = options.tax.value_or(job.taxBasis);
  // A check writes no file: Kaldeo.ini keeps naming the last file really made.
  if (!options.check) request.targetFile = pathText(out);
  ApplyRequest(request, job);
  const int tax = job.taxBasis;
  o.record.companyName = job.clientName;
  o.record.fiscalYearStart = job.fiscalYearStart;
  o.record.fiscalYearEnd = job.fiscalYearEnd;
  o.record.startSlot = job.startSlot;
  o.record.endSlot = job.endSlot;
  o.record.lastSlot = job.lastSlot;
  o.record.tax = tax;

  TExportWriteOptions write;
  write.save = !options.check;
  write.runChecks = true;
  if (options.strict)
    write.refuseSave = [](const std::optional<TBalanceCheckResult>& checks) -> QString {
      if (!checks || checks->warningCount() == 0) return {};
      return QStringLiteral(
                 "残高確認で警告が %1 件あるため、中間ファイルを作成しません（--strict）。")
          .arg(checks->warningCount());
    };
  const TExportWriteResult written = WriteExport(job, write);
  o.record.checks = written.checks;
  if (written.done) {
    (options.check ? o.checked : o.created) = true;
  } else {
    platform::throwIfStopRequested();  // the export cut short by a stop
    if (!written.exportErrorText.isEmpty()) error(written.exportErrorText);
    error(QStringLiteral("中間ファイルの作成に失敗しました。\r"));
    if (!written.otherErrorText.isEmpty()) error(written.otherErrorText);
    o.reason = written.reason;
  }
  if (o.checked) {
    const int warnings = o.record.checks ? o.record.checks->warningCount() : 0;
    o.reason = QStringLiteral("確認しました（警告 %1 件）").arg(warnings);
    if (options.strict && warnings > 0) {
      o.checked = false;
      o.reason = QStringLiteral("警告 %1 件（--strict）").arg(warnings);
    }
  }
  if (o.created) {
    info(QStringLiteral("中間ファイルが作成されました。\r"));
    o.reason = QStringLiteral("作成しました");
  }
  // A file is never reported created unless it is really there.
  if (o.created && !fs::is_regular_file(out, ec)) {
    o.created = false;
    o.reason = QStringLiteral("ファイルがありません");
  }
  return o;
}

}  // namespace

namespace {

void runExports(const TCliOptions& options, const TPasswordSource& password,
                const fs::path& programPath, bool& reportAccepted, TRunResult& result) {
  auto refuseAll = [&](const QString& reason) {
    for (const TExportTarget& t : options.targets)
      if (result.outcomes.size() < options.targets.size())
        result.outcomes.push_back({t, false, reason});
    result.exitCode = 2;
  };

  if (!fileSizeLimitAllows()) return refuseAll(QStringLiteral("ファイルサイズの上限が小さすぎる"));
  // The wizard's entry: the family's start locks, then the wizard's own lock, held while
  // this runs so that no wizard starts beside it.
  std::unique_ptr<NamedLock> running;
  if (const TStartRefusal refusal = AcquireStartLock(running); refusal != TStartRefusal::None) {
    info(StartRefusalMessage(refusal));
    return refuseAll(QStringLiteral("起動できない"));
  }

  // The job writes Kaldeo.ini when it goes, like the wizard's job at its end.
  TJobStart jobStart = StartJob(programPath, 0, QString());
  if (!jobStart.ok()) {
    error(jobStart.refusal);
    return refuseAll(jobStart.reason);
  }
  std::unique_ptr<TUtiwakesyoDataExport> job = std::move(jobStart.job);
  DataModuleScope dataModule;
  if (const TDataModuleStart started = StartDataModule(); !started.ok) {
    error(started.detail.isEmpty() ? started.message : started.message + kCr + started.detail);
    return refuseAll(QStringLiteral("初期化に失敗"));
  }
  // Before the logon and any export: a refused target stops the whole run. A check writes
  // no intermediate file, so only its report is checked.
  if (const std::vector<QString> refused =
          options.check ? std::vector<QString>()
                        : RefuseUnsafeTargets(options.targets, job->outputPlaces());
      !refused.empty()) {
    for (std::size_t i = 0; i < options.targets.size(); ++i)
      result.outcomes.push_back({options.targets[i], false, refused[i]});
    result.exitCode = 2;
    return;
  }
  if (options.report) {
    if (!ReportTargetAccepted(*options.report, options.targets, job->outputPlaces()))
      return refuseAll(QStringLiteral("記録ファイルの保存先が使えない"));
    reportAccepted = true;
  }
  platform::throwIfStopRequested();

  {
    LogonScope logonScope;
    logonScope.loggedOn = logon(options, password);
    if (!logonScope.loggedOn) {
      platform::throwIfStopRequested();  // refused while a stop came: the stop ends the run
      return refuseAll(QStringLiteral("ログインできない"));
    }
    // The operator's settings and the era table, as the wizard loads them after its logon.
    if (!LoadAfterLogon(true)) {
      logonScope.loggedOn = false;       // ended there
      platform::throwIfStopRequested();  // the reads cut short by a stop
      return refuseAll(QStringLiteral("システム情報を読めない"));
    }

    for (const TExportTarget& t : options.targets) {
      platform::throwIfStopRequested();
      if (fatalDatabaseError()) {
        result.outcomes.push_back({t, false, QStringLiteral("データベースの致命的なエラーで中止")});
        continue;
      }
      const QDateTime started = QDateTime::currentDateTime();
      TTargetOutcome stopped{t, false, QStringLiteral("中断しました")};
      try {
        result.outcomes.push_back(exportOne(*job, t, options, stopped));
      } catch (const platform::StopRequested&) {
        result.outcomes.push_back(stopped);
        result.outcomes.back().record.started = started;
        throw;  // through the data set's and the logon's clean-up
      } catch (const std::exception& e) {
        error(QStringLiteral("中間ファイルの作成に失敗しました。\r") +
              QString::fromLocal8Bit(e.what()));
        result.outcomes.push_back({t, false, QString::fromLocal8Bit(e.what())});
      }
      result.outcomes.back().record.started = started;
      result.outcomes.back().record.finished = QDateTime::currentDateTime();
    }
  }
  job.reset();

  bool all = !result.outcomes.empty();
  for (const TTargetOutcome& o : result.outcomes)
    all = all && (o.created || o.checked) && !o.shareFailed;
  result.exitCode = all ? 0 : 2;
}

TRunResult runStoppable(const TCliOptions& options, const TPasswordSource& password,
                        const fs::path& programPath, bool& reportAccepted) {
  TRunResult result;
  try {
    runExports(options, password, programPath, reportAccepted, result);
  } catch (const platform::StopRequested& stop) {
    // Everything opened was closed on the way here: the snapshot rolled back, the data set
    // and its information file set free, the logon entry removed, the data module gone.
    result.stopSignal = stop.signalNumber();
    for (std::size_t i = result.outcomes.size(); i < options.targets.size(); ++i)
      result.outcomes.push_back(
          {options.targets[i], false, QStringLiteral("中断したため実行していません")});
    result.exitCode = platform::exitCodeForSignal(result.stopSignal);
  }
  return result;
}

}  // namespace

TRunResult RunExportTool(const TCliOptions& options, const TPasswordSource& password,
                         const fs::path& programPath) {
  TRunReport report;
  report.started = QDateTime::currentDateTime();
  bool reportAccepted = false;
  TRunResult result = runStoppable(options, password, programPath, reportAccepted);
  report.finished = QDateTime::currentDateTime();
  for (TTargetOutcome& o : result.outcomes) {
    TRunRecord& r = o.record;
    r.dataFolder = pathText(o.target.dataDir);
    r.operatorCode = options.operatorCode.trimmed();
    r.outcome = o.created   ? QStringLiteral("created")
                : o.checked ? QStringLiteral("checked")
                            : QStringLiteral("failed");
    r.reason = o.reason;
    if (o.created) r.file = o.target.outFile;
    if (!r.started.isValid()) r.started = report.started;
    if (!r.finished.isValid()) r.finished = report.finished;
  }
  if (!options.report || !reportAccepted) return result;
  report.mode = options.check ? QStringLiteral("check") : QStringLiteral("export");
  report.strict = options.strict;
  report.exitCode = result.exitCode;
  for (const TTargetOutcome& o : result.outcomes) report.records.push_back(o.record);
  const QByteArray json = RunReportJson(report);
  const fileutil::AtomicWriteResult written = fileutil::writeFileAtomically(
      WrittenTargetPath(*options.report), std::string_view(json.constData(), json.size()));
  if (!written.ok()) {
    error(QStringLiteral("実行の記録を保存できませんでした。\r%1\r(%2)")
              .arg(pathText(*options.report), written.reason));
    result.exitCode = 2;
  }
  return result;
}

QString OutcomeTable(const std::vector<TTargetOutcome>& outcomes) {
  QString text = QStringLiteral("No\t結果\tデータフォルダ\t中間ファイル\t内容\n");
  int created = 0;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const TTargetOutcome& o = outcomes[i];
    const bool ok = (o.created || o.checked) && !o.shareFailed;
    if (ok) ++created;
    QString reason = o.reason;
    if (!o.share.isEmpty()) reason += QStringLiteral("（共有: %1）").arg(o.share);
    reason.replace(u'\r', u' ').replace(u'\n', u' ');
    text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                .arg(i + 1)
                .arg(ok ? QStringLiteral("OK") : QStringLiteral("NG"))
                .arg(pathText(o.target.dataDir), pathText(o.target.outFile), reason.trimmed());
  }
  bool checking = false;
  for (const TTargetOutcome& o : outcomes) checking = checking || o.checked;
  text += QStringLiteral("%3 %1 件 / 失敗 %2 件\n")
              .arg(created)
              .arg(static_cast<int>(outcomes.size()) - created)
              .arg(checking ? QStringLiteral("確認") : QStringLiteral("作成"));
  return text;
}

QString FindingsText(const std::vector<TTargetOutcome>& outcomes) {
  QString text;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const TTargetOutcome& o = outcomes[i];
    const TRunRecord& r = o.record;
    text +=
        QStringLiteral("[%1] %2 %3\n").arg(i + 1).arg(pathText(o.target.dataDir), r.companyName);
    if (!r.checks) {
      text += QStringLiteral("  確認できませんでした: %1\n").arg(o.reason);
      continue;
    }
    text += QStringLiteral("  科目 %1 件、補助科目 %2 件、警告 %3 件、注意 %4 件\n")
                .arg(r.checks->accountCount)
                .arg(r.checks->subAccountCount)
                .arg(r.checks->warningCount())
                .arg(r.checks->noteCount());
    for (const TCheckFinding& f : r.checks->findings) {
      text += QStringLiteral("  %1 %2: %3\n")
                  .arg(f.severity == TCheckSeverity::Warning ? QStringLiteral("警告")
                                                             : QStringLiteral("注意"),
                       CheckKindName(f.kind), f.text);
    }
  }
  return text;
}
