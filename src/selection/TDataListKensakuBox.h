#pragma once
// "検索条件の設定": the search conditions of the data list (code prefix, data kind, part of the
// list name, person in charge, data version) and whether they apply at every opening of the
// data selection. OK stores them; a failure to store is reported and keeps the dialog open.
//
// The lists offer what the loaded data list holds (persons in charge and versions that some
// row has), so that every choice finds something.
//
// Child object names: "Code", "DataKind", "ListName", "Tanto", "Version", "EveryTime",
// "OkButton", "CancelButton".
#include <QDialog>

#ifndef Q_MOC_RUN
#include "selection/logic/DataKensaku.h"
#include "selection/logic/DataListRec.h"
#endif

class QCheckBox;
class QComboBox;
class QLineEdit;

class TDataListKensakuBox : public QDialog {
  Q_OBJECT

 public:
  // current: the conditions to start from (operator, list type and sort order are kept).
  TDataListKensakuBox(const TDataKensakuRec& current, const TDataSentakuRecArray& rows,
                      QWidget* parent = nullptr);

  // After OK: the conditions as stored (JyokenUse 1 when they apply at every opening).
  const TDataKensakuRec& conditions() const { return result_; }
  bool everyTime() const { return result_.JyokenUse != 0; }
  // True when the conditions select anything at all.
  static bool HasConditions(const TDataKensakuRec& c);

 protected:
  void accept() override;

 private:
  TDataKensakuRec result_;
  QLineEdit* code_ = nullptr;
  QComboBox* kind_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* tanto_ = nullptr;
  QComboBox* version_ = nullptr;
  QCheckBox* everyTime_ = nullptr;
};
