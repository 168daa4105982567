/*
 * Drives the Firebird services manager: it attaches, starts an action described by a block of
 * tagged parameters and reads back the text the action prints. Builder makes the bytes of these
 * blocks, for the attach and for each start. Validation, backup and restore take the same route:
 * build the block, start() it, then stay in readOutput() until the service reports its end, so the
 * caller waits for the whole run. The list of attached databases is different, being one query
 * whose binary answer is parsed here. All of them work through the one handle, service_, which the
 * constructor obtains and the destructor gives up.
 */
#include "firebird/Services.h"

#include <ibase.h>

#include <algorithm>

#include "firebird/Api.h"

namespace fb {

using detail::Status;

namespace {

// Checks the status after each insertion, so a value the library rejects throws before a
// half-built block can be sent. The inserting methods return the builder itself to allow chaining.
class Builder {
 public:
  explicit Builder(unsigned kind) {
    b_ = detail::util()->getXpbBuilder(&st_, kind, nullptr, 0);
    st_.check();
  }
  ~Builder() { b_->dispose(); }
  Builder& tag(unsigned char t) {
    b_->insertTag(&st_, t);
    st_.check();
    return *this;
  }
  Builder& str(unsigned char t, const std::string& s) {
    b_->insertString(&st_, t, s.c_str());
    st_.check();
    return *this;
  }
  Builder& num(unsigned char t, int v) {
    b_->insertInt(&st_, t, v);
    st_.check();
    return *this;
  }
  // Copies the block out, because the library's buffer belongs to the builder and goes away with
  // dispose().
  std::vector<unsigned char> bytes() {
    const unsigned char* p = b_->getBuffer(&st_);
    const unsigned n = b_->getBufferLength(&st_);
    st_.check();
    return {p, p + n};
  }

