// kaldeo-fbcheck validate <database file>
// Full validation (ignoring checksum errors) through the embedded engine's services manager.
// The login comes from KALDEO_FB_USER / KALDEO_FB_PASSWORD, never from the command line.
// Prints one verdict line: "SOUND", "DAMAGED", or "NOTCHECKED <status code>".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "firebird/Embedded.h"
#include "firebird/Services.h"
#include "platform/EnvVars.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::string(argv[1]) != "validate") {
    std::fputs("usage: kaldeo-fbcheck validate <database file>\n", stderr);
    return 2;
  }
  const char* user = envvars::get(envvars::kFbUser);
  const char* password = envvars::get(envvars::kFbPassword);
  fb::prepareEmbeddedEnvironment({});  // the lock folder comes with the environment
  try {
    fb::ServiceManager svc("", user ? user : "", password ? password : "");
    bool found = false;
    svc.validateFull(argv[2], [&](const std::string& line) {
      if (line.find_first_not_of(" \t\r\n") == std::string::npos) return true;
      found = true;
      return false;
    });
    std::puts(found ? "DAMAGED" : "SOUND");
  } catch (const fb::FbError& e) {
    if (fb::isDamageReport(e))
      std::puts("DAMAGED");
    else
      std::printf("NOTCHECKED %ld\n", e.gdsCode());
  } catch (const std::exception&) {
    std::puts("NOTCHECKED 0");
  }
  std::fflush(stdout);
  // The verdict is out; skip the engine's teardown at exit, which can fault while its
  // threads wind down and would then look like a crash on the file.
  std::_Exit(0);
}
