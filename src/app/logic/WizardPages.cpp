#include "app/logic/WizardPages.h"

namespace {

enum class When { Always, NotHjOrRc, GroupKinds, NotUgG, CommandLine };

struct RemovalRule {
  const char* page;
  When when;
};

// page6/7/8 are never used by this family; page9 only by the corporate-tax kinds; page3
// (conditions) is absent for the group overviews; page10 only for the breakdown overview;
// page4 (file) whenever the host passed its own file.
constexpr RemovalRule kRemovalRules[] = {
    {"page6", When::Always},      {"page7", When::Always},     {"page8", When::Always},
    {"page9", When::NotHjOrRc},   {"page3", When::GroupKinds}, {"page10", When::NotUgG},
    {"page4", When::CommandLine},
};

bool applies(When when, const QString& kind, bool commandLine) {
  switch (when) {
    case When::Always:
      return true;
    case When::NotHjOrRc:
      return kind != QLatin1String("HJ") && kind != QLatin1String("RC");
    case When::GroupKinds:
      return kind == QLatin1String("HJ_G") || kind == QLatin1String("ST_G") ||
             kind == QLatin1String("RC_G");
    case When::NotUgG:
      return kind != QLatin1String("UG_G");
    case When::CommandLine:
      return commandLine;
  }
  return false;
}

}  // namespace

QStringList AllWizardPages() {
  return {QStringLiteral("page1"),  QStringLiteral("page2"), QStringLiteral("page3"),
          QStringLiteral("page10"), QStringLiteral("page6"), QStringLiteral("page7"),
          QStringLiteral("page9"),  QStringLiteral("page8"), QStringLiteral("page4"),
          QStringLiteral("page5")};
}

bool IsWizardPageRemoved(const QString& page, const QString& targetKind,
                         bool startedWithCommandLine) {
  for (const RemovalRule& r : kRemovalRules) {
    if (page == QLatin1String(r.page) && applies(r.when, targetKind, startedWithCommandLine))
      return true;
  }
  return false;
}

QStringList WizardPagesFor(const QString& targetKind, bool startedWithCommandLine) {
  QStringList pages;
  for (const QString& p : AllWizardPages())
    if (!IsWizardPageRemoved(p, targetKind, startedWithCommandLine)) pages << p;
  return pages;
}
