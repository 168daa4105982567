#pragma once
// "データの詳細情報": the facts of one data list row's folder, its processing status (with the
// choice to clear a status left behind by a crashed run), the update lock and the display
// name of the row.
//
// Child object names: "Folder", "Status", "ClearStatus", "UpdateLock", "NoRestriction",
// "ListName", "OkButton", "CancelButton".
#include <QDialog>
#include <string>

#ifndef Q_MOC_RUN
#include "database/DataInfo.h"
#include "selection/logic/DataListRec.h"
#endif

class QCheckBox;
class QLineEdit;

class TDataSyosaiInfoBox : public QDialog {
  Q_OBJECT

 public:
  TDataSyosaiInfoBox(const TDataListRec& row, bool clientMode, QWidget* parent = nullptr);

  bool nameChanged() const { return nameChanged_; }
  const std::string& newName() const { return newName_; }  // CP932
  std::int32_t updateLock() const { return updateLock_; }
  bool clearStatus() const { return clearStatus_; }
  // Set by a rebuild of the database; the rebuild arrives with the backup functions.
  bool repaired() const { return false; }
  const TDataInfomationRec& info() const { return info_; }

 protected:
  void accept() override;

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
};
