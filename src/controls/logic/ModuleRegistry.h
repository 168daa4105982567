#pragma once
// The registry of modules started by name, and the module interface every launchable form
// implements. It sits below the dialogs that register themselves (the data selection
// registers "QmDataSenkaku") and the wizard's launch hook that creates them, so neither
// has to know the other.
//
// Everything runs on the user-interface thread.
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// Anything the launch registry can create. A registered class that does not also
// implement IKaldeoModule cannot be started (the launch hook says so).
class TLaunchable {
 public:
  virtual ~TLaunchable() = default;
};

// The module interface {42B77FEA-D7D9-48D1-A3A2-095AB52ACC8A}.
class IKaldeoModule {
 public:
  static constexpr const char* kInterfaceId = "{42B77FEA-D7D9-48D1-A3A2-095AB52ACC8A}";
  virtual ~IKaldeoModule() = default;
  // 1 means the user confirmed a choice.
  virtual int Execute(bool modal) = 0;
  // name=value lines: the parameters of the run.
  virtual void SetParams(const QStringList& lines) = 0;
  // True when the module frees itself once it is closed (a modeless form still open after
  // Execute returned). Otherwise the launch hook frees it after Execute.
  virtual bool FreesItself() const { return false; }
};

using ModuleFactory = std::function<std::unique_ptr<TLaunchable>()>;

// Registers a module class under a name; a name registered again (in any case) replaces
// the earlier entry. Modules register themselves when their unit is initialised.
void RegisterModule(const QString& name, ModuleFactory factory);
bool UnregisterModule(const QString& name);
bool IsModuleRegistered(const QString& name);  // names compare without regard to case
// A new instance of the class registered under name (without regard to case); nullptr
// when none is registered. The factory's exceptions propagate.
std::unique_ptr<TLaunchable> CreateModule(const QString& name);
