#pragma once
// The data selection dialog "データ選択": the module "QmDataSenkaku" that the wizard starts by
// name. It shows the data list in a grid, filtered by the caller's conditions, lets the
// user sort, search by code, inspect and refresh rows, and confirms a choice only after
// checking that the folder holds usable accounting data. The result goes back through the
// current data path of the system settings.
//
// Child object names: "Grid", "SearchBox", "HintArea", "KeyEsc", "KeyF1".."KeyF8",
// "KeyF12", "ButtonInfo", "ButtonRefresh", "ButtonSearch", "ButtonSearchClear",
// "ButtonShareStore", "ButtonShareGet", "AutoShare", "PlaceList", "PlaceSetting".
#include <QDialog>
#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include "controls/logic/ModuleRegistry.h"
#include "selection/logic/DataKensaku.h"
#include "selection/logic/DataSentakuListCtl.h"
#include "selection/logic/DataSetAccess.h"
#endif

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTimer;
class TDataSentakuModel;

inline constexpr char kDataSentakuModuleName[] = "QmDataSenkaku";

class TDataSentakuBox : public QDialog, public TLaunchable, public IKaldeoModule {
  Q_OBJECT

 public:
  explicit TDataSentakuBox(QWidget* parent = nullptr);
  ~TDataSentakuBox() override;

  int Execute(bool modal) override;
  // Raises std::invalid_argument "処理タイプに範囲外の値が設定されました。" for a type above 5.
  void SetParams(const QStringList& lines) override;
  bool FreesItself() const override { return freesItself_; }

  int processingType() const { return processingType_; }
  int formStyle() const { return formStyle_; }
  // The PASNAME of the chosen row (the framework's chosen share path).
  const std::string& chosenSharePath() const { return chosenShare_; }
  TDataSentakuModel* model() const { return model_; }
  QTableView* grid() const { return grid_; }
  int sortColumn() const { return sortColumn_; }
  bool sortDescending() const { return descending_; }

  // Loads, filters and fills the grid (what Execute does before showing).
  void LoadList();
  // F12 / Enter / double click.
  void Choose();
  bool chooseEnabled() const;
  // ESC and the window's close: result 2.
  void reject() override;
  // "共有取得" and "共有保管" (stand-alone mode).
  void ShareGet();
  void ShareStore();
  QPushButton* shareGetButton() const { return shareGet_; }
  // "検索" opens the search conditions; "検索解除" drops them.
  void OpenSearch();
  void ClearSearch();
  // The user's search conditions in force (none while the caller's conditions rule).
  bool searchActive() const;
  QPushButton* shareStoreButton() const { return shareStore_; }

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void done(int r) override;

 private:
  enum class FolderCheck { Usable, Refused, NoData, Damaged };
  FolderCheck checkFolder(const std::filesystem::path& folder, bool reportMissing, int line);
  void showStatusBox(const TDataSetVerdict& verdict);
  void showStatusBox(int status, const std::filesystem::path& folder, std::int32_t opCode,
                     const std::string& operatorName);
  void updateKeys();
  void updateShareButtons();
  void autoShareToggled(bool on);
  // Runs work under the progress window of the share exchange.
  int underProgress(const QString& caption, const QString& text, const std::function<int()>& work);
  void reloadAndSelect(std::int32_t rec);
  void reloadKeepingCurrent();
  void headerClicked(int section);
  void appendSearch(QChar c);
  void runSearch();
  void showInfo();
  // Client mode: a click on the key column locks or unlocks the row's data for this operator.
  void toggleLock(int line);
  void refreshList();
  void placeChosen(int index);
  void openPlaceSetting();
  void loadPlaces();
  void setHint(QWidget* w);
  // Says in the grid's hint how many data sets the program's conditions leave out, and why.
  void noteHiddenRows();
  void selectLine(int line);
  int currentLine() const;
  QPushButton* keyButton(const char* name, const QString& caption, int x);
  std::filesystem::path dataFile(const std::filesystem::path& folder) const;

  int processingType_ = 0;
  int formStyle_ = 0;
  bool jyokenSet_ = false;
  bool manualFree_ = false;
  bool freesItself_ = false;
  TDataKensakuRec callerConditions_;
  TDataKensakuRec active_;
  // Conditions set in this run without "毎回有効": they hold until the dialog closes.
  std::optional<TDataKensakuRec> sessionSearch_;
  bool storedSearch_ = false;  // the stored conditions apply at every opening
  QStringList params_;

  std::unique_ptr<TDataSentakuListCtl> ctl_;
  TDataSentakuRecDispArray shown_;
  int sortColumn_ = 0;  // 0 row number, 1..6 grid columns
  bool descending_ = false;
  std::filesystem::path previous_;
  std::string chosenShare_;
  QString searchText_;
  int dataPlace_ = 0;
  std::vector<int> placeRecs_;

  TDataSentakuModel* model_ = nullptr;
  QTableView* grid_ = nullptr;
  QLabel* searchBox_ = nullptr;
  QTimer* searchTimer_ = nullptr;
  QPlainTextEdit* hintArea_ = nullptr;
  QCheckBox* autoShare_ = nullptr;
  QComboBox* placeList_ = nullptr;
  QPushButton* placeSetting_ = nullptr;
  QPushButton* keyEsc_ = nullptr;
  QPushButton* keyF12_ = nullptr;
  QList<QPushButton*> offKeys_;
  QPushButton* shareStore_ = nullptr;
  QPushButton* shareGet_ = nullptr;
  QPushButton* searchClear_ = nullptr;
  QPushButton* search_ = nullptr;
  QPushButton* info_ = nullptr;
  QPushButton* refresh_ = nullptr;
};

// Registers the dialog under "QmDataSenkaku" (also done when the library is loaded; the
// program calls it so that the linker keeps the unit).
void RegisterDataSentakuBox();
