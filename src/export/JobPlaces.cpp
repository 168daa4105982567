#include <QFile>
#include <memory>

#include "database/Environment.h"
#include "export/ComDataExport.h"
#include "platform/RegistryFile.h"
#include "platform/SystemInfo.h"

TRegistryAccess RegistryAccessOf(std::shared_ptr<const RegistryFile> registry) {
  TRegistryAccess access;
  access.subKeys = [registry](const QString& key) -> std::optional<QStringList> {
    if (!registry->keyExists(key)) return std::nullopt;
    return registry->subKeys(key);
  };
  access.readString = [registry](const QString& key, const QString& name) {
    return registry->readString(key, name);
  };
  return access;
}

TExportJobPlaces TExportJobPlaces::fromEnvironment() {
  TExportJobPlaces p;
  const TAppInfoPublished& appInfo = environment().appInfo;
  // The job is created before the start-up initialisation derives the folders, so it finds
  // the data folder itself: the common application-data folder and HomeDir.
  p.dataDir = platform::appDataFolder(true) / QFile::encodeName(appInfo.homeDir).toStdString();
  p.regKey = appInfo.regKey;
  p.zaimuRegKey = appInfo.zaimuRegKey;
  p.registry = RegistryAccessOf(std::make_shared<const RegistryFile>());
  return p;
}
