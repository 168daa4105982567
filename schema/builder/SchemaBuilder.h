#pragma once
// Builds the accounting product's two databases from the SQL files of schema/: the system
// database (qzdef.fdb) and the company database (qzacc.fdb) in its general or medical
// variant. Used by the demo generator, the benchmarks and the tests.
//
// A database name is a local path (opened through the embedded engine only) or
// "host/port:path" / "host:path" for a server. The scripts run on a UTF-8 connection, so
// their Japanese literals reach the SJIS_0208 columns converted by the engine; data is
// written afterwards on an SJIS_0208 connection with CP932 bytes bound as parameters.
#include <filesystem>
#include <string>

namespace fb {
class Database;
}

namespace schema {

// The login used to create and fill the databases. The embedded engine takes any user
// name and no password; a server needs a user it knows. The creator owns the database
// (dropping it, validating, backing it up), so by default it is the product's own database
// user, the one the programs connect with.
struct DbLogin {
  std::string user = "TOLVANE";
  std::string password;
};

enum class CompanyVariant { General, Medical };

struct CompanyOptions {
  CompanyVariant variant = CompanyVariant::General;
  // The ACCDEF1 columns later data versions added (company_accdef1_optional.sql).
  bool optionalAccdef1Columns = true;
};

// The folder holding the SQL files: KALDEO_SCHEMA_DIR when set, else the source folder
// this program was built from.
std::filesystem::path scriptDir();

// Runs one SQL file: each statement is executed in one open transaction that is committed
// at every COMMIT of the script and at its end (DDL in FB 3 is visible after its commit).
// Throws fb::FbError naming the file and the statement that failed.
void runScriptFile(fb::Database& db, const std::filesystem::path& file);

// Creates the database file and all its tables, procedures, grants and starting rows.
// Fails when the file exists. Leaves nothing attached.
void createSystemDatabase(const std::string& dbName, const DbLogin& login = {});
void createCompanyDatabase(const std::string& dbName, const CompanyOptions& options = {},
                           const DbLogin& login = {});

// Switches the database's forced writes on or off (the header setting; needs the owner or
// SYSDBA). The builders create databases with forced writes off: every DDL commit and every
// page written while filling a large journal would otherwise wait for the disk.
void setForcedWrites(const std::string& dbName, bool on, const DbLogin& login = {});

// Attaches db for data work: lc_ctype SJIS_0208, dialect 3, embedded engine only for local
// names.
void openDatabase(fb::Database& db, const std::string& dbName, const DbLogin& login = {});

}  // namespace schema
