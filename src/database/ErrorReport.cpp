#include "database/ErrorReport.h"

namespace {
bool g_fatal = false;
std::function<QString()> g_dbName;
}  // namespace

void ReportIBError(const fb::FbError&, const QString&, const QString&) {}
void ReportIBErrorTxt(const fb::FbError&, const QString&) {}
void ShowErrorDetail(const QString&, const QString&, PromptIcon) {}
bool fatalDatabaseError() { return g_fatal; }
void resetFatalDatabaseErrorForTests() { g_fatal = false; }
void setCurrentDatabaseNameProvider(std::function<QString()> provider) {
  g_dbName = std::move(provider);
}
void registerSecretText(const QString&) {}
void clearSecretTexts() {}
