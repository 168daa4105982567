/*
 * Moves through a stack of named pages and keeps the attached buttons and labels in step with the
 * current one. A click on the Next button runs the veto callback, then the move, then pageChanged
 * and last OnNextClick, so listeners see the new page already current. The buttons and labels
 * belong to others and are held by QPointer, which turns null when one is destroyed; each use
 * therefore tests it first.
 */
#include "app/ui/TxWizard.h"

#include <QAbstractButton>
#include <QLabel>

TxWizard::TxWizard(QWidget* parent)
    : QStackedWidget(parent),
      nextCap_(QStringLiteral("次へ(&N) >")),
      nextFinCap_(QStringLiteral("完了(&F)")),
      backCap_(QStringLiteral("< 戻る(&B)")) {
  setObjectName(QStringLiteral("Wizard"));
}

void TxWizard::addPage(QWidget* page) {
  addWidget(page);
  updateNextCaption();
}

bool TxWizard::removePage(const QString& name) {
  QWidget* p = page(name);
  if (!p) return false;
  // removeWidget only takes the page out of the stack; deleteLater puts off the deletion until
  // control is back in the event loop, so code of the page still running is not cut off.
  removeWidget(p);
  p->deleteLater();
  updateNextCaption();
  return true;
}

QWidget* TxWizard::page(const QString& name) const {
  for (int i = 0; i < count(); ++i)
    if (widget(i)->objectName() == name) return widget(i);
  return nullptr;
}

QStringList TxWizard::pageNames() const {
  QStringList names;
  for (int i = 0; i < count(); ++i) names << widget(i)->objectName();
  return names;
}

QString TxWizard::currentPageName() const {
  return currentWidget() ? currentWidget()->objectName() : QString();
}

bool TxWizard::setActivePage(const QString& name) {
  QWidget* p = page(name);
  if (!p) return false;
  setCurrentWidget(p);
  updateNextCaption();
  return true;
}

void TxWizard::setNextButtonCap(const QString& s) {
  nextCap_ = s;
  updateNextCaption();
}

void TxWizard::setNextButtonFinCap(const QString& s) {
  nextFinCap_ = s;
  updateNextCaption();
}

void TxWizard::setBackButtonCap(const QString& s) {
  backCap_ = s;
  if (back_) back_->setText(s);
}

void TxWizard::setNextButton(QAbstractButton* b) {
  // Without this the replaced button would go on moving the pages.
  if (next_) disconnect(next_, nullptr, this, nullptr);
  next_ = b;
  if (!b) return;
  connect(b, &QAbstractButton::clicked, this, &TxWizard::Next);
  b->setText(count() == 1 ? nextFinCap_ : nextCap_);
}

void TxWizard::setBackButton(QAbstractButton* b) {
  if (back_) disconnect(back_, nullptr, this, nullptr);
  back_ = b;
  if (!b) return;
  connect(b, &QAbstractButton::clicked, this, &TxWizard::Back);
  b->setText(backCap_);
  b->hide();
}

void TxWizard::setLblHeader(QLabel* l) {
  header_ = l;
  showCaptions(currentIndex());
}

void TxWizard::setLblInfo(QLabel* l) {
  info_ = l;
  showCaptions(currentIndex());
}

// Captions go by position, not page name. An index outside the list, such as -1 for an empty
// wizard, leaves the label's text as it was.
void TxWizard::showCaptions(int index) {
  if (header_ && index >= 0 && index < headerCaption_.size())
    header_->setText(headerCaption_[index]);
  if (info_ && index >= 0 && index < infoCaption_.size()) info_->setText(infoCaption_[index]);
}

void TxWizard::updateNextCaption() {
  if (!next_) return;
  const bool last = count() == 1 || currentIndex() == count() - 1;
  next_->setText(last ? nextFinCap_ : nextCap_);
}

// The count and index are read before the callback runs, so the callback must not add or remove
// pages. With five pages, Next on index 3 moves to 4 and reports false; pressed again it stays
// there, skips pageChanged and reports true.
void TxWizard::Next() {
  const int pages = count();
  const int index = currentIndex();
  bool allow = true;
  bool finalState = false;
  if (onNextClicking_) onNextClicking_(false, allow);
  if (!allow) return;
  if (pages == 1 || index == pages - 1) {
    finalState = true;
  } else {
    setCurrentIndex(index + 1);
    showCaptions(index + 1);
    if (back_) back_->show();
    if (currentIndex() == pages - 1 && next_) next_->setText(nextFinCap_);
    emit pageChanged(currentPageName());
  }
  emit OnNextClick(finalState);
}

void TxWizard::Back() {
  const int pages = count();
  const int index = currentIndex();
  // On the first page nothing moves and pageChanged is not sent, but OnBackClick still is.
  if (pages == 1 || index == 0) {
    if (back_) back_->hide();
  } else {
    setCurrentIndex(index - 1);
    showCaptions(index - 1);
    if (next_) next_->setText(nextCap_);
    if (currentIndex() == 0 && pages > 1 && back_) back_->hide();
    emit pageChanged(currentPageName());
  }
  emit OnBackClick();
}
