#include "app/logic/ProgramStart.h"

#include <exception>

#include "app/logic/Modules.h"
#include "app/logic/StartupTexts.h"
#include "database/AppInfo.h"
#include "database/DM.h"
#include "database/DataInfo.h"
#include "database/Environment.h"
#include "database/SysDef.h"
#include "export/ComDataExport.h"
#include "export/VersionGate.h"
#include "platform/SystemInfo.h"
#include "selection/logic/DataSentakuListCtl.h"

TJobStart StartJob(const std::filesystem::path& programPath, int hostFunctionId,
                   const QString& hostTargetFile) {
  TJobStart start;
  TAppInfoRec rec;
  if (start.refusal = AppInfoRefusal(ReadAppInfo(platform::programFolder(), rec));
      !start.refusal.isEmpty()) {
    start.reason = QStringLiteral("AppInfo.ini を読めない");
    return start;
  }
  PublishAppInfo(rec);

  std::unique_ptr<TUtiwakesyoDataExport> job;
  try {
    job = std::make_unique<TUtiwakesyoDataExport>(programPath, hostFunctionId, hostTargetFile);
  } catch (const std::exception&) {
    // Its settings folder could not be made or its settings file read: the job cannot
    // remember anything, so nothing starts half set up.
  }
  if (!job || job->targetDisplayName.isEmpty()) {
    start.refusal = JobInitRefusal();
    start.reason = QStringLiteral("起動情報の初期化に失敗");
    return start;
  }
  if (!VersionGatePasses(job->productVersion, job->minimumProductVersion)) {
    start.refusal = VersionGateRefusal(rec.appTitle, job->minimumProductVersion);
    start.reason = QStringLiteral("製品のバージョンが対応外");
    return start;
  }
  start.job = std::move(job);
  return start;
}

TDataModuleStart StartDataModule(const std::function<void()>& afterEnvironment) {
  TDataModuleStart start;
  start.message = StartupFailureText(QString());
  try {
    InitEnvironment();
    systemDef().appNameForMessages = QStringLiteral("カルデオ連動コンポーネント");
    if (afterEnvironment) afterEnvironment();
    CreateDataModule();
    // A data set opened here is marked in use and free again in its information file.
    InstallDataInfoWriter(DM());
    // The data check a store back runs before anything goes to the share.
    if (!frameworkHooks().dataVerification)
      frameworkHooks().dataVerification = DataVerificationHook;
    ConnectDataCheckHook(DM());
    // A data set closed here refreshes its data list row, and one found damaged is marked
    // there too, so that the selection dialog shows what this program saw.
    InstallDataListUpdater();
    setDamageRecorder([](const std::filesystem::path& folder) { MarkDataListDamaged(folder); });
    start.ok = true;
    start.message.clear();
  } catch (const EEnvironmentError& e) {
    start.message = e.message();
  } catch (const std::exception& e) {
    start.detail = QString::fromLocal8Bit(e.what());
  } catch (...) {
    // The general start-up message is all there is to say.
  }
  return start;
}

void EndDataModule() {
  setDamageRecorder({});
  RemoveDataListUpdater();
  try {
    if (DataModuleExists()) DestroyDataModule();
  } catch (...) {
  }
}
