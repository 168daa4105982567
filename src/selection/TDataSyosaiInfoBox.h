#pragma once
// "データの詳細情報": the facts of one data list row's folder, its processing status (with the
// choice to clear a status left behind by a crashed run), the update lock and the display
// name of the row.
//
// "F7:再構築" rebuilds the data set's database (backup, restore into a new file, check, swap)
// on a worker thread while a progress window shows; the dialog stays usable to the event
// loop meanwhile but cannot be closed until the rebuild has ended.
//
// Child object names: "Folder", "Status", "ClearStatus", "UpdateLock", "NoRestriction",
// "ListName", "RebuildButton", "OkButton", "CancelButton".
#include <QDialog>
#include <memory>
#include <string>

#ifndef Q_MOC_RUN
#include "database/DataInfo.h"
#include "selection/logic/DataListRec.h"
#endif

class QCheckBox;
class QLineEdit;
class QPushButton;
class TxAnimeProgressDialog;
namespace backuprestore {
class TBackupRestoreThread;
}

// The data list name's limit, in CP932 bytes.
inline constexpr int kListNameBytes = 40;
// The longest start of text that takes at most maxBytes bytes in CP932 (a character that
// CP932 cannot hold counts as two bytes; accepting the dialog refuses it).
QString CutToCp932Bytes(const QString& text, int maxBytes);

class TDataSyosaiInfoBox : public QDialog {
  Q_OBJECT

 public:
  TDataSyosaiInfoBox(const TDataListRec& row, bool clientMode, QWidget* parent = nullptr);
  ~TDataSyosaiInfoBox() override;

  bool nameChanged() const { return nameChanged_; }
  const std::string& newName() const { return newName_; }  // CP932
  std::int32_t updateLock() const { return updateLock_; }
  bool clearStatus() const { return clearStatus_; }
  // Set by a successful rebuild of the database.
  bool repaired() const { return repaired_; }
  bool rebuilding() const { return rebuild_ != nullptr; }
  const TDataInfomationRec& info() const { return info_; }

 public slots:
  void rebuild();          // F7
  void reject() override;  // ignored while a rebuild runs

 protected:
  void accept() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  TDataListRec row_;
  TDataInfomationRec info_;
  bool clientMode_ = false;
  QLineEdit* name_ = nullptr;
  QCheckBox* clear_ = nullptr;
  QCheckBox* lock_ = nullptr;
  bool nameChanged_ = false;
  std::string newName_;
  std::int32_t updateLock_ = 0;
  bool clearStatus_ = false;
  bool read_ = false;
  bool repaired_ = false;
  bool reconnectDat_ = false;
  QPushButton* rebuildButton_ = nullptr;
  std::unique_ptr<backuprestore::TBackupRestoreThread> rebuild_;
  std::unique_ptr<TxAnimeProgressDialog> progress_;

  void rebuildFinished();
};
