#pragma once
// The shared data selection "共有データの選択": the share drives that hold the product's
// share folder, the server list of the chosen drive (the stored one, or rebuilt from the
// folders), and the choice of one share folder, which the data selection then receives.
//
// Child object names: "DriveList", "Grid", "HintArea", "ButtonMap", "ButtonRefresh",
// "KeyEsc", "KeyF1", "KeyF8", "KeyF12".
#include <QDialog>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#ifndef Q_MOC_RUN
#include "platform/ShareRoots.h"
#include "selection/logic/DataSentakuListCtl.h"
#endif

class QComboBox;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class TDataSentakuModel;

class TServerSentakuBox : public QDialog {
  Q_OBJECT

 public:
  // lastShareRoot: the share root chosen last (selected in the drive list when offered).
  explicit TServerSentakuBox(const std::filesystem::path& lastShareRoot, QWidget* parent = nullptr);
  ~TServerSentakuBox() override;

  // After OK: the chosen share folder, its display name (CP932) and the share root.
  const std::filesystem::path& chosenFolder() const { return chosenFolder_; }
  const std::string& chosenName() const { return chosenName_; }
  const std::filesystem::path& shareRoot() const { return shareRoot_; }

  QComboBox* driveList() const { return driveList_; }
  QTableView* grid() const { return grid_; }
  TDataSentakuModel* model() const { return model_; }

  // F12, Enter or double click.
  void Choose();
  // "更新": asks first; rebuilds the list from the folders.
  void Refresh();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void fillDrives(const std::filesystem::path& preferred);
  void driveChosen(int index);
  void rebuild();
  void showList();
  void mapDrive();
  void setHint(QWidget* w);
  QPushButton* keyButton(const char* name, const QString& caption, int x);

  std::unique_ptr<TDataSentakuListCtl> ctl_;
  std::vector<platform::ShareDrive> drives_;
  std::filesystem::path shareRoot_;
  std::filesystem::path chosenFolder_;
  std::string chosenName_;
  TDataSentakuRecDispArray shown_;

  QComboBox* driveList_ = nullptr;
  QTableView* grid_ = nullptr;
  TDataSentakuModel* model_ = nullptr;
  QPlainTextEdit* hintArea_ = nullptr;
  QPushButton* map_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* keyF12_ = nullptr;
};
