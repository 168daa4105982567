#pragma once
// The pages of the wizard form, in container order, and which of them a target kind (and a
// start by the host) removes. The rule is a table so that the whole family reads alike.
#include <QString>
#include <QStringList>

// Every page the form knows, in container order.
QStringList AllWizardPages();

// True when the page is removed for this target kind; startedWithCommandLine removes
// "page4" (the host has already chosen the file).
bool IsWizardPageRemoved(const QString& page, const QString& targetKind,
                         bool startedWithCommandLine);

// The pages that remain, in order.
QStringList WizardPagesFor(const QString& targetKind, bool startedWithCommandLine);
