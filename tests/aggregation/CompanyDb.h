/*
 * Gives one test its own database file in a temporary folder, with the two transactions the engine
 * reads through. The row helpers all write through exec, which commits each statement by itself
 * unless batch has set batch_; then the statement joins that transaction. Counters in the object
 * number the sort positions, journal entries and records, so the order of the calls decides the
 * order of the rows. Closing has an order too: transactions, connection, folder.
 */
#pragma once
// A throw-away company database built from schema/ for one test, with helpers that write
// hand-made accounts, sub-accounts, journal lines and total lines (texts as CP932 bytes,
// every value bound as a parameter).
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "TempDir.h"
#include "builder/SchemaBuilder.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Currency.h"
#include "platform/Date.h"

// The static's initializer runs the setup once per process, however many databases the tests make.
// KALDEO_TEST_TMP names the root folder; when it is unset or empty, kaldeo-tests under the
// system's temporary folder is used.
inline void prepareEmbeddedEngineForTests() {
  static const bool once = [] {
    const char* base = std::getenv("KALDEO_TEST_TMP");
    const std::filesystem::path root =
        base && *base ? std::filesystem::path(base)
                      : std::filesystem::temp_directory_path() / "kaldeo-tests";
    fb::prepareEmbeddedEnvironment(root / "firebird-lock");
    return true;
  }();
  (void)once;
}

class CompanyDb {
  TempDir dir_;  // first: removed only after the database is closed

 public:
  explicit CompanyDb(schema::CompanyVariant variant = schema::CompanyVariant::General)
      : dir_("aggdb") {
    // Comes before the database is created and opened, so the embedded engine finds its
    // environment ready.
    prepareEmbeddedEngineForTests();
    name_ = (dir_.path() / "qzacc.fdb").string();
    const std::string& name = name_;
    schema::CompanyOptions options;
    options.variant = variant;
    schema::createCompanyDatabase(name, options);
    schema::openDatabase(db, name);
    snapshot = std::make_unique<fb::Transaction>(db, fb::TransactionKind::Snapshot);
    readCommitted = std::make_unique<fb::Transaction>(db, fb::TransactionKind::ReadCommitted);
  }
  // Leaving the transactions to member destruction would be too late, since this body disconnects
  // first: both must be gone before db lets go of the file.
  ~CompanyDb() {
    snapshot.reset();
    readCommitted.reset();
    db.disconnect();
  }

  // Runs one statement in its own committed transaction.
  void exec(const std::string& sql, const std::function<void(fb::Query&)>& bind = {}) {
    // Inside batch nothing is committed here; batch commits once after fill has returned.
    if (batch_) {
      fb::Query q(*batch_);
      q.setSql(sql);
      if (bind) bind(q);
      q.execQuery();
      return;
    }
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    {
      // The inner block ends the query's life before its transaction commits.
      fb::Query q(tr);
      q.setSql(sql);
      if (bind) bind(q);
      q.execQuery();
    }
    tr.commit();
  }

  // Runs the writes of fill in one transaction (many rows at once).
  void batch(const std::function<void()>& fill) {
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    // From here the helpers called by fill write into tr. fill must not call batch itself: the
    // inner call would set batch_ back to null for the rest of the outer one.
    batch_ = &tr;
    try {
      fill();
    } catch (...) {
      // tr is about to be destroyed, so a later exec must not find its address here. The commit is
      // not reached.
      batch_ = nullptr;
      throw;
    }
    batch_ = nullptr;
    tr.commit();
  }

  // Fiscal year 2024-04-01 to 2025-03-31, months ending on the last day.
  void basicSettings(int dataType, int codeType = 1, int genkaUse = 0) {
    // The parameter KISHU is named twice in the statement: the one bound date fills both KISHU and
    // KAISI.
    exec(
        "INSERT INTO ACCDEF1 (REC, DATATYPE, CODETYPE, KISHU, KIMATU, KAISI, SIME, GENKA_USE) "
        "VALUES (1, :DT, :CT, :KISHU, :KIMATU, :KISHU, 99, :GENKA)",
        [&](fb::Query& q) {
          q.paramByName("DT").setInteger(dataType);
          q.paramByName("CT").setInteger(codeType);
          q.paramByName("KISHU").setTimestamp(TDate::fromYmd(2024, 4, 1));
          q.paramByName("KIMATU").setTimestamp(TDate::fromYmd(2025, 3, 31));
          q.paramByName("GENKA").setInteger(genkaUse);
        });
  }

