/*
 * Creates a database in two stages and fills it by running SQL files over a single connection. A
 * name is first classed as local or remote, which decides whether only the embedded engine may
 * open it. The empty database is made, released, switched to unforced writes through a separate
 * raw attachment, then reattached for the scripts. Script failures surface as fb::FbError with the
 * file and statement added, while raw Firebird status errors are turned into the same type.
 */
#include "builder/SchemaBuilder.h"

#include <firebird/Interface.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "firebird/Database.h"
#include "firebird/FbError.h"
#include "firebird/Script.h"
#include "firebird/Transaction.h"

#ifndef KALDEO_SCHEMA_SOURCE_DIR
#error KALDEO_SCHEMA_SOURCE_DIR must name the schema folder
#endif

namespace schema {

namespace {

bool isRemote(const std::string& name) {
  // "host:path" or "host/port:path"; a local absolute path starts with "/".
  return !name.empty() && name.front() != '/' && name.find(':') != std::string::npos;
}

std::string readFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw fb::FbError(0, 0, "cannot read SQL file " + file.string());
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares after folding ASCII letters to upper case and each run of blanks to one space, dropping
// them at both ends: " commit\n  work " becomes "COMMIT WORK". Other text around the word, such as
// an SQL comment, makes it an ordinary statement.
bool isCommit(const std::string& statement) {
  std::string u;
  for (char c : statement) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      if (!u.empty() && u.back() != ' ') u += ' ';
    } else {
      u += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
  }
  while (!u.empty() && u.back() == ' ') u.pop_back();
  return u == "COMMIT" || u == "COMMIT WORK";
}

// Only sets properties; the caller must still create or connect. The charset given here is the
// connection's.
void prepareLogin(fb::Database& db, const std::string& dbName, const DbLogin& login,
                  const char* charset) {
  db.setDatabaseName(dbName);
  db.setSqlDialect(3);
  db.setEmbeddedOnly(!isRemote(dbName));
  db.params() = {"user_name=" + login.user, "password=" + login.password,
                 std::string("lc_ctype=") + charset};
}

// Firebird's own status handling for the two raw calls of setForcedWrites.
class RawStatus {
 public:
  RawStatus() : status_(Firebird::fb_get_master_interface()->getStatus()), wrapper_(status_) {}
  ~RawStatus() { status_->dispose(); }
  Firebird::CheckStatusWrapper* get() { return &wrapper_; }
  // Warnings alone pass. The first error code is kept only when the vector starts with
  // isc_arg_gds, otherwise the exception carries 0.
  void check(const std::string& what) {
    if (!(wrapper_.getState() & Firebird::IStatus::STATE_ERRORS)) return;
    char buf[1024];
    Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(buf, sizeof buf, status_);
    const ISC_STATUS* v = wrapper_.getErrors();
    throw fb::FbError(v && v[0] == isc_arg_gds ? v[1] : 0, 0, what + ": " + buf);
  }

 private:
  Firebird::IStatus* status_;
  // Must stay declared after status_, because members are initialised in declaration order and
  // this one wraps that pointer.
  Firebird::CheckStatusWrapper wrapper_;
};

void createFrom(const std::string& dbName, const DbLogin& login,
                const std::vector<std::string>& files) {
  // Only a local file can be looked up here; for a server name the creation call itself has to
  // report a clash.
  if (!isRemote(dbName) && std::filesystem::exists(dbName))
    throw fb::FbError(0, 0, "database file exists already: " + dbName);
  fb::Database db;
  prepareLogin(db, dbName, login, "UTF8");
  db.createDatabase(8192, "SJIS_0208");
  // setForcedWrites makes its own attachment, so db lets go first and reconnects afterwards,
  // before any script runs.
  db.disconnect();
  setForcedWrites(dbName, false, login);
  db.connect();
  const std::filesystem::path dir = scriptDir();
  for (const std::string& f : files) runScriptFile(db, dir / f);
  db.disconnect();
}

}  // namespace

std::filesystem::path scriptDir() {
  const char* v = std::getenv("KALDEO_SCHEMA_DIR");
  if (v && *v) return v;
  return KALDEO_SCHEMA_SOURCE_DIR;
}

void runScriptFile(fb::Database& db, const std::filesystem::path& file) {
  const std::vector<std::string> statements = fb::splitScript(readFile(file));
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  // A transaction starts only when a statement needs it, so repeated COMMITs do nothing. For "A;
  // COMMIT; B", A is committed in the loop and B by the call after it. If B fails, A stays in the
  // database.
  for (const std::string& s : statements) {
    if (isCommit(s)) {
      if (tr.active()) tr.commit();
      continue;
    }
    if (!tr.active()) tr.start();
    try {
      db.executeImmediate(tr, s);
    } catch (const fb::FbError& e) {
      throw fb::FbError(e.codes(), e.sqlCode(),
                        file.filename().string() + ": " + e.what() + "\nin: " + s.substr(0, 300));
    }
  }
  if (tr.active()) tr.commit();
}

void createSystemDatabase(const std::string& dbName, const DbLogin& login) {
  createFrom(dbName, login,
             {"system.sql", "system_procedures.sql", "system_data.sql", "grants.sql"});
}

void createCompanyDatabase(const std::string& dbName, const CompanyOptions& options,
                           const DbLogin& login) {
  std::vector<std::string> files = {"company.sql"};
  if (options.optionalAccdef1Columns) files.push_back("company_accdef1_optional.sql");
  files.push_back("company_sisanhyo.sql");
  files.push_back(options.variant == CompanyVariant::Medical ? "company_medical.sql"
                                                             : "company_general.sql");
  files.push_back("grants.sql");
  createFrom(dbName, login, files);
}

void setForcedWrites(const std::string& dbName, bool on, const DbLogin& login) {
  Firebird::IMaster* master = Firebird::fb_get_master_interface();
  RawStatus st;
  Firebird::IXpbBuilder* dpb =
      master->getUtilInterface()->getXpbBuilder(st.get(), Firebird::IXpbBuilder::DPB, nullptr, 0);
  st.check("forced writes");
  dpb->insertString(st.get(), isc_dpb_user_name, login.user.c_str());
  dpb->insertString(st.get(), isc_dpb_password, login.password.c_str());
  dpb->insertInt(st.get(), isc_dpb_force_write, on ? 1 : 0);
  if (!isRemote(dbName)) dpb->insertString(st.get(), isc_dpb_config, "Providers=Engine12");
  st.check("forced writes");
  Firebird::IProvider* provider = master->getDispatcher();
  Firebird::IAttachment* att = provider->attachDatabase(
      st.get(), dbName.c_str(), dpb->getBufferLength(st.get()), dpb->getBuffer(st.get()));
  // Both are released before the status is checked, so a failed attach, which throws there, does
  // not leak them. att may be used only once that check has passed.
  dpb->dispose();
  provider->release();
  st.check("forced writes of " + dbName);
  att->detach(st.get());
  st.check("forced writes of " + dbName);
}

void openDatabase(fb::Database& db, const std::string& dbName, const DbLogin& login) {
  prepareLogin(db, dbName, login, "SJIS_0208");
  db.connect();
}

}  // namespace schema
