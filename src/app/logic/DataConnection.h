#pragma once
// Page 2's side of choosing a company data set: open the data selection module by name
// through the process-launch hook, connect the chosen data set, open it, check the
// operator's right and the data version, offer to choose again, and keep shared data in
// step (received before use, sent back after use).
//
// The launch and the shared-data exchange are interfaces, so that the selection dialog and
// the exchange plug in when they exist and a test fills page 2 through the very calls the
// program makes. Progress is reported through two callbacks (the widgets show the
// animated progress window); questions and warnings go through the user prompt.
#include <QString>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "selection/logic/SharedData.h"
#include "session/DataSetSession.h"

class TComDataExport;
struct TACCINF;

// Starts a registered module by name: (name, mode 1 = modal, parameter lines joined by
// "\r") -> the module's result, 1 when the user confirmed a choice, -1 when nothing could
// be started.
class IModuleLauncher {
 public:
  virtual ~IModuleLauncher() = default;
  virtual int Launch(const QString& moduleName, int mode, const QString& params) = 0;
};

// The parameter lines of the data selection module for this program.
QString DataSelectionParams(const TComDataExport& job);

// Rows of page 2's list (key=value lines) for the open data set.
QStringList DataInfoRows(const TACCINF& a);

class TDataConnection {
 public:
  TDataConnection(IModuleLauncher& launcher, ISharedDataExchange& shared, TComDataExport& job);

  // Busy indication around the long steps (caption, text) and its end.
  std::function<void(const QString&, const QString&)> showProgress;
  std::function<void()> closeProgress;
  // Runs a long step (caption, text, whether the user may cancel it, the step) off the
  // calling thread while the progress window waits; a stop or the user's cancel comes out as
  // platform::StopRequested. Unset: the step runs here between the two callbacks above.
  std::function<void(const QString&, const QString&, bool, const std::function<void()>&)> runWork;
  // Whether data sets are received from and stored back to the share without asking: the
  // operator's setting "共有データの取得と保管を自動化する", as the selection dialog left it.
  std::function<bool()> autoShare;

  // 1 when a data set was chosen and connected, else 0.
  int ChooseData(int processingType, bool forceDialog);
  // The page-2 button: close what is open, choose again; true when the list should be
  // refilled from the newly opened data set.
  bool OpenDataSelection();
  // Closes the connected data set (writing its data information) and sends shared data
  // back. Used by the page-2 button and when the wizard closes.
  void CloseDataSet();

  int ReceiveSharedData();
  int SendSharedData();
  // A data set received by this choice and then refused: set free again, nothing sent back.
  int ReleaseSharedData();

  bool connected() const { return session_.isOpen(); }
  // A received shared data set of this session was not stored back (or released) and stays
  // taken out: the wizard's outcome is a failure, whatever the file's.
  bool shareFailed() const { return shareFailed_; }
  bool hasSelection() const;
  const QString& dataVersion() const { return dataVersion_; }

 private:
  bool autoShareOn() const;
  void progress(const QString& caption, const QString& text);
  void endProgress();
  // Runs step under the progress display (used in this class's own file only).
  template <class Step>
  auto withProgress(const QString& caption, const QString& text, const Step& step);
  // Releases (not used) or stores back (used) a data set taken out of its share; 1 when done
  // or when there was nothing to give back.
  int giveBack(bool used);
  void runLong(const QString& caption, const QString& text, bool cancellable,
               const std::function<void()>& work);

  IModuleLauncher& launcher_;
  ISharedDataExchange& shared_;
  TComDataExport& job_;
  TDataSetSession session_;
  QString dataVersion_;
  bool receivedNow_ = false;
  bool shareFailed_ = false;  // the last ReceiveSharedData copied the data set out of the share
};