  // opening is a whole number of currency units. Call this before sub or entry for the same kcode,
  // as the tests do, so that the account's sort number comes ahead of its sub-accounts'.
  void account(const std::string& kcode, const std::string& user, const std::string& name,
               const std::string& g1, const std::string& g2, int taishaku, long long opening = 0) {
    exec(
        "INSERT INTO KAMOKUMST (KCODE, USERCODE, KNAME, GROUPM1, GROUPM2, BSPL, TAISHAKU, SORTNO,"
        " KAISIZAN) VALUES (:KCODE, :USERCODE, :KNAME, :G1, :G2, :BSPL, :TAISHAKU, :SORTNO, "
        ":KAISIZAN)",
        [&](fb::Query& q) {
          q.paramByName("KCODE").setString(kcode);
          q.paramByName("USERCODE").setString(user);
          q.paramByName("KNAME").setString(name);
          q.paramByName("G1").setString(g1);
          q.paramByName("G2").setString(g2);
          // A comparison of texts, which for four-digit group codes gives the order of the
          // numbers: "1110" and "3200" become B, "4110" and "5110" become P.
          q.paramByName("BSPL").setString(g1 < "4000" ? "B" : "P");
          q.paramByName("TAISHAKU").setInteger(taishaku);
          q.paramByName("SORTNO").setInteger(++sortNo_);
          q.paramByName("KAISIZAN").setCurrency(Currency::fromUnits(opening));
        });
  }

  void sub(const std::string& kcode, const std::string& hcode, const std::string& hname,
           long long opening = 0) {
    exec(
        "INSERT INTO HOJOMST (KCODE, HCODE, HNAME, SORTNO, KAISIZAN) "
        "VALUES (:KCODE, :HCODE, :HNAME, :SORTNO, :KAISIZAN)",
        [&](fb::Query& q) {
          q.paramByName("KCODE").setString(kcode);
          q.paramByName("HCODE").setString(hcode);
          q.paramByName("HNAME").setString(hname);
          // The counter is shared with account: an account followed by two sub-accounts gets 1, 2
          // and 3.
          q.paramByName("SORTNO").setInteger(++sortNo_);
          q.paramByName("KAISIZAN").setCurrency(Currency::fromUnits(opening));
        });
  }

  // One journal entry: debit side and credit side of the same amount. seiri 1 adjustment,
  // 2 year-end closing.
  void entry(TDate date, const std::string& drKcode, const std::string& drHcode,
             const std::string& crKcode, const std::string& crHcode, long long amount,
             int seiri = 0) {
    // Both rows carry the same SWKNO, with TAISHAKU 1 for the debit and 2 for the credit, while
    // REC goes on counting: the first entry is SWKNO 1 with REC 1 and 2, the second SWKNO 2 with
    // REC 3 and 4. An empty hcode writes a row without a sub-account.
    const int swk = ++swkNo_;
    side(swk, 1, date, drKcode, drHcode, amount, seiri);
    side(swk, 2, date, crKcode, crHcode, amount, seiri);
  }

  // mbJigyou is a mask of business bits: 16 | 1 = 17 marks a line used by both.
  void total(int arraynum, const std::string& kgroup, const std::string& plus,
             const std::string& minus = "", int modify = 0, int keskubun = 0, int mbJigyou = 0) {
    exec(
        "INSERT INTO ACCTOTALNAME (ARRAYNUM, KGROUP, PLUSNAME, MINUSNAME, MODIFY, KESKUBUN, "
        "MB_JIGYOU) VALUES (:A, :G, :P, :M, :MOD, :K, :J)",
        [&](fb::Query& q) {
          q.paramByName("A").setInteger(arraynum);
          q.paramByName("G").setString(kgroup);
          q.paramByName("P").setString(plus);
          q.paramByName("M").setString(minus);
          q.paramByName("MOD").setInteger(modify);
          q.paramByName("K").setInteger(keskubun);
          q.paramByName("J").setInteger(mbJigyou);
        });
  }

  void facility(const std::string& scode, int mbJigyou) {
    // The parameter S fills both columns, so a facility is named by its code.
    exec("INSERT INTO SISETUMST (SCODE, SNAME, MB_JIGYOU) VALUES (:S, :S, :J)", [&](fb::Query& q) {
      q.paramByName("S").setString(scode);
      q.paramByName("J").setInteger(mbJigyou);
    });
  }

  // Declared ahead of the transactions, which are built on it: it is constructed before them and
  // destroyed after them.
  fb::Database db;
  std::unique_ptr<fb::Transaction> snapshot;
  std::unique_ptr<fb::Transaction> readCommitted;
  const TempDir& dir() const { return dir_; }
  const std::string& name() const { return name_; }

 private:
  void side(int swk, int taishaku, TDate date, const std::string& kcode, const std::string& hcode,
            long long amount, int seiri) {
    exec(
        "INSERT INTO SIWAKE (REC, SWKNO, TAISHAKU, HIZUKE, SEIRI, KCODE, HCODE, KINGAKU) "
        "VALUES (:REC, :SWKNO, :T, :D, :SEIRI, :KCODE, :HCODE, :KINGAKU)",
        [&](fb::Query& q) {
          q.paramByName("REC").setInteger(++rec_);
          q.paramByName("SWKNO").setInteger(swk);
          q.paramByName("T").setInteger(taishaku);
          q.paramByName("D").setDate(date);
          q.paramByName("SEIRI").setInteger(seiri);
          q.paramByName("KCODE").setString(kcode);
          q.paramByName("HCODE").setString(hcode);
          q.paramByName("KINGAKU").setCurrency(Currency::fromUnits(amount));
        });
  }

  std::string name_;
  // Not owned: the address of batch's local transaction, null outside batch.
  fb::Transaction* batch_ = nullptr;
  int sortNo_ = 0;
  int swkNo_ = 0;
  int rec_ = 0;
};
