#include "database/Environment.h"

TEnvironment& environment() {
  static TEnvironment env;
  return env;
}

TSystemDef& systemDef() {
  static TSystemDef def;
  return def;
}
