/*
 * Gives the Firebird layer its process-wide entry points to the client library and turns a failed
 * status vector into an FbError. The provider, the utility interface and every Status are obtained
 * through master(), so the first use of one of them loads the client interface. After a failed
 * call, Status::error() passes its vector to errorFromStatus, which gathers the gds codes, SQL
 * code, message and OS error.
 */
#include "firebird/Api.h"

#include <ibase.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace fb::detail {

namespace {
std::atomic<bool> g_clientStarted{false};
}

Firebird::IMaster* master() {
  // The static's initialiser runs once even when several threads arrive together. The flag is set
  // before the request, so it records the attempt, not its success.
  static Firebird::IMaster* m = [] {
    g_clientStarted.store(true);
    return Firebird::fb_get_master_interface();
  }();
  return m;
}

namespace {
// Raised by a caller that leaves its attach, lowered by the attach's thread once the call returns.
std::atomic<int> g_abandonedAttaches{0};
}  // namespace

int abandonedAttaches() { return g_abandonedAttaches.load(); }
void countAbandonedAttach(int delta) { g_abandonedAttaches += delta; }

bool clientStarted() { return g_clientStarted.load(); }

Firebird::IUtil* util() { return master()->getUtilInterface(); }

Firebird::IProvider* provider() {
  // Kept for the life of the process: the client library tears its plugins down at exit.
  static Firebird::IProvider* p = master()->getDispatcher();
  return p;
}

Status::Status() : status_(master()->getStatus()), wrapper_(status_) {}

Status::~Status() { status_->dispose(); }

bool Status::failed() const {
  return (const_cast<Firebird::CheckStatusWrapper&>(wrapper_).getState() &
          Firebird::IStatus::STATE_ERRORS) != 0;
}

FbError Status::error() const {
  return errorFromStatus(const_cast<Firebird::CheckStatusWrapper*>(&wrapper_));
}

namespace {

// Walks the vector by tag: a cstring entry takes three slots (tag, length, address), others two.
// For {isc_arg_gds, code, isc_arg_unix, 2, isc_arg_end} it steps from 0 to 2 and returns 2;
// without an OS entry the result is 0.
int firstOsError(const intptr_t* v) {
  if (!v) return 0;
  for (int i = 0; v[i] != isc_arg_end && i < 200;) {
    const intptr_t kind = v[i];
    if (kind == isc_arg_unix || kind == isc_arg_win32) return static_cast<int>(v[i + 1]);
    i += kind == isc_arg_cstring ? 3 : 2;
  }
  return 0;
}

std::vector<long> collectCodes(const intptr_t* v) {
  std::vector<long> codes;
  if (!v) return codes;
  for (int i = 0; v[i] != isc_arg_end && i < 200;) {
    const intptr_t kind = v[i];
    if (kind == isc_arg_gds) {
      // A zero gds code means success and is not an error to report.
      if (v[i + 1] != 0) codes.push_back(static_cast<long>(v[i + 1]));
      i += 2;
    } else if (kind == isc_arg_cstring) {
      i += 3;
    } else {
      i += 2;
    }
  }
  return codes;
}

std::string formatMessage(Firebird::IStatus* status) {
  std::vector<char> buf(4096);
  const unsigned n = util()->formatStatus(buf.data(), static_cast<unsigned>(buf.size()), status);
  std::string text(buf.data(), std::min<std::size_t>(n, buf.size()));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '\0'))
    text.pop_back();
  return text;
}

}  // namespace

FbError errorFromStatus(Firebird::IStatus* status) {
  const intptr_t* v = status->getErrors();
  std::vector<long> codes = collectCodes(v);
  const int sqlCode = v ? static_cast<int>(isc_sqlcode(reinterpret_cast<const ISC_STATUS*>(v))) : 0;
  std::string message = formatMessage(status);
  // Both codes are required, since an I/O error alone can have other causes, such as a missing
  // file.
  if (std::find(codes.begin(), codes.end(), gds::ioError) != codes.end() &&
      std::find(codes.begin(), codes.end(), gds::fileInUse) != codes.end()) {
    // Another process holds the file through its own engine (a server, or another program in
    // stand-alone mode). Firebird only says "I/O error"; say plainly what it means.
    message = "データベースファイルは他のプログラムが使用中です。\n" + message;
  }
  if (codes.empty())
    codes.push_back(isc_random);  // a failed status without a gds code is still a server error
  FbError e(std::move(codes), sqlCode, message);
  e.setOsError(firstOsError(v));
  return e;
}

void throwClientError(const std::string& message) { throw FbError(0, 0, message); }

}  // namespace fb::detail
