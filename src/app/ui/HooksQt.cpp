#include "app/ui/HooksQt.h"

#include <QCursor>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include "platform/HostWindow.h"

bool TQtScreenCursor::IsHourglass() const {
  const QCursor* c = QGuiApplication::overrideCursor();
  return c && (c->shape() == Qt::WaitCursor || c->shape() == Qt::BusyCursor);
}

void TQtScreenCursor::SetHourglass() {
  if (QGuiApplication::overrideCursor())
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  else
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

void TQtScreenCursor::SetDefault() {
  while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

int TFrameworkLauncher::Launch(const QString& moduleName, int mode, const QString& params) {
  const auto& slot = frameworkHooks().processLaunch;
  return slot ? slot(moduleName, mode, params) : -1;
}

void MakeTransientForHost(QWidget* form, std::uint32_t hostWindow) {
  if (!form || hostWindow == 0) return;
  if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
  // A foreign window for an id that is gone would only produce X errors.
  if (!HostWindow(hostWindow).exists()) return;
  QWindow* host = QWindow::fromWinId(static_cast<WId>(hostWindow));
  if (!host) return;
  host->QObject::setParent(form);  // freed with the form; the X window itself stays
  form->winId();                   // the form's own native window, to hang the host under
  if (QWindow* own = form->windowHandle()) own->setTransientParent(host);
  form->setWindowModality(Qt::WindowModal);
}
