#include "session/ExportWrite.h"

#include <exception>
#include <memory>
#include <new>

#include "aggregation/DbBalanceSource.h"
#include "database/DM.h"
#include "export/ComDataExport.h"
#include "export/ExportError.h"
#include "export/UtiwakesyoDataMake.h"
#include "session/ExportContext.h"

TExportWriteResult WriteExport(TUtiwakesyoDataExport& job, const TExportWriteOptions& options) {
  TExportWriteResult r;
  std::unique_ptr<TDbBalanceSource> balances;
  std::unique_ptr<TZaimuDataSource> source;
  if (DataModuleExists()) {
    balances = std::make_unique<TDbBalanceSource>(DM());
    source = std::make_unique<TZaimuDataSource>(OpenDataSetFacts(), *balances);
    if (options.runChecks) {
      const TCheckContext context = ExportCheckContext(job);
      // The checks look at the tables the export has just computed; they never stop or
      // change the export, so nothing they do may escape into it.
      source->onLoaded = [&r, context](const TZaimuDataLoad& load) {
        try {
          r.checks = RunBalanceChecks(load, context);
        } catch (...) {
          r.checks.reset();
        }
      };
    }
    job.setDataSource(source.get());
  }
  if (options.refuseSave) job.beforeSave = [&] { return options.refuseSave(r.checks); };
  // Both refer to this call's locals: let go of them also when a stop unwinds through here.
  // A source the caller set stays (a test's own data).
  struct JobScope {
    TUtiwakesyoDataExport& job;
    bool ownSource;
    bool ownCheck;
    ~JobScope() {
      if (ownSource) job.setDataSource(nullptr);
      if (ownCheck) job.beforeSave = nullptr;
    }
  } scope{job, source != nullptr, static_cast<bool>(options.refuseSave)};
  try {
    job.WriteIntermediateFile(options.save);
    r.done = true;
  } catch (const EDataExportError& e) {
    r.exportErrorText = e.message() + QStringLiteral("\r") + e.detail() + QStringLiteral("\r");
    r.reason = e.message();
  } catch (const EXmlSaveError& e) {
    r.otherErrorText = e.message();
    r.reason = e.message();
    r.targetFault = true;
  } catch (const std::bad_alloc&) {
    r.otherErrorText = QStringLiteral("メモリが不足しています。");
    r.reason = QStringLiteral("メモリ不足");
  } catch (const std::exception& e) {
    r.otherErrorText = QString::fromLocal8Bit(e.what());
    r.reason = r.otherErrorText;
  }
  return r;
}
