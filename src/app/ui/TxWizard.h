#pragma once
// A page container driven by external Back and Next buttons: pages are kept by name in
// order and only the current one is shown. Next asks OnNextClicking first (which may veto
// the move), then moves, and reports OnNextClick with the final state (true when Next was
// pressed on the last page); Back moves one page back. The Next button reads
// NextButtonFinCap only on the last page; the Back button is hidden on the first.
#include <QPointer>
#include <QStackedWidget>
#include <QStringList>
#include <functional>

#include <QAbstractButton>
#include <QLabel>

class TxWizard : public QStackedWidget {
  Q_OBJECT

 public:
  explicit TxWizard(QWidget* parent = nullptr);

  // Pages, by object name, in order.
  void addPage(QWidget* page);
  // Removes and deletes the named page; false when there is none.
  bool removePage(const QString& name);
  QWidget* page(const QString& name) const;
  QStringList pageNames() const;
  QString currentPageName() const;
  // Makes the named page current (no events); false when there is none.
  bool setActivePage(const QString& name);

  QString NextButtonCap() const { return nextCap_; }
  void setNextButtonCap(const QString& s);
  QString NextButtonFinCap() const { return nextFinCap_; }
  void setNextButtonFinCap(const QString& s);
  QString BackButtonCap() const { return backCap_; }
  void setBackButtonCap(const QString& s);

  QAbstractButton* NextButton() const { return next_; }
  void setNextButton(QAbstractButton* b);
  QAbstractButton* BackButton() const { return back_; }
  void setBackButton(QAbstractButton* b);
  QLabel* LblHeader() const { return header_; }
  void setLblHeader(QLabel* l);
  QLabel* LblInfo() const { return info_; }
  void setLblInfo(QLabel* l);
  QStringList HeaderCaption() const { return headerCaption_; }
  void setHeaderCaption(const QStringList& lines) { headerCaption_ = lines; }
  QStringList InfoCaption() const { return infoCaption_; }
  void setInfoCaption(const QStringList& lines) { infoCaption_ = lines; }

  // The handler of OnNextClicking: (final state, allow change in-out). A plain callback
  // rather than a signal, so that the veto is returned synchronously.
  using NextClickingHandler = std::function<void(bool finalState, bool& allowChange)>;
  void setOnNextClicking(NextClickingHandler h) { onNextClicking_ = std::move(h); }

 public slots:
  void Next();
  void Back();

 signals:
  void OnBackClick();
  void OnNextClick(bool finalState);
  void pageChanged(const QString& name);

 private:
  void showCaptions(int index);
  void updateNextCaption();
  void emitPageChanged();

  QString nextCap_;
  QString nextFinCap_;
  QString backCap_;
  QPointer<QAbstractButton> next_;
  QPointer<QAbstractButton> back_;
  QPointer<QLabel> header_;
  QPointer<QLabel> info_;
  QStringList headerCaption_;
  QStringList infoCaption_;
  NextClickingHandler onNextClicking_;
};