 private:
  Status st_;
  Firebird::IXpbBuilder* b_ = nullptr;
};

// Low byte first, whatever the byte order of this machine: the bytes 05 01 give 5 + 256 = 261.
unsigned readUint16(const unsigned char* p) {
  return static_cast<unsigned>(p[0]) | (static_cast<unsigned>(p[1]) << 8);
}

}  // namespace

bool isDamageReport(const FbError& e) {
  for (long code : {gds::validationErrors, gds::dbCorrupt, gds::corrupted, gds::badPage,
                    gds::pageTypeError, gds::consistencyCheck, gds::badDbFormat})
    if (e.hasCode(code)) return true;
  return false;
}

ServiceManager::ServiceManager(const std::string& host, const std::string& user,
                               const std::string& password, int connectTimeoutSeconds)
    : host_(host) {
  Builder spb(Firebird::IXpbBuilder::SPB_ATTACH);
  spb.str(isc_spb_user_name, user).str(isc_spb_password, password);
  // The timeout goes in only with a host name, as it concerns a network connection; zero or less
  // leaves it out.
  if (!host.empty() && connectTimeoutSeconds > 0)
    spb.num(isc_spb_connect_timeout, connectTimeoutSeconds);
  // Locally only the embedded engine: never a surprise connection to a server.
  if (host.empty()) spb.str(isc_spb_config, "Providers=Engine12");
  std::vector<unsigned char> bytes = spb.bytes();
  const std::string name = host.empty() ? std::string("service_mgr") : host + ":service_mgr";
  Status st;
  Firebird::IService* s = detail::provider()->attachServiceManager(
      &st, name.c_str(), static_cast<unsigned>(bytes.size()), bytes.data());
  std::fill(bytes.begin(), bytes.end(), 0);
  if (st.failed()) {
    if (s) s->release();
    throw st.error();
  }
  // Reached only after a successful attach. A failed one has thrown, leaving no object, so the
  // other methods use service_ without a null test.
  service_ = s;
}

ServiceManager::~ServiceManager() {
  if (service_) {
    Status st;
    service_->detach(&st);
    // A successful detach also gives up the reference, so release() is called only when detach
    // failed.
    if (st.failed()) service_->release();
    service_ = nullptr;
  }
}

void ServiceManager::start(const std::vector<unsigned char>& spb) {
  Status st;
  service_->start(&st, static_cast<unsigned>(spb.size()), spb.data());
  st.check();
}

// Asks for one output line per query until a line of length zero marks the end of the service.
// Returning earlier is possible only by an exception.
void ServiceManager::readOutput(const ServiceLineHandler& onLine) {
  const unsigned char items[] = {isc_info_svc_line};
  // The services protocol measures its buffers in 16 bits.
  std::vector<unsigned char> buf(32000);
  bool listening = true;
  for (;;) {
    Status st;
    service_->query(&st, 0, nullptr, sizeof items, items, static_cast<unsigned>(buf.size()),
                    buf.data());
    st.check();
    const unsigned char* p = buf.data();
    const unsigned char* end = p + buf.size();
    bool endOfOutput = false;
    while (p < end && *p != isc_info_end) {
      const unsigned char item = *p++;
      if (item == isc_info_svc_line) {
        if (end - p < 2) break;
        const unsigned len = readUint16(p);
        p += 2;
        if (len == 0) {
          endOfOutput = true;
          break;
        }
        std::string line(reinterpret_cast<const char*>(p), std::min<std::size_t>(len, end - p));
        p += len;
        // Once the handler returns false it is not called again, but the queries go on. An empty
        // handler just discards the output.
        if (listening && onLine && !onLine(line)) listening = false;
      } else if (item == isc_info_data_not_ready) {
        // The service is still working and has no line yet; the rest of the answer is scanned and
        // then the outer loop asks again.
        continue;
      } else {
        // Truncated or unknown: asking again would give the same answer for ever.
        detail::throwClientError("unexpected answer from the services manager");
      }
    }
    if (endOfOutput) return;
  }
}

void ServiceManager::validateFull(const std::string& databasePath,
                                  const ServiceLineHandler& onLine) {
  Builder spb(Firebird::IXpbBuilder::SPB_START);
  spb.tag(isc_action_svc_repair)
      .str(isc_spb_dbname, databasePath)
      .num(isc_spb_options,
           isc_spb_rpr_validate_db | isc_spb_rpr_full | isc_spb_rpr_ignore_checksum);
  start(spb.bytes());
  readOutput(onLine);
}

std::vector<std::string> ServiceManager::validateFull(const std::string& databasePath) {
  std::vector<std::string> lines;
  // Returning true keeps the reader listening, so no line is lost.
  validateFull(databasePath, [&](const std::string& l) {
    lines.push_back(l);
    return true;
  });
  return lines;
}

void ServiceManager::backup(const std::string& databasePath, const std::string& backupFile,
                            const BackupOptions& o, const ServiceLineHandler& onLine) {
  // The switches are bits of one integer, sent as a single options item.
  int options = 0;
  if (o.ignoreLimbo) options |= isc_spb_bkp_ignore_limbo;
  if (o.noGarbageCollect) options |= isc_spb_bkp_no_garbage_collect;
  if (o.nonTransportable) options |= isc_spb_bkp_non_transportable;
  Builder spb(Firebird::IXpbBuilder::SPB_START);
  spb.tag(isc_action_svc_backup)
      .str(isc_spb_dbname, databasePath)
      .str(isc_spb_bkp_file, backupFile);
  spb.num(isc_spb_options, options);
  if (o.verbose) spb.tag(isc_spb_verbose);
  start(spb.bytes());
  readOutput(onLine);
}

void ServiceManager::restore(const std::string& backupFile, const std::string& databasePath,
                             const RestoreOptions& o, const ServiceLineHandler& onLine) {
  int options = 0;
  if (o.replace) options |= isc_spb_res_replace;
  if (o.create) options |= isc_spb_res_create;
  // The sense is inverted here: the flag is set when indexes are not to be kept.
  if (!o.keepIndexes) options |= isc_spb_res_deactivate_idx;
  Builder spb(Firebird::IXpbBuilder::SPB_START);
  spb.tag(isc_action_svc_restore)
      .str(isc_spb_bkp_file, backupFile)
      .str(isc_spb_dbname, databasePath);
  // Zero or a negative number leaves the item out, so the service decides the value.
  if (o.pageBuffers > 0) spb.num(isc_spb_res_buffers, o.pageBuffers);
  if (o.pageSize > 0) spb.num(isc_spb_res_page_size, o.pageSize);
  spb.num(isc_spb_options, options);
  if (o.verbose) spb.tag(isc_spb_verbose);
  start(spb.bytes());
  readOutput(onLine);
}

std::vector<std::string> ServiceManager::attachedDatabases() {
  const unsigned char items[] = {isc_info_svc_svr_db_info};
  std::vector<unsigned char> buf(32000);
  Status st;
  service_->query(&st, 0, nullptr, sizeof items, items, static_cast<unsigned>(buf.size()),
                  buf.data());
  st.check();
  std::vector<std::string> names;
  const unsigned char* p = buf.data();
  const unsigned char* end = p + buf.size();
  // An answer that does not open with the requested item yields an empty list, not an error.
  if (p >= end || *p != isc_info_svc_svr_db_info) return names;
  ++p;
  while (p < end && *p != isc_info_flag_end && *p != isc_info_end) {
    const unsigned char tag = *p++;
    // The two counts are skipped as four-byte numbers; only the names are wanted.
    if (tag == isc_spb_num_att || tag == isc_spb_num_db) {
      p += 4;
    } else if (tag == isc_spb_dbname) {
      if (end - p < 2) break;
      const unsigned len = readUint16(p);
      p += 2;
      // A name cut off by the end of the buffer is dropped, and the names read before it are still
      // returned.
      if (static_cast<std::size_t>(end - p) < len) break;
      names.emplace_back(reinterpret_cast<const char*>(p), len);
      p += len;
    } else {
      break;
    }
  }
  return names;
}

}  // namespace fb
