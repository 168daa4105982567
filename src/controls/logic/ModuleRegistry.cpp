#include "controls/logic/ModuleRegistry.h"

#include <map>

namespace {

struct CaseInsensitiveLess {
  bool operator()(const QString& a, const QString& b) const {
    return QString::compare(a, b, Qt::CaseInsensitive) < 0;
  }
};

// Function-local, so that a module registering itself from a static initialiser of another
// unit finds the registry already built.
std::map<QString, ModuleFactory, CaseInsensitiveLess>& registry() {
  static std::map<QString, ModuleFactory, CaseInsensitiveLess> r;
  return r;
}

}  // namespace

void RegisterModule(const QString& name, ModuleFactory factory) {
  auto& r = registry();
  r.erase(name);  // keep the newest spelling of the name as well
  r.emplace(name, std::move(factory));
}

bool UnregisterModule(const QString& name) { return registry().erase(name) > 0; }

bool IsModuleRegistered(const QString& name) { return registry().count(name) > 0; }

std::unique_ptr<TLaunchable> CreateModule(const QString& name) {
  const auto it = registry().find(name);
  if (it == registry().end() || !it->second) return nullptr;
  return it->second();
}
