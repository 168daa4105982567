/*
 * Reads environment variables through getenv, with text() built on get() so that unset and empty
 * both give nothing.
 */
#include "platform/EnvVars.h"

#include <cstdlib>

namespace envvars {

const char* get(const Var& v) {
  const char* value = std::getenv(v.name);
  return value && *value ? value : nullptr;
}

std::optional<QString> text(const Var& v) {
  const char* value = get(v);
  if (!value) return std::nullopt;
  return QString::fromLocal8Bit(value);
}

}  // namespace envvars
