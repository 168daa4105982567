#pragma once
// The three procedure slots the framework's modules call back into (menu query, process
// launch, data verification). The launch registry and the module interface they start
// modules through live in controls/logic/ModuleRegistry.h.
//
// The wizard form fills the slots when it is created and sets them back to none when it
// is destroyed. Everything runs on the user-interface thread.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>

#include "controls/logic/ModuleRegistry.h"

class TDM;

// The screen cursor as the launch hook sees it: the hourglass doubles as the guard against
// starting a second module while one is being launched. The widgets install the real
// cursor; until then a flag stands in.
class IScreenCursor {
 public:
  virtual ~IScreenCursor() = default;
  virtual bool IsHourglass() const = 0;
  virtual void SetHourglass() = 0;
  virtual void SetDefault() = 0;  // the default arrow
};
IScreenCursor& screenCursor();
// Installs c (not owned; nullptr restores the flag). Returns the previous one.
IScreenCursor* setScreenCursor(IScreenCursor* c);

inline constexpr char kNoModuleInterfaceMessage[] =
    "処理を起動するためのインターフェースが実装されていません。\r"
    "ライブラリのロードに失敗した可能性があります。";

// The process-launch hook: starts the module registered under name with the parameter
// lines (joined by "\r") plus "FormStyle=2" for mode 1 (modal) or "FormStyle=0", and
// returns its Execute result; -1 when the name is empty, a launch is in progress, or the
// module cannot be started (error box). A module that throws is reported and gives -1.
int ProcessLaunchHook(const QString& name, int mode, const QString& params);

// The menu-query hook: no other processing window is ever open beside the wizard.
int MenuQueryHook(int query);

// --- data verification ---
inline constexpr char kDamagedDataMessage[] =
    "データ検証の結果、このデータは破損している恐れがあります。\r"
    "データのバックアップを行っている場合は、適正な方法で破損前の状態へ戻して下さい。\r"
    "ご不明な点がございましたら、お問い合わせ先をご確認の上ご連絡下さい。";

// The framework's damaged flag: 1 when the data set last examined by the hook is damaged.
int DataDamagedFlag();
void SetDataDamagedFlag(int flag);

// Marks a damaged data folder's row in the data list (DATA_STATUS 1 of DATALIST or
// CHILD_DATALIST, in a system-database transaction). Installed by the data list layer;
// without it that mark is skipped. The data information file is marked by the hook itself.
using DamageRecorder = std::function<void(const std::filesystem::path& folder)>;
void setDamageRecorder(DamageRecorder recorder);

// The data-verification hook: validates the company database of data folder d with the
// data module (TCP/IP to host h unless h is empty or "127.0.0.1"); a damaged data set sets
// the damaged flag, gets the error box unless quiet, and is marked. Returns non-zero when
// the data set is sound or could not be checked. The marks are best effort: their failures
// never hide the damage.
int DataVerificationHook(const QString& host, const std::filesystem::path& folder, bool quiet);

// --- the framework's slots ---
struct TFrameworkHooks {
  std::function<int(int)> menuQuery;
  std::function<int(const QString&, int, const QString&)> processLaunch;
  std::function<int(const QString&, const std::filesystem::path&, bool)> dataVerification;
};
TFrameworkHooks& frameworkHooks();
// Fills the three slots with the hooks above (the form's creation handler).
void InstallWizardHooks();
// Sets all three slots back to none (the form's destruction handler).
void ClearWizardHooks();
// Lets the data module's CallDataCheckHook reach the data-verification slot (called once
// the data module exists). An empty slot counts as sound.
void ConnectDataCheckHook(TDM& dm);
