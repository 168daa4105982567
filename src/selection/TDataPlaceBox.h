#pragma once
// "データの場所の設定": the data places of the data server (client mode). A place put to use
// gets a name, a folder on the server and its own data list rows.
//
// Child object names: "PlaceGrid", "KeyNew", "KeyRename", "KeyDelete", "ButtonUp",
// "ButtonDown", "CloseButton".
#include <QDialog>
#include <vector>

#ifndef Q_MOC_RUN
#include "selection/logic/DataPlaces.h"
#endif

class QTableWidget;

class TDataPlaceBox : public QDialog {
  Q_OBJECT

 public:
  explicit TDataPlaceBox(QWidget* parent = nullptr);
  const std::vector<TDataPlaceRec>& places() const { return places_; }

 private:
  void reload();
  void fill();
  int currentPlace() const;
  void createPlace();
  void renamePlace();
  void deletePlace();
  void move(int step);
  QString askName(const QString& title, const QString& prompt, const QString& initial);

  std::vector<TDataPlaceRec> places_;
  QTableWidget* grid_ = nullptr;
};
