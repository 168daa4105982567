// kaldeo-export run as a program against one demo installation made by the generator: the
// balances of every file are checked against figures summed from the journal with this
// test's own SQL, refusals end with exit code 2 and the wizard's message, and the logon entry
// is gone after every run.
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QXmlStreamReader>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CliRun.h"
#include "RandomStops.h"
#include "cli/ExportRun.h"
#include "database/DM.h"
#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "generator/DemoData.h"
#include "platform/Cp932.h"
#include "platform/NamedLock.h"
#include "platform/UserPrompt.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Whole units, half away from zero, from a value x 10000.
std::int64_t roundUnits(std::int64_t raw) {
  return raw >= 0 ? (raw + 5000) / 10000 : -((-raw + 5000) / 10000);
}

// The element text of a balance: empty for zero.
QString balanceText(std::int64_t units) { return units == 0 ? QString() : QString::number(units); }

struct ExpectedAccount {
  std::string kcode;
  int taishaku = 1;
  std::string groupm1, groupm2;
  std::int64_t raw = 0;                      // own-side balance x 10000
  std::map<std::string, std::int64_t> subs;  // registered sub-accounts by HCODE
  bool hasSubs = false;
};
using Expected = std::map<std::string, ExpectedAccount>;  // by USERCODE

struct FileAccount {
  QString balance;
  std::map<QString, QString> subs;  // HOJYOKAMOKU_CODE -> balance text
};
using FileAccounts = std::map<QString, FileAccount>;  // by KANJYOKAMOKU_CODE

FileAccounts readFile(const fs::path& file) {
  FileAccounts out;
  QXmlStreamReader xml(cp932::decode(slurp(file)));
  QString code, subCode, text;
  bool inSub = false;
  while (!xml.atEnd()) {
    xml.readNext();
    if (xml.isStartElement()) {
      const QStringView n = xml.name();
      if (n == u"HOJYOKAMOKU") inSub = true;
      if (n == u"KANJYOKAMOKU_CODE") code = xml.readElementText();
      if (n == u"KANJYOKAMOKU_ZANDAKA") out[code].balance = xml.readElementText();
      if (n == u"HOJYOKAMOKU_CODE") subCode = xml.readElementText();
      if (n == u"HOJYOKAMOKU_ZANDAKA") out[code].subs[subCode] = xml.readElementText();
    } else if (xml.isEndElement() && xml.name() == u"HOJYOKAMOKU") {
      inSub = false;
    }
  }
  EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString() << " " << file;
  (void)inSub;
  return out;
}

class CliTest : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    const char* base = std::getenv("KALDEO_TEST_TMP");
    root_ = (base && *base ? fs::path(base) : fs::temp_directory_path()) /
            ("cli-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "runtime");
    fs::permissions(root_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    // Locks of this test alone: other test programs may hold the family's locks meanwhile.
    ::setenv("XDG_RUNTIME_DIR", (root_ / "runtime").c_str(), 1);
    ::setenv("FIREBIRD_LOCK", (root_ / "demo" / "firebird").c_str(), 1);
    schema::InstallationOptions o;
    o.entries = 240;
    inst_ = std::make_unique<schema::Installation>(schema::createInstallation(root_ / "demo", o));
    for (int i = 0; i < 4; ++i) expected_[i] = computeFromJournal(inst_->dataFolders[i], {});
    // Period end slot 2: the first three months of data set 0001 (year from 2024-04-01).
    partial_ = computeFromJournal(inst_->dataFolders[0], TDate::fromYmd(2024, 6, 30));
  }
  static void TearDownTestSuite() {
    inst_.reset();
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

 protected:
  // Closing balances summed from the journal with this test's own statements: opening
  // balance plus debits minus credits (the other way round for credit-side classes 2 and 3),
  // all lines or only the ordinary lines up to lastDay.
  static Expected computeFromJournal(const fs::path& folder, std::optional<TDate> lastDay) {
    fb::Database db;
    schema::openDatabase(db, (folder / "qzacc.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    std::string lineFilter = " AND J.DELFLG = 0";
    if (lastDay) lineFilter += " AND J.SEIRI = 0 AND J.HIZUKE <= :LASTDAY";
    auto sums = [&](const std::string& key) {
      return "(SELECT CAST(COALESCE(SUM(J.KINGAKU), 0) * 10000 AS BIGINT) FROM SIWAKE J WHERE " +
             key + " AND J.TAISHAKU = 1" + lineFilter +
             ") AS DR, (SELECT CAST(COALESCE(SUM(J.KINGAKU), 0) * 10000 AS BIGINT) FROM SIWAKE J "
             "WHERE " +
             key + " AND J.TAISHAKU = 2" + lineFilter + ") AS CR";
    };
    auto own = [](int taishaku, std::int64_t open, std::int64_t dr, std::int64_t cr) {
      return (taishaku == 1 || taishaku == 4) ? open + dr - cr : open + cr - dr;
    };
    Expected e;
    std::map<std::string, std::string> userOf;
    {
      fb::Statement q(tr);
      q.setSql(
          "SELECT K.USERCODE, K.KCODE, K.TAISHAKU, K.GROUPM1, K.GROUPM2, CAST(K.KAISIZAN * 10000 "
          "AS BIGINT) "
          "AS OPENING, " +
          sums("J.KCODE = K.KCODE") + " FROM KAMOKUMST K");
      if (lastDay) q.paramByName("LASTDAY").setDate(*lastDay);
      for (q.execQuery(); !q.eof(); q.next()) {
        ExpectedAccount a;
        a.kcode = q.fieldByName("KCODE").asString();
        a.taishaku = q.fieldByName("TAISHAKU").asInteger();
        a.groupm1 = q.fieldByName("GROUPM1").asString();
        a.groupm2 = q.fieldByName("GROUPM2").asString();
        a.raw = own(a.taishaku, q.fieldByName("OPENING").asInt64(), q.fieldByName("DR").asInt64(),
                    q.fieldByName("CR").asInt64());
        const std::string user = q.fieldByName("USERCODE").asString();
        userOf[a.kcode] = user;
        e[user] = a;
      }
    }
    {
      fb::Statement q(tr);
      q.setSql("SELECT H.KCODE, H.HCODE, CAST(H.KAISIZAN * 10000 AS BIGINT) AS OPENING, " +
               sums("J.KCODE = H.KCODE AND J.HCODE = H.HCODE") + " FROM HOJOMST H");
      if (lastDay) q.paramByName("LASTDAY").setDate(*lastDay);
      for (q.execQuery(); !q.eof(); q.next()) {
        ExpectedAccount& a = e[userOf[q.fieldByName("KCODE").asString()]];
        a.hasSubs = true;
        a.subs[q.fieldByName("HCODE").asString()] =
            own(a.taishaku, q.fieldByName("OPENING").asInt64(), q.fieldByName("DR").asInt64(),
                q.fieldByName("CR").asInt64());
      }
    }
    tr.commit();
    db.disconnect();
    return e;
  }

  // The file's balances against the journal's. The retained-earnings account (group 3340)
  // carries the figure that balances the balance sheet, not its own lines: it is left out;
  // so is the suspense account (group 9900), which the breakdown of general data never lists.
  static void expectBalances(const fs::path& file, const Expected& expected) {
    const FileAccounts got = readFile(file);
    ASSERT_FALSE(got.empty()) << file;
    int checked = 0, nonZero = 0, subsChecked = 0;
    for (const auto& [user, a] : expected) {
      if (a.groupm2 == "3340") continue;
      if (a.groupm1 == "9900" && got.find(cp932::decode(user)) == got.end()) continue;
      const std::int64_t shown = (a.taishaku == 2 || a.taishaku == 4) ? -a.raw : a.raw;
      const QString code = cp932::decode(user);
      const auto it = got.find(code);
      if (roundUnits(a.raw) != 0) ++nonZero;
      ASSERT_NE(it, got.end()) << "account " << user << " missing in " << file;
      EXPECT_EQ(it->second.balance, balanceText(roundUnits(shown))) << "account " << user;
      ++checked;
      if (!a.hasSubs) {
        EXPECT_TRUE(it->second.subs.empty()) << user;
        continue;
      }
      std::int64_t registered = 0;
      for (const auto& [hcode, raw] : a.subs) {
        registered += raw;
        const std::int64_t subShown = (a.taishaku == 2 || a.taishaku == 4) ? -raw : raw;
        const auto sub = it->second.subs.find(QString::fromLatin1(hcode.c_str()));
        ASSERT_NE(sub, it->second.subs.end()) << user << "-" << hcode;
        EXPECT_EQ(sub->second, balanceText(roundUnits(subShown))) << user << "-" << hcode;
        ++subsChecked;
      }
      // Amounts of no registered sub-account come as the row with an empty code.
      const std::int64_t rest = a.raw - registered;
      const auto none = it->second.subs.find(QString());
      if (rest != 0) {
        ASSERT_NE(none, it->second.subs.end()) << user << " remainder";
        const std::int64_t restShown = (a.taishaku == 2 || a.taishaku == 4) ? -rest : rest;
        EXPECT_EQ(none->second, balanceText(roundUnits(restShown))) << user << " remainder";
      }
    }
    EXPECT_GT(checked, 20);
    EXPECT_GT(subsChecked, 5);
    EXPECT_GT(nonZero, 5) << "the journal should move a fair number of accounts";
  }

  static QProcessEnvironment baseEnv() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    auto set = [&](const char* name, const fs::path& p) {
      env.insert(QString::fromLatin1(name), QString::fromStdString(p.string()));
    };
    set("KALDEO_PROGRAM_DIR", inst_->programDir);
    set("KALDEO_COMMON_APPDATA", inst_->commonAppData);
    set("KALDEO_DOCUMENTS", inst_->documentsDir);
    set("KALDEO_REGISTRY_FILE", inst_->registryFile);
    set("KALDEO_FIREBIRD_LOCK", inst_->lockDir);
    set("FIREBIRD_LOCK", inst_->lockDir);
    set("XDG_RUNTIME_DIR", root_ / "runtime");
    env.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QStringLiteral("CLI-TEST"));
    env.insert(QStringLiteral("KALDEO_OPERATOR"), QStringLiteral("10"));
    env.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("kanri"));
    return env;
  }

  static CliRun run(const QStringList& args, QProcessEnvironment env = baseEnv(),
                    const QByteArray& input = {}) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(KALDEO_EXPORT_EXE), args);
    EXPECT_TRUE(p.waitForStarted());
    p.write(input);
    p.closeWriteChannel();
    return finishRun(p, 300000);
  }

  static QString dir(int i) {
    return QString::fromStdString(inst_->dataFolders[static_cast<std::size_t>(i)].string());
  }
  static QString outFile(const std::string& name) {
    fs::create_directories(root_ / "out");
    return QString::fromStdString((root_ / "out" / name).string());
  }

  // The first column of the first row of one query on the system database; -1 without a row.
  static int systemInteger(const std::string& sql) {
    return systemFirst(sql, -1, [](const fb::Field& f) { return f.asInteger(); });
  }
  // The same as text; empty without a row.
  static std::string systemText(const std::string& sql) {
    return systemFirst(sql, std::string(), [](const fb::Field& f) { return f.asString(); });
  }
  template <typename T, typename Read>
  static T systemFirst(const std::string& sql, T none, Read read) {
    fb::Database db;
    schema::openDatabase(db, (inst_->sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql(sql);
    q.execQuery();
    const T value = q.eof() ? none : read(q.field(0));
    q.close();
    tr.commit();
    db.disconnect();
    return value;
  }

  // Nothing of the tool may stay in the logged-on list.
  static int logonEntries() { return systemInteger("SELECT COUNT(*) FROM LOGONUSERLIST"); }
  static fs::path errorLog() { return inst_->programDir.parent_path() / "FB_ERROR.LOG"; }

  // DATA_STATUS of a data list row: 1 is the mark of damage.
  static int dataListMark(int rec) {
    return systemInteger("SELECT DATA_STATUS FROM DATALIST WHERE REC=" + std::to_string(rec));
  }

  static void execSystem(const std::string& sql) {
    fb::Database db;
    schema::openDatabase(db, (inst_->sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql(sql);
    q.execQuery();
    tr.commit();
    db.disconnect();
  }

  // A demo data set moved onto a share folder that the product settings file declares as
  // drive S, its data list row pointing there (not received), and automatic sharing on for
  // the operator; everything put back when it goes.
  class OnShare {
   public:
    OnShare(int index, const std::string& name, int op = 10)
        : local(inst_->dataFolders[static_cast<std::size_t>(index)]),
          drive(root_ / name),
          share(drive / "tolvanezaimu" / "sv0001"),
          rec_(index + 1),
          op_(op) {
      fs::create_directories(share);
      settingsBefore_ = slurp(settings());
      std::ofstream(settings(), std::ios::app | std::ios::binary)
          << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
      moveSet(local, share);
      execSystem("UPDATE DATALIST SET PASNAME='" + share.string() +
                 "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=" + std::to_string(rec_));
      autoShare(1);
    }
    ~OnShare() {
      autoShare(0);
      for (const auto& e : fs::directory_iterator(local))
        if (e.path().filename().string().rfind("qzacc.", 0) == 0 ||
            e.path().filename().string().rfind(".kaldeo", 0) == 0)
          fs::remove(e.path());
      moveSet(share, local);
      execSystem("UPDATE DATALIST SET PASNAME='" + local.string() +
                 "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=" + std::to_string(rec_));
      std::ofstream(settings(), std::ios::trunc | std::ios::binary) << settingsBefore_;
      std::error_code ec;
      fs::remove_all(drive, ec);
    }
    int kyoyuLock() const {
      fb::Database db;
      schema::openDatabase(db, (inst_->sysDir / "qzdef.fdb").string());
      fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
      tr.start();
      fb::Statement q(tr);
      q.setSql("SELECT KYOYULOCK FROM DATALIST WHERE REC=" + std::to_string(rec_));
      q.execQuery();
      const int v = q.fieldByName("KYOYULOCK").asInteger();
      q.close();
      tr.commit();
      return v;
    }
    // The share's data files (qzacc.*, the information file left out: its marks change).
    std::map<std::string, std::string> shareBytes() const {
      std::map<std::string, std::string> out;
      for (const auto& e : fs::directory_iterator(share))
        if (e.path().filename().string().rfind("qzacc.", 0) == 0 &&
            e.path().filename() != "qzacc.ini")
          out[e.path().filename().string()] = slurp(e.path());
      return out;
    }
    std::string shareIni() const { return slurp(share / "qzacc.ini"); }

    const fs::path local, drive, share;

   private:
    static fs::path settings() { return inst_->dataDir / "TolvaneZaimu.ini"; }
    static void moveSet(const fs::path& from, const fs::path& to) {
      for (const auto& e : fs::directory_iterator(from))
        if (e.is_regular_file() && e.path().filename().string().rfind("qzacc.", 0) == 0)
          fs::rename(e.path(), to / e.path().filename());
    }
    void autoShare(int on) const {
      execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(" +
                 std::to_string(100000000 + op_) + "," + std::to_string(on) + ") MATCHING(OPCODE)");
    }
    int rec_, op_;
    std::string settingsBefore_;
  };

  static fs::path root_;
  static std::unique_ptr<schema::Installation> inst_;
  static Expected expected_[4];
  static Expected partial_;
};

fs::path CliTest::root_;
std::unique_ptr<schema::Installation> CliTest::inst_;
Expected CliTest::expected_[4];
Expected CliTest::partial_;

TEST_F(CliTest, EveryDemoDataSetGivesTheJournalsBalances) {
  const char* names[] = {"corporation", "individual", "medical", "six-month"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(names[i]);
    const QString out = outFile(std::string(names[i]) + ".xml");
    const CliRun r = run({QStringLiteral("--data-dir"), dir(i), QStringLiteral("--out"), out,
                          QStringLiteral("--tax"), QStringLiteral("0")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("中間ファイルが作成されました。")))
        << r.err.toStdString();
    ASSERT_TRUE(fs::exists(out.toStdString()));
    expectBalances(out.toStdString(), expected_[i]);
    EXPECT_EQ(logonEntries(), 0);
  }
  // The run is remembered like the wizard's: Kaldeo.ini names the last file.
  const std::string kaldeoIni = slurp(inst_->dataDir / "ini" / "Kaldeo.ini");
  EXPECT_NE(kaldeoIni.find("[UTIWAKESYO]"), std::string::npos) << kaldeoIni;
  EXPECT_NE(kaldeoIni.find("EXPORTFILE=" + outFile("six-month.xml").toStdString()),
            std::string::npos)
      << kaldeoIni;
}

TEST_F(CliTest, EndSlotLimitsThePeriod) {
  const QString out = outFile("first-quarter.xml");
  const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out,
                        QStringLiteral("--end-slot=2"), QStringLiteral("--tax=0")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  expectBalances(out.toStdString(), partial_);
}

TEST_F(CliTest, RefusalsExitTwoWithTheWizardsMessageAndNoFile) {
  struct Case {
    const char* what;
    int folder;
    const char* op;
    const char* password;
    QString message;
  };
  const std::vector<Case> cases = {
      {"data version 9", 4, "10", "kanri",
       QStringLiteral("このプログラムで処理できるデータバージョンに達していません。\nデータバージョ"
                      "ン:10.0.0以降のデータを選択して下さい。\n（選択したデータのバージョン: 9")},
      {"no right to the data set", 1, "11", "keiri",
       QStringLiteral("このデータを扱う権限がありません。")},
      {"wrong password", 0, "10", "keiri", QStringLiteral("コードまたはパスワードが違います。")},
      {"operator code below 10", 0, "9", "kanri",
       QStringLiteral("コードまたはパスワードが違います。")},
      // The database layer's own report, with the server's code and text, says it all.
      {"missing data folder", -1, "10", "kanri",
       QStringLiteral("ユーザーデータベースの接続処理に失敗しました。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcessEnvironment env = baseEnv();
    env.insert(QStringLiteral("KALDEO_OPERATOR"), QString::fromLatin1(c.op));
    env.insert(QStringLiteral("KALDEO_PASSWORD"), QString::fromLatin1(c.password));
    const QString out = outFile("refused.xml");
    const QString folder =
        c.folder < 0 ? QString::fromStdString((root_ / "no-such-data").string()) : dir(c.folder);
    const CliRun r = run({QStringLiteral("--data-dir"), folder, QStringLiteral("--out"), out}, env);
    EXPECT_EQ(r.exitCode, 2);
    // Said once, and no question a command line cannot answer.
    EXPECT_EQ(r.err.count(c.message), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("データ選択画面"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("中間ファイルが作成されました。")));
    EXPECT_FALSE(fs::exists(out.toStdString()));
    EXPECT_EQ(logonEntries(), 0);
    if (c.folder < 0) {
      EXPECT_TRUE(r.err.contains(QStringLiteral("IBXエラーコード:335544344")))
          << r.err.toStdString();
    }
  }
  // The operator with rights to 0001 exports it.
  QProcessEnvironment env = baseEnv();
  env.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("keiri"));
  const QString out = outFile("operator11.xml");
  const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out,
                        QStringLiteral("--operator"), QStringLiteral("11")},
                       env);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

TEST_F(CliTest, PasswordComesFromTheEnvironmentOrStandardInputOnly) {
  QProcessEnvironment env = baseEnv();
  env.remove(QStringLiteral("KALDEO_PASSWORD"));
  const QString out = outFile("stdin.xml");
  const QStringList args = {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out};
  CliRun r = run(args, env, "kanri\n");
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(fs::exists(out.toStdString()));
  fs::remove(out.toStdString());

  r = run(args, env, "");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("パスワードを読み取れませんでした。")))
      << r.err.toStdString();
  EXPECT_FALSE(fs::exists(out.toStdString()));

  for (const QString& opt : {QStringLiteral("--password"), QStringLiteral("-p")}) {
    r = run(args + QStringList{opt, QStringLiteral("kanri")}, env);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("パスワードは引数では指定できません。")))
        << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out.toStdString()));
  }
  r = run(args + QStringList{QStringLiteral("--password=kanri")}, env);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(r.err.contains(QStringLiteral("kanri")));
  EXPECT_EQ(logonEntries(), 0);
}

TEST_F(CliTest, TargetFolderThatCannotBeWrittenLeavesNoFile) {
  const std::vector<std::pair<const char*, fs::path>> cases = {
      {"missing folder", root_ / "missing" / "x.xml"},
      // The kernel refuses new files in /proc even to root.
      {"unwritable folder", fs::path("/proc") / "kaldeo-cli-test.xml"},
  };
  for (const auto& [what, out] : cases) {
    SCOPED_TRACE(what);
    const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"),
                          QString::fromStdString(out.string())});
    EXPECT_EQ(r.exitCode, 2);
    // A folder that is not there is said before the logon; one that refuses the file, at
    // the save.
    EXPECT_TRUE(r.err.contains(fs::exists(out.parent_path())
                                   ? QStringLiteral("中間ファイルの作成に失敗しました。")
                                   : QStringLiteral("保存先のフォルダ")))
        << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out));
    if (fs::exists(out.parent_path()) && out.parent_path() != "/proc") {
      EXPECT_TRUE(fs::is_empty(out.parent_path()));
    }
    EXPECT_EQ(logonEntries(), 0);
  }
}

TEST_F(CliTest, UnsafeTargetsAreRefusedBeforeAnyExportAndStayUntouched) {
  const fs::path company = inst_->dataFolders[0] / "qzacc.fdb";
  const fs::path system = inst_->sysDir / "qzdef.fdb";
  const fs::path info = inst_->dataFolders[0] / "qzacc.ini";
  const fs::path link = root_ / "out" / "link-to-books.xml";
  const fs::path fifo = root_ / "out" / "cli.fifo";
  fs::create_directories(root_ / "out");
  fs::remove(link);
  fs::create_symlink(company, link);
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* what;
    fs::path out;
    fs::path untouched;  // the file whose bytes must stay
    QString reason;
  };
  const std::vector<Case> cases = {
      {"company database", company, company, QStringLiteral("データベースファイルのため")},
      {"system database", system, system, QStringLiteral("データベースファイルのため")},
      {"data information file", info, info, QStringLiteral("アプリケーションの設定ファイルのため")},
      {"link to the company database", link, company, QStringLiteral("データベースファイルのため")},
      {"FIFO", fifo, {}, QStringLiteral("特殊なファイルのため")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string before = c.untouched.empty() ? std::string() : slurp(c.untouched);
    const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"),
                          QString::fromStdString(c.out.string())});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(
        QStringLiteral("中間ファイル「%1」は").arg(QString::fromStdString(c.out.string()))))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.reason)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("中間ファイルが作成されました。")));
    if (!c.untouched.empty()) {
      EXPECT_TRUE(slurp(c.untouched) == before) << "bytes changed";
    }
    EXPECT_EQ(logonEntries(), 0);
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_TRUE(fs::is_fifo(fifo));
  for (const fs::path& folder : {inst_->dataFolders[0], inst_->sysDir}) {
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().find(".XXXXXX"), std::string::npos) << e.path();
  }

  // In a batch one unsafe target stops every export of the run.
  const QString fine = outFile("batch-fine.xml");
  const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), fine,
                        QStringLiteral("--data-dir"), dir(2), QStringLiteral("--out"),
                        QString::fromStdString(system.string())});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(fs::exists(fine.toStdString()));
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\tNG\t"))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("データベースファイル"))) << lines[2].toStdString();
}

TEST_F(CliTest, TwoDataSetsIntoOneFileAreRefusedBeforeAnyExport) {
  // A previous intermediate file at the target keeps its bytes.
  const fs::path same = root_ / "out" / "same.xml";
  fs::create_directories(same.parent_path() / "sub");
  const std::string previous = "<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\n<REPORT/>\n";
  std::ofstream(same, std::ios::binary) << previous;
  const fs::path link = root_ / "out" / "same-link.xml";
  fs::remove(link);
  fs::create_symlink("same.xml", link);
  const QString sameText = QString::fromStdString(same.string());
  const std::vector<std::pair<const char*, QString>> seconds = {
      {"the same path", sameText},
      {"through ..", QString::fromStdString((root_ / "out" / "sub" / ".." / "same.xml").string())},
      {"through a link", QString::fromStdString(link.string())},
  };
  for (const auto& [what, second] : seconds) {
    SCOPED_TRACE(what);
    const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), sameText,
                          QStringLiteral("--data-dir"), dir(2), QStringLiteral("--out"), second});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("1 番目と 2 番目の出力先で同じファイルです")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("中間ファイルが作成されました。")));
    EXPECT_EQ(slurp(same), previous);
    EXPECT_TRUE(r.out.contains(QStringLiteral("作成 0 件 / 失敗 2 件"))) << r.out.toStdString();
    EXPECT_EQ(logonEntries(), 0);
  }
  // The same in a list file.
  const fs::path list = root_ / "same-list.txt";
  std::ofstream(list) << dir(0).toStdString() << "\t" << same.string() << "\n"
                      << dir(2).toStdString() << "\t" << link.string() << "\n";
  const CliRun r = run({QStringLiteral("--list"), QString::fromStdString(list.string())});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("同じファイルです"))) << r.err.toStdString();
  EXPECT_EQ(slurp(same), previous);
  EXPECT_TRUE(fs::is_symlink(link));
}

TEST_F(CliTest, ALinkedTargetIsWrittenWhereTheLinkEnds) {
  const fs::path real = root_ / "out" / "linked" / "real.xml";
  const fs::path link = root_ / "out" / "to-real.xml";
  fs::create_directories(real.parent_path());
  fs::remove(real);
  fs::remove(link);
  fs::create_symlink(real, link);
  const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"),
                        QString::fromStdString(link.string()), QStringLiteral("--tax=0")});
  ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), real);
  expectBalances(real, expected_[0]);
}

TEST_F(CliTest, SeveralDataSetsInOneRunGiveATable) {
  const QString a = outFile("multi-1.xml");
  const QString b = outFile("multi-5.xml");
  CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), a,
                  QStringLiteral("--data-dir"), dir(4), QStringLiteral("--out"), b});
  EXPECT_EQ(r.exitCode, 2) << "one data set failed";
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 4) << r.out.toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\tOK\t") + dir(0))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2\tNG\t") + dir(4))) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("データバージョン"))) << lines[2].toStdString();
  EXPECT_EQ(lines[3], QStringLiteral("作成 1 件 / 失敗 1 件"));
  EXPECT_TRUE(fs::exists(a.toStdString()));
  EXPECT_FALSE(fs::exists(b.toStdString()));

  // A list file: both data sets of operator 11's rights; all created gives 0.
  const fs::path list = root_ / "list.txt";
  std::ofstream(list) << "# data folder<TAB>file\n"
                      << dir(0).toStdString() << "\t" << outFile("list-1.xml").toStdString()
                      << "\n\n"
                      << dir(2).toStdString() << "\t" << outFile("list-3.xml").toStdString()
                      << "\n";
  r = run({QStringLiteral("--list"), QString::fromStdString(list.string())});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("作成 2 件 / 失敗 0 件"))) << r.out.toStdString();
  EXPECT_TRUE(fs::exists(outFile("list-1.xml").toStdString()));
  EXPECT_TRUE(fs::exists(outFile("list-3.xml").toStdString()));
  EXPECT_EQ(logonEntries(), 0);
}

// A year-end batch: one logon and one attachment of the system database however many data
// sets, while each data set still meets its own rights and version checks in the middle of
// the run. The system database counts its attachments and its logon entries itself.
TEST_F(CliTest, ABatchLogsOnOnceAndStillChecksEveryDataSet) {
  execSystem("CREATE TABLE RUN_COUNTS (KIND VARCHAR(10) NOT NULL PRIMARY KEY, N INTEGER)");
  execSystem("INSERT INTO RUN_COUNTS VALUES ('attach', 0)");
  execSystem("INSERT INTO RUN_COUNTS VALUES ('logon', 0)");
  execSystem("GRANT ALL ON RUN_COUNTS TO PUBLIC");
  execSystem(
      "CREATE TRIGGER RUN_COUNT_ATTACH ON CONNECT AS BEGIN "
      "UPDATE RUN_COUNTS SET N = N + 1 WHERE KIND = 'attach'; END");
  execSystem(
      "CREATE TRIGGER RUN_COUNT_LOGON FOR LOGONUSERLIST AFTER INSERT AS BEGIN "
      "UPDATE RUN_COUNTS SET N = N + 1 WHERE KIND = 'logon'; END");
  struct Counts {
    int attach = 0, logon = 0;
  };
  // The reading attachment counts itself once.
  auto counts = [] {
    fb::Database db;
    schema::openDatabase(db, (inst_->sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT KIND, N FROM RUN_COUNTS");
    Counts c;
    for (q.execQuery(); !q.eof(); q.next())
      (q.fieldByName("KIND").asString() == "attach" ? c.attach : c.logon) =
          q.fieldByName("N").asInteger();
    q.close();
    tr.commit();
    db.disconnect();
    return c;
  };

  struct Case {
    const char* what;
    const char* op;
    const char* password;
    std::vector<int> folders;
    std::vector<bool> made;
    QString refusal;  // the refused data set's message, said once
  };
  const std::vector<Case> cases = {
      {"administrator: data version 9 between two current data sets",
       "10",
       "kanri",
       {0, 4, 3, 0, 2},
       {true, false, true, true, true},
       QStringLiteral("このプログラムで処理できるデータバージョンに達していません。")},
      {"operator 11: a data set without rights between two with",
       "11",
       "keiri",
       {0, 1, 2},
       {true, false, true},
       QStringLiteral("このデータを扱う権限がありません。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QProcessEnvironment env = baseEnv();
    env.insert(QStringLiteral("KALDEO_OPERATOR"), QString::fromLatin1(c.op));
    env.insert(QStringLiteral("KALDEO_PASSWORD"), QString::fromLatin1(c.password));
    QStringList args;
    std::vector<QString> outs;
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      outs.push_back(outFile("batch-" + std::string(c.op) + "-" + std::to_string(i) + ".xml"));
      fs::remove(outs.back().toStdString());
      args << QStringLiteral("--data-dir") << dir(c.folders[i]) << QStringLiteral("--out")
           << outs.back();
    }
    const Counts before = counts();
    const CliRun r = run(args, env);
    const Counts after = counts();
    EXPECT_EQ(after.attach - before.attach - 1, 1) << "attachments of the system database";
    EXPECT_EQ(after.logon - before.logon, 1) << "logons";
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_EQ(r.err.count(c.refusal), 1) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(c.folders.size()) + 2) << r.out.toStdString();
    for (std::size_t i = 0; i < c.folders.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(fs::exists(outs[i].toStdString()), c.made[i]);
      EXPECT_TRUE(lines[static_cast<qsizetype>(i) + 1].startsWith(
          QStringLiteral("%1\t%2\t").arg(i + 1).arg(c.made[i] ? "OK" : "NG")))
          << lines[static_cast<qsizetype>(i) + 1].toStdString();
      if (c.made[i]) expectBalances(outs[i].toStdString(), expected_[c.folders[i]]);
    }
    EXPECT_EQ(logonEntries(), 0);
  }
  execSystem("DROP TRIGGER RUN_COUNT_LOGON");
  execSystem("DROP TRIGGER RUN_COUNT_ATTACH");
  execSystem("DROP TABLE RUN_COUNTS");
}

TEST_F(CliTest, BadOptionsAreRefusedBeforeAnythingRuns) {
  const QString out = outFile("bad.xml");
  const QStringList pair = {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out};
  const std::vector<std::pair<QStringList, QString>> cases = {
      {pair + QStringList{QStringLiteral("--tax"), QStringLiteral("2")},
       QStringLiteral("--tax は")},
      {pair + QStringList{QStringLiteral("--end-slot"), QStringLiteral("16")},
       QStringLiteral("--end-slot は")},
      {pair + QStringList{QStringLiteral("--end-slot"), QStringLiteral("1x")},
       QStringLiteral("--end-slot は")},
      {pair + QStringList{QStringLiteral("--bogus")},
       QStringLiteral("不明なオプションです: --bogus\n")},
      {pair + QStringList{QStringLiteral("--tax")}, QStringLiteral("--tax に値がありません。")},
      {{QStringLiteral("--data-dir"), dir(0)}, QStringLiteral("--out がありません")},
      {{QStringLiteral("--out"), out}, QStringLiteral("--data-dir がありません")},
      {{}, QStringLiteral("出力するデータがありません")},
      {pair + QStringList{QStringLiteral("extra")}, QStringLiteral("余分な引数があります")},
      {{QStringLiteral("--list"), QString::fromStdString((root_ / "no-list").string())},
       QStringLiteral("一覧ファイルを開けません")},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(args.join(u' ').toStdString());
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out.toStdString()));
  }
  // A mistyped option or a stray word may be the password: named, never repeated.
  const std::vector<std::pair<QString, QString>> secrets = {
      {QStringLiteral("--PASSWORD=kanri"), QStringLiteral("不明なオプションです: --PASSWORD\n")},
      {QStringLiteral("-P=kanri"), QStringLiteral("不明なオプションです: -P\n")},
      {QStringLiteral("kanri"), QStringLiteral("余分な引数があります（5 番目の引数")},
  };
  for (const auto& [arg, message] : secrets) {
    SCOPED_TRACE(arg.toStdString());
    const CliRun r = run(pair + QStringList{arg});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("kanri"))) << r.err.toStdString();
  }
  QProcessEnvironment env = baseEnv();
  env.remove(QStringLiteral("KALDEO_OPERATOR"));
  CliRun r = run(pair, env);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("オペレータコードが指定されていません。")));

  r = run({QStringLiteral("--help")});
  EXPECT_EQ(r.exitCode, 0);
  for (const char* opt : {"--data-dir", "--out", "--end-slot", "--tax", "--operator", "--host",
                          "--list", "KALDEO_PASSWORD"})
    EXPECT_TRUE(r.out.contains(QString::fromLatin1(opt))) << opt;
}

TEST_F(CliTest, StartGuardsOfTheFamilyStopTheTool) {
  const std::vector<std::pair<const char*, QString>> cases = {
      {"PELINOR000",
       QStringLiteral("MERLOQ財務が起動しています。同時に起動することは出来ません。")},
      {"PELINOR_TOOLS", QStringLiteral("MERLOQ財務ツールが起動しています。")},
      {"KALDEO_RENDO", QStringLiteral("アプリケーションは既に起動しています。")},
  };
  const QString out = outFile("guarded.xml");
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name);
    NamedLock held{QString::fromLatin1(name)};
    ASSERT_TRUE(held.tryAcquire());
    const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(message)) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out.toStdString()));
  }
}

TEST_F(CliTest, SharedDataSetNotReceivedIsRefused) {
  // Data set 0004 as the working copy of a data set kept on a share and not taken out.
  execSystem(
      "UPDATE DATALIST SET PASNAME='/share/tolvanezaimu/data/0004', NETDRIVE=1, "
      "KYOYULOCK=0 WHERE REC=4");
  const QString out = outFile("shared.xml");
  const CliRun r = run({QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out});
  execSystem("UPDATE DATALIST SET PASNAME='" + inst_->dataFolders[3].string() +
             "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=4");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("このデータは共有取得が行われていません。")))
      << r.err.toStdString();
  EXPECT_FALSE(fs::exists(out.toStdString()));
  EXPECT_EQ(logonEntries(), 0);
}

// A data set kept on a share folder that the product settings file declares as share drive S.
// With the operator's automatic sharing on, the tool receives it, exports it and stores it
// back, and says so in its table; with it off the data set is refused as before. A receive
// stopped between two files leaves the share's copy as it was, and the next run works.
TEST_F(CliTest, SharedDataSetFollowsTheOperatorsAutoShareSetting) {
  const fs::path local = inst_->dataFolders[3];
  const fs::path drive = root_ / "share";
  const fs::path share = drive / "tolvanezaimu" / "sv0001";
  fs::create_directories(share);
  const fs::path settings = inst_->dataDir / "TolvaneZaimu.ini";
  ASSERT_TRUE(fs::exists(settings));
  const std::string settingsBefore = slurp(settings);
  std::ofstream(settings, std::ios::app | std::ios::binary)
      << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
  // Every file of the data set (qzacc.*) moves.
  const auto moveSet = [](const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::directory_iterator(from))
      if (e.is_regular_file() && e.path().filename().string().rfind("qzacc.", 0) == 0)
        fs::rename(e.path(), to / e.path().filename());
  };
  moveSet(local, share);
  execSystem("UPDATE DATALIST SET PASNAME='" + share.string() +
             "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=4");
  const auto autoShare = [](int on) {
    execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(100000010," +
               std::to_string(on) + ") MATCHING(OPCODE)");
  };
  const auto kyoyuLock = [] {
    fb::Database db;
    schema::openDatabase(db, (inst_->sysDir / "qzdef.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT KYOYULOCK FROM DATALIST WHERE REC=4");
    q.execQuery();
    const int v = q.fieldByName("KYOYULOCK").asInteger();
    q.close();
    tr.commit();
    return v;
  };
  const std::string shareDb = slurp(share / "qzacc.fdb");
  const QString out = outFile("shared-on.xml");
  fs::remove(out.toStdString());

  autoShare(0);
  CliRun r = run({QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("このデータは共有取得が行われていません。")))
      << r.err.toStdString();
  EXPECT_FALSE(fs::exists(local / "qzacc.fdb"));

  autoShare(1);
  QProcessEnvironment stopping = baseEnv();
  stopping.insert(QStringLiteral("KALDEO_TEST_STOP_COPY_AFTER"), QStringLiteral("1"));
  r = run({QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out}, stopping);
  EXPECT_EQ(r.exitCode, 86) << r.err.toStdString();
  EXPECT_EQ(slurp(share / "qzacc.fdb"), shareDb);
  EXPECT_FALSE(fs::exists(local / "qzacc.fdb"));
  EXPECT_EQ(kyoyuLock(), 0);

  const QString first = outFile("shared-first.xml");
  r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), first,
           QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("（共有: 受信しました、保管しました）")))
      << r.out.toStdString();
  expectBalances(out.toStdString(), expected_[3]);
  EXPECT_EQ(kyoyuLock(), 0);
  const std::string shareIni = slurp(share / "qzacc.ini");
  EXPECT_NE(shareIni.find("SHARE_STATUS=1"), std::string::npos) << shareIni;
  EXPECT_NE(shareIni.find("\nSTATUS=1"), std::string::npos) << shareIni;
  EXPECT_TRUE(fs::exists(local / "qzacc.fdb"));
  // No temporary copy is left on the share or locally.
  for (const fs::path& folder : {share, local})
    for (const auto& e : fs::directory_iterator(folder))
      EXPECT_EQ(e.path().filename().string().rfind(".kaldeo-copy-", 0), std::string::npos)
          << e.path();
  EXPECT_EQ(logonEntries(), 0);

  autoShare(0);
  moveSet(share, local);
  execSystem("UPDATE DATALIST SET PASNAME='" + local.string() +
             "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=4");
  std::ofstream(settings, std::ios::trunc | std::ios::binary) << settingsBefore;
}

// A received shared data set whose working copy is unsound, or whose share is not there, is
// never stored back: the share keeps its bytes and stays taken out, the run ends with exit
// code 2, the message says why, and the report's share object says refused. Once the copy is
// sound again the next run stores it back. Links planted on the share stop the receive.
TEST_F(CliTest, OnlyASoundCopyGoesBackToTheShare) {
  const fs::path local = inst_->dataFolders[3];
  const fs::path drive = root_ / "share-sound";
  const fs::path shareRoot = drive / "tolvanezaimu";
  const fs::path share = shareRoot / "sv0001";
  fs::create_directories(share);
  const fs::path settings = inst_->dataDir / "TolvaneZaimu.ini";
  const std::string settingsBefore = slurp(settings);
  std::ofstream(settings, std::ios::app | std::ios::binary)
      << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
  const auto moveSet = [](const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::directory_iterator(from))
      if (e.is_regular_file() && e.path().filename().string().rfind("qzacc.", 0) == 0)
        fs::rename(e.path(), to / e.path().filename());
  };
  moveSet(local, share);
  execSystem("UPDATE DATALIST SET PASNAME='" + share.string() +
             "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=4");
  const auto autoShare = [](int on) {
    execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(100000010," +
               std::to_string(on) + ") MATCHING(OPCODE)");
  };
  autoShare(1);
  const QString out = outFile("sound.xml");
  const QString report = outFile("sound-report.json");
  const QStringList args{QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out,
                         QStringLiteral("--report"),   report};
  const auto shareObject = [&] {
    const QJsonObject root =
        QJsonDocument::fromJson(QByteArray::fromStdString(slurp(report.toStdString()))).object();
    return root.value(QStringLiteral("dataSets"))
        .toArray()
        .at(0)
        .toObject()
        .value(QStringLiteral("share"))
        .toObject();
  };

  // --check neither receives nor stores back.
  CliRun r = run({QStringLiteral("--check"), QStringLiteral("--data-dir"), dir(3)});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(fs::exists(local / "qzacc.fdb"));

  // Received, and the run stopped before its store back: taken out by this computer.
  QProcessEnvironment stopping = baseEnv();
  stopping.insert(QStringLiteral("KALDEO_TEST_STOP_AT"), QStringLiteral("store-lock"));
  r = run(args, stopping);
  ASSERT_EQ(r.exitCode, 86) << r.err.toStdString();
  ASSERT_TRUE(fs::exists(local / "qzacc.fdb"));
  const std::string shareDb = slurp(share / "qzacc.fdb");
  const std::string goodDb = slurp(local / "qzacc.fdb");
  const std::string goodIni = slurp(local / "qzacc.ini");
  EXPECT_NE(slurp(share / "qzacc.ini").find("SHARE_STATUS=2"), std::string::npos);

  const auto expectShareKept = [&](const char* what) {
    EXPECT_TRUE(slurp(share / "qzacc.fdb") == shareDb) << what;
    EXPECT_NE(slurp(share / "qzacc.ini").find("SHARE_STATUS=2"), std::string::npos) << what;
  };
  // Four kinds of damage to the working copy.
  const std::size_t size = goodDb.size();
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"zeroed pages",
       goodDb.substr(0, size / 3) + std::string(size / 3, '\0') + goodDb.substr(2 * (size / 3))},
      {"truncated", goodDb.substr(0, size / 2)},
      {"random bytes",
       [&] {
         std::string s(size, '\0');
         std::uint32_t x = 12345;
         for (char& c : s) c = static_cast<char>((x = x * 1103515245u + 12345u) >> 16);
         return s;
       }()},
      {"bad header", std::string(1024, '\x5a') + goodDb.substr(1024)},
  };
  bool firstDamage = true;
  for (const auto& [what, bytes] : damaged) {
    std::ofstream(local / "qzacc.fdb", std::ios::binary | std::ios::trunc) << bytes;
    r = run(args);
    EXPECT_EQ(r.exitCode, 2) << what << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("共有データの自動保管を中止します")))
        << what << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("共有データを保管しました"))) << what;
    expectShareKept(what);
    EXPECT_EQ(shareObject().value(QStringLiteral("storeBack")).toString(),
              QStringLiteral("refused"))
        << what;
    // The data check found it damaged: marked in the information file and in the data list,
    // as the wizard marks it. A copy that cannot even be attached was not checked.
    if (dataListMark(4) == 1) {
      EXPECT_NE(slurp(local / "qzacc.ini").find("\nSTATUS=10"), std::string::npos) << what;
      std::ofstream(local / "qzacc.fdb", std::ios::binary | std::ios::trunc) << goodDb;
      std::ofstream(local / "qzacc.ini", std::ios::binary | std::ios::trunc) << goodIni;
      if (firstDamage) {
        // Good files put back by hand leave the list's mark: still refused, still kept.
        r = run(args);
        EXPECT_EQ(r.exitCode, 2) << what << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(QStringLiteral("このデータは破損のため処理が行えません。")))
            << what << r.err.toStdString();
        expectShareKept(what);
        firstDamage = false;
      }
      // As the operator clears it in the data's details once the data is restored.
      execSystem("UPDATE DATALIST SET DATA_STATUS=0 WHERE REC=4");
    }
    std::ofstream(local / "qzacc.fdb", std::ios::binary | std::ios::trunc) << goodDb;
    std::ofstream(local / "qzacc.ini", std::ios::binary | std::ios::trunc) << goodIni;
  }
  EXPECT_FALSE(firstDamage) << "no damaged copy was found by the data check";

  // The share is gone (an unmounted drive leaves its empty folder): nothing is written.
  fs::rename(shareRoot, drive / "elsewhere");
  r = run(args);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("がありません"))) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(shareRoot));
  fs::rename(drive / "elsewhere", shareRoot);
  expectShareKept("unmounted");

  // The share answers from another mount than the one it was taken out from.
  const fs::path mountinfo = root_ / "sound-mountinfo";
  std::ofstream(mountinfo, std::ios::binary | std::ios::trunc)
      << "36 35 98:0 / " << drive.string() << " rw - cifs //other/share rw\n";
  QProcessEnvironment moved = baseEnv();
  moved.insert(QStringLiteral("KALDEO_MOUNTINFO"), QString::fromStdString(mountinfo.string()));
  r = run(args, moved);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("別の場所を指しています"))) << r.err.toStdString();
  expectShareKept("moved");

  // The working copy given up (its files deleted): the next run takes the share's copy, this
  // computer's last stored state, out again and stores it back. The data list's damage mark,
  // which was the deleted copy's, goes with it.
  for (const auto& e : fs::directory_iterator(local))
    if (e.path().filename().string().rfind("qzacc.", 0) == 0) fs::remove(e.path());
  execSystem("UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=4");
  r = run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(shareObject().value(QStringLiteral("receive")).toString(), QStringLiteral("received"));
  EXPECT_EQ(dataListMark(4), 0);

  // Sound again: stored back, and the share is free.
  r = run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(shareObject().value(QStringLiteral("storeBack")).toString(), QStringLiteral("stored"));
  EXPECT_NE(slurp(share / "qzacc.ini").find("SHARE_STATUS=1"), std::string::npos);

  // A link on the share: nothing is received through it.
  const fs::path privateFile = root_ / "private-of-the-user";
  std::ofstream(privateFile, std::ios::binary) << "private";
  fs::permissions(privateFile, fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  fs::create_symlink(privateFile, share / "qzacc.txt");
  for (const auto& e : fs::directory_iterator(local))
    if (e.path().filename().string().rfind("qzacc.", 0) == 0) fs::remove(e.path());
  r = run(args);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("リンク"))) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(local / "qzacc.txt"));
  EXPECT_FALSE(fs::exists(local / "qzacc.fdb"));
  EXPECT_EQ(slurp(privateFile), "private");
  EXPECT_EQ(shareObject().value(QStringLiteral("receive")).toString(), QStringLiteral("refused"));
  fs::remove(share / "qzacc.txt");

  autoShare(0);
  for (const auto& e : fs::directory_iterator(local))
    if (e.path().filename().string().rfind("qzacc.", 0) == 0 ||
        e.path().filename().string().rfind(".kaldeo", 0) == 0)
      fs::remove(e.path());
  moveSet(share, local);
  execSystem("UPDATE DATALIST SET PASNAME='" + local.string() +
             "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=4");
  std::ofstream(settings, std::ios::trunc | std::ios::binary) << settingsBefore;
}

// A data set refused right after its receive (the operator has no rights to it, its data
// version is not read by this program) was never used: it is released, not stored back. The
// share keeps every byte and becomes free, the data list row says not received, the run ends
// with exit code 2 and says so, and the report's share object says released.
TEST_F(CliTest, ADataSetRefusedAfterItsReceiveIsReleasedWithoutCopyingBack) {
  struct Case {
    const char* what;
    int folder;
    const char* op;
    const char* password;
    QString refusal;
  };
  const std::vector<Case> cases = {
      {"data version 9", 4, "10", "kanri",
       QStringLiteral("このプログラムで処理できるデータバージョンに達していません。")},
      {"no right to the data set", 1, "11", "keiri",
       QStringLiteral("このデータを扱う権限がありません。")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnShare set(c.folder, std::string("share-release-") + c.op, std::atoi(c.op));
    const auto before = set.shareBytes();
    ASSERT_FALSE(before.empty());
    QProcessEnvironment env = baseEnv();
    env.insert(QStringLiteral("KALDEO_OPERATOR"), QString::fromLatin1(c.op));
    env.insert(QStringLiteral("KALDEO_PASSWORD"), QString::fromLatin1(c.password));
    const QString out = outFile("released.xml");
    const QString report = outFile("released-report.json");
    fs::remove(out.toStdString());
    const CliRun r = run({QStringLiteral("--data-dir"), dir(c.folder), QStringLiteral("--out"), out,
                          QStringLiteral("--report"), report},
                         env);
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.refusal)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("共有データを受信しました。")))
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("受信した共有データは保管せずに空きに戻しました。")))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("共有データを保管しました"))) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out.toStdString()));
    EXPECT_TRUE(set.shareBytes() == before) << "nothing of the local copy went to the share";
    EXPECT_NE(set.shareIni().find("SHARE_STATUS=1"), std::string::npos) << set.shareIni();
    EXPECT_NE(set.shareIni().find("\nSTATUS=1"), std::string::npos) << set.shareIni();
    EXPECT_EQ(set.kyoyuLock(), 0);
    const QJsonObject share =
        QJsonDocument::fromJson(QByteArray::fromStdString(slurp(report.toStdString())))
            .object()
            .value(QStringLiteral("dataSets"))
            .toArray()
            .at(0)
            .toObject()
            .value(QStringLiteral("share"))
            .toObject();
    EXPECT_EQ(share.value(QStringLiteral("receive")).toString(), QStringLiteral("received"));
    EXPECT_EQ(share.value(QStringLiteral("storeBack")).toString(), QStringLiteral("released"));
    EXPECT_EQ(logonEntries(), 0);
  }
}

// A share that cannot take the files (mounted read-only, or full) is not stored back: exit
// code 2, the reason said, the share's copy unchanged and still taken out; once writable with
// room again, the next run stores back. The share is a small file system of this test's own,
// mounted in the test run's private mount namespace.
TEST_F(CliTest, AReadOnlyOrFullShareFailsTheRunAndKeepsItsCopy) {
  if (::geteuid() != 0 || !std::getenv("KALDEO_TEST_NAMESPACE"))
    GTEST_SKIP() << "needs root in the test run's own mount namespace (scripts/sandbox.sh)";
  const fs::path local = inst_->dataFolders[3];
  const fs::path drive = root_ / "share-small";
  const fs::path share = drive / "tolvanezaimu" / "sv0001";
  fs::create_directories(drive);
  std::uintmax_t setSize = 0;
  for (const auto& e : fs::directory_iterator(local))
    if (e.is_regular_file() && e.path().filename().string().rfind("qzacc.", 0) == 0)
      setSize += e.file_size();
  const auto sh = [](const std::string& cmd) { return std::system(cmd.c_str()); };
  ASSERT_EQ(sh("mount -t tmpfs -o size=" + std::to_string(setSize * 3 + (1 << 20)) +
               " kaldeo-test-share " + drive.string()),
            0);
  fs::create_directories(share);
  const fs::path settings = inst_->dataDir / "TolvaneZaimu.ini";
  const std::string settingsBefore = slurp(settings);
  std::ofstream(settings, std::ios::app | std::ios::binary)
      << "\r\n[SHAREDRIVE]\r\nS=" << drive.string() << "\r\n";
  // Across file systems: copied, then removed.
  const auto moveSet = [](const fs::path& from, const fs::path& to) {
    for (const auto& e : fs::directory_iterator(from))
      if (e.is_regular_file() && e.path().filename().string().rfind("qzacc.", 0) == 0) {
        fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing);
        fs::remove(e.path());
      }
  };
  moveSet(local, share);
  execSystem("UPDATE DATALIST SET PASNAME='" + share.string() +
             "', NETDRIVE=1, KYOYULOCK=0 WHERE REC=4");
  execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(100000010,1) MATCHING(OPCODE)");
  const QString out = outFile("small.xml");
  const QStringList args{QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out};

  QProcessEnvironment stopping = baseEnv();
  stopping.insert(QStringLiteral("KALDEO_TEST_STOP_AT"), QStringLiteral("store-lock"));
  CliRun r = run(args, stopping);
  ASSERT_EQ(r.exitCode, 86) << r.err.toStdString();
  const std::string shareDb = slurp(share / "qzacc.fdb");
  const auto expectShareKept = [&](const char* what) {
    EXPECT_TRUE(slurp(share / "qzacc.fdb") == shareDb) << what;
    EXPECT_NE(slurp(share / "qzacc.ini").find("SHARE_STATUS=2"), std::string::npos) << what;
    for (const auto& e : fs::directory_iterator(share))
      EXPECT_EQ(e.path().filename().string().rfind(".kaldeo-copy-", 0), std::string::npos)
          << what << " " << e.path();
  };

  ASSERT_EQ(sh("mount -o remount,ro " + drive.string()), 0);
  r = run(args);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("共有データの保管に失敗しました")))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("共有データを保管しました"))) << r.err.toStdString();
  ASSERT_EQ(sh("mount -o remount,rw " + drive.string()), 0);
  expectShareKept("read-only");

  // Full: less room than the database needs.
  {
    std::ofstream filler(drive / "filler", std::ios::binary);
    const std::string block(1 << 16, 'x');
    while (fs::space(drive).available > setSize / 2 && filler.write(block.data(), block.size())) {
    }
  }
  r = run(args);
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("共有データの保管に失敗しました")))
      << r.err.toStdString();
  expectShareKept("full");
  fs::remove(drive / "filler");

  r = run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_NE(slurp(share / "qzacc.ini").find("SHARE_STATUS=1"), std::string::npos);

  execSystem("UPDATE OR INSERT INTO SYSDEF(OPCODE,RESERVE4) VALUES(100000010,0) MATCHING(OPCODE)");
  for (const auto& e : fs::directory_iterator(local))
    if (e.path().filename().string().rfind("qzacc.", 0) == 0 ||
        e.path().filename().string().rfind(".kaldeo", 0) == 0)
      fs::remove(e.path());
  moveSet(share, local);
  execSystem("UPDATE DATALIST SET PASNAME='" + local.string() +
             "', NETDRIVE=0, KYOYULOCK=0 WHERE REC=4");
  std::ofstream(settings, std::ios::trunc | std::ios::binary) << settingsBefore;
  EXPECT_EQ(sh("umount " + drive.string()), 0);
}

// ---- balance checks, the run report and --strict ----

TEST_F(CliTest, CheckPrintsTheFindingsAndWritesNothing) {
  const QString out = outFile("checked.xml");
  fs::remove(out.toStdString());
  CliRun r = run({QStringLiteral("--check"), QStringLiteral("--data-dir"), dir(0),
                  QStringLiteral("--out"), out, QStringLiteral("--tax=1")});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(out.toStdString()));
  // Kaldeo.ini does not remember a file that was not made.
  EXPECT_EQ(slurp(inst_->dataDir / "ini" / "Kaldeo.ini").find("checked.xml"), std::string::npos);
  EXPECT_TRUE(r.out.contains(dir(0))) << r.out.toStdString();
  // The generated journal is double-entry: the books balance.
  EXPECT_FALSE(r.out.contains(QStringLiteral("books-balance"))) << r.out.toStdString();
  // The demo's sub-account 髙橋商事 and the basis chosen against the data set's own.
  EXPECT_TRUE(r.out.contains(QStringLiteral("「髙」はJIS X 0208にない文字です")))
      << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("注意 tax-basis: 消費税計算区分（税抜き）")))
      << r.out.toStdString();
  EXPECT_EQ(logonEntries(), 0);

  // Without --out, for several data sets; the refused data set fails the run as usual.
  r = run({QStringLiteral("--check"), QStringLiteral("--data-dir"), dir(0),
           QStringLiteral("--data-dir"), dir(4)});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.out.contains(QStringLiteral("確認 1 件 / 失敗 1 件"))) << r.out.toStdString();

  // --strict: the warnings fail the check.
  r = run({QStringLiteral("--check"), QStringLiteral("--strict"), QStringLiteral("--data-dir"),
           dir(0)});
  EXPECT_EQ(r.exitCode, 2) << r.out.toStdString();
}

TEST_F(CliTest, StrictRefusesTheFileOfADataSetWithWarnings) {
  const QString out = outFile("strict.xml");
  const std::string older = "<?xml version=\"1.0\"?><REPORT>older</REPORT>";
  std::ofstream(out.toStdString(), std::ios::binary) << older;
  const CliRun r = run({QStringLiteral("--strict"), QStringLiteral("--data-dir"), dir(0),
                        QStringLiteral("--out"), out});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("--strict"))) << r.err.toStdString();
  EXPECT_EQ(slurp(out.toStdString()), older);
  EXPECT_EQ(logonEntries(), 0);
}

TEST_F(CliTest, TheReportRecordsTheRunAndLeavesTheFileAsItWas) {
  const QString plain = outFile("report-plain.xml");
  const QString reported = outFile("report-with.xml");
  const QString report = outFile("run-report.json");
  fs::remove(report.toStdString());
  ASSERT_EQ(run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), plain}).exitCode,
            0);
  const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), reported,
                        QStringLiteral("--data-dir"), dir(4), QStringLiteral("--out"),
                        outFile("r5.xml"), QStringLiteral("--report"), report});
  EXPECT_EQ(r.exitCode, 2) << "data set 0005 is refused";
  const std::string bytes = slurp(reported.toStdString());
  EXPECT_EQ(bytes, slurp(plain.toStdString()));

  const std::string json = slurp(report.toStdString());
  EXPECT_EQ(json.find("kanri"), std::string::npos) << "never the password";
  const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(json)).object();
  EXPECT_EQ(root.value(QStringLiteral("format")).toString(),
            QStringLiteral("kaldeo-export-report"));
  EXPECT_EQ(root.value(QStringLiteral("exitCode")).toInt(), 2);
  const QJsonArray sets = root.value(QStringLiteral("dataSets")).toArray();
  ASSERT_EQ(sets.size(), 2);
  const QJsonObject a = sets[0].toObject();
  EXPECT_EQ(a.value(QStringLiteral("dataFolder")).toString(), dir(0));
  EXPECT_FALSE(a.value(QStringLiteral("companyName")).toString().isEmpty());
  EXPECT_EQ(a.value(QStringLiteral("operator")).toString(), QStringLiteral("10"));
  EXPECT_EQ(a.value(QStringLiteral("outcome")).toString(), QStringLiteral("created"));
  EXPECT_EQ(a.value(QStringLiteral("fiscalYear")).toObject().value(QStringLiteral("from")),
            QStringLiteral("2024-04-01"));
  const QJsonObject file = a.value(QStringLiteral("file")).toObject();
  EXPECT_EQ(file.value(QStringLiteral("size")).toInteger(), static_cast<qint64>(bytes.size()));
  EXPECT_EQ(file.value(QStringLiteral("sha256")).toString(),
            QString::fromLatin1(QCryptographicHash::hash(QByteArray::fromStdString(bytes),
                                                         QCryptographicHash::Sha256)
                                    .toHex()));
  EXPECT_GT(a.value(QStringLiteral("accounts")).toInt(), 0);
  EXPECT_FALSE(a.value(QStringLiteral("findings")).toArray().isEmpty());
  EXPECT_FALSE(a.value(QStringLiteral("started")).toString().isEmpty());
  const QJsonObject b = sets[1].toObject();
  EXPECT_EQ(b.value(QStringLiteral("outcome")).toString(), QStringLiteral("failed"));
  EXPECT_TRUE(
      b.value(QStringLiteral("reason")).toString().contains(QStringLiteral("データバージョン")));
  EXPECT_TRUE(b.value(QStringLiteral("file")).isNull());

  // An earlier report may be replaced.
  EXPECT_EQ(run({QStringLiteral("--check"), QStringLiteral("--data-dir"), dir(0),
                 QStringLiteral("--report"), report})
                .exitCode,
            0);
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(slurp(report.toStdString())))
                .object()
                .value(QStringLiteral("mode"))
                .toString(),
            QStringLiteral("check"));
}

TEST_F(CliTest, AReportTargetThatIsUnsafeOrAnOutputStopsTheRun) {
  const QString out = outFile("report-target.xml");
  fs::remove(out.toStdString());
  const fs::path other = root_ / "out" / "notes.txt";
  std::ofstream(other) << "someone's notes\n";
  // An intermediate file of this test's own: the tests of a program may run in any subset.
  const QString earlier = outFile("report-earlier.xml");
  ASSERT_EQ(run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), earlier}).exitCode,
            0);
  struct Case {
    const char* what;
    QString report;
  } cases[] = {
      {"the intermediate file itself", out},
      {"the intermediate file through ..", outFile("x/../report-target.xml")},
      {"another existing file", QString::fromStdString(other.string())},
      {"an earlier intermediate file", earlier},
      {"the system database", QString::fromStdString((inst_->sysDir / "qzdef.fdb").string())},
  };
  fs::create_directories(root_ / "out" / "x");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const bool existed = fs::exists(c.report.toStdString());
    const std::string before = existed ? slurp(c.report.toStdString()) : std::string();
    const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out,
                          QStringLiteral("--report"), c.report});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QStringLiteral("実行の記録ファイル"))) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out.toStdString()));
    if (existed) {
      EXPECT_EQ(slurp(c.report.toStdString()), before);
    }
  }
  EXPECT_EQ(logonEntries(), 0);
}

// ---------------------------------------------------------------- stopping and closing

// Every file under the installation and the output folder, by path: what a run leaves
// behind that was not there before (temporary files, engine trace files) shows as a
// difference.
std::set<std::string> filesUnder(const std::vector<fs::path>& roots) {
  std::set<std::string> out;
  for (const fs::path& root : roots) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
      if (!it->is_directory()) out.insert(it->path().string());
  }
  return out;
}

// STATUS of the DATASTS section of a data folder's information file.
std::string infoStatus(const fs::path& folder) {
  const std::string text = slurp(folder / "qzacc.ini");
  const std::size_t section = text.find("[DATASTS]");
  if (section == std::string::npos) return {};
  const std::size_t key = text.find("\nSTATUS=", section);
  if (key == std::string::npos) return {};
  const std::size_t end = text.find_first_of("\r\n", key + 8);
  return text.substr(key + 8, end - key - 8);
}

// A mask line of a /proc status file ("SigIgn", "SigBlk").
std::uint64_t signalMask(const fs::path& status, const std::string& name) {
  std::ifstream in(status);
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(name + ":", 0) == 0)
      return std::stoull(line.substr(name.size() + 1), nullptr, 16);
  return 0;
}
bool hasSignal(std::uint64_t mask, int sig) { return (mask >> (sig - 1)) & 1U; }

// The stop signals reach no thread of the process but the one that waits for them (the
// kernel shows them unblocked there while it waits): a handler run on one of the engine's
// threads broke its next detach.
void expectStopSignalsBlockedEverywhere(qint64 pid) {
  const fs::path proc = "/proc/" + std::to_string(pid);
  EXPECT_TRUE(hasSignal(signalMask(proc / "status", "SigIgn"), SIGXFSZ));
  int threads = 0, receivers = 0;
  for (const auto& task : fs::directory_iterator(proc / "task")) {
    const std::uint64_t blocked = signalMask(task.path() / "status", "SigBlk");
    int open = 0;
    for (int s : {SIGINT, SIGTERM, SIGHUP}) open += hasSignal(blocked, s) ? 0 : 1;
    EXPECT_TRUE(open == 0 || open == 3) << task.path();
    receivers += open == 3 ? 1 : 0;
    ++threads;
  }
  EXPECT_EQ(receivers, 1);
  EXPECT_GT(threads, 2) << "the engine runs threads of its own";
}

class CliStopTest : public CliTest {
 protected:
  struct Held {
    std::unique_ptr<QProcess> process;
    bool paused = false;
  };

  // Starts the tool held at the given trial balance row and waits until it is there.
  static Held startHeld(const QStringList& args, long row, const std::string& name) {
    const fs::path pauseFile = root_ / "pause" / name;
    fs::create_directories(pauseFile.parent_path());
    fs::remove(pauseFile);
    QProcessEnvironment env = baseEnv();
    env.insert(QStringLiteral("KALDEO_TEST_PAUSE_AT_ROW"), QString::number(row));
    env.insert(QStringLiteral("KALDEO_TEST_PAUSE_FILE"), QString::fromStdString(pauseFile));
    Held h;
    h.process = std::make_unique<QProcess>();
    h.process->setProcessEnvironment(env);
    h.process->start(QStringLiteral(KALDEO_EXPORT_EXE), args);
    EXPECT_TRUE(h.process->waitForStarted());
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until && h.process->state() == QProcess::Running &&
           !fs::exists(pauseFile))
      h.process->waitForFinished(50);
    h.paused = fs::exists(pauseFile) && h.process->state() == QProcess::Running;
    return h;
  }

  static CliRun finish(QProcess& p) { return finishRun(p, 120000); }

  // Rows the trial balance procedure gives for a data set (the reader fetches every one).
  static long trialBalanceRows(const fs::path& folder) {
    fb::Database db;
    schema::openDatabase(db, (folder / "qzacc.fdb").string());
    fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
    tr.start();
    fb::Statement q(tr);
    q.setSql("SELECT COUNT(*) AS N FROM SP_SISANHYO(0, '', '')");
    q.execQuery();
    const long n = q.fieldByName("N").asInteger();
    q.close();
    tr.commit();
    db.disconnect();
    return n;
  }
};

// Ctrl-C or SIGTERM in the middle of the trial balance: the run stops there, closes
// everything it opened and says so; before, the engine shut down under the tool, which then
// crashed and left the logon entry and the data set marked in use.
TEST_F(CliStopTest, SignalDuringTheReadStopsCleanly) {
  const QString out = outFile("stopped.xml");
  const QStringList args = {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out};
  ASSERT_EQ(run(args).exitCode, 0) << "the previous intermediate file";
  const std::string previous = slurp(out.toStdString());
  const std::vector<fs::path> roots = {root_ / "demo", root_ / "out"};
  const fs::path folder = inst_->dataFolders[0];

  const std::vector<std::pair<int, const char*>> cases = {
      {SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}};
  for (const auto& [sig, name] : cases) {
    SCOPED_TRACE(name);
    const std::set<std::string> before = filesUnder(roots);
    const std::string statusBefore = infoStatus(folder);
    Held h = startHeld(args, 5, name);
    ASSERT_TRUE(h.paused) << QString::fromUtf8(h.process->readAllStandardError()).toStdString();
    const qint64 pid = h.process->processId();
    EXPECT_EQ(infoStatus(folder), "2") << "the data set is in use while it is read";
    expectStopSignalsBlockedEverywhere(pid);

    ASSERT_EQ(::kill(static_cast<pid_t>(pid), sig), 0);
    // An impatient second signal while it cleans up changes nothing. (Sent together, the
    // two would be pending at once, and the lower number is taken first.)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    ASSERT_EQ(::kill(static_cast<pid_t>(pid), sig == SIGINT ? SIGTERM : SIGINT), 0);
    const CliRun r = finish(*h.process);
    EXPECT_EQ(r.exitCode, 128 + sig) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("処理を中断しました（%1）").arg(QLatin1String(name))))
        << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("中間ファイルが作成されました。")));
    EXPECT_FALSE(r.err.contains(QStringLiteral("エラー"))) << r.err.toStdString();
    EXPECT_EQ(slurp(out.toStdString()), previous) << "the previous file stays as it was";
    EXPECT_EQ(filesUnder(roots), before) << "no temporary or trace file is left anywhere";
    EXPECT_EQ(infoStatus(folder), statusBefore);
    EXPECT_EQ(logonEntries(), 0);

    // Another computer logs the same operator on: it would be refused as logged on
    // elsewhere had the entry stayed.
    QProcessEnvironment other = baseEnv();
    other.insert(QStringLiteral("KALDEO_COMPUTERNAME"), QStringLiteral("CLI-OTHER"));
    const CliRun next = run(args, other);
    EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
    expectBalances(out.toStdString(), expected_[0]);
  }
}

// A stop while the system database checks the password cancels that call: the run ends as
// stopped (128 + the signal, in its own words), not as a failed logon. The operator's stored
// hash is made slow (a second or more), so that a signal sent just after the check's module
// is loaded lands inside the check.
TEST_F(CliStopTest, AStopDuringThePasswordCheckIsAStop) {
  // "kanri" with 10 000 000 rounds, the most a stored hash may have, instead of 60 000.
  const std::string slow =
      "pbkdf2-sha256$10000000$tYMdjg2piVlwkmRostDsnA==$97xoSmJouetwdIDJSbTW05wR/np9h/oPv9S/"
      "Mj4QDKE=";
  struct HashScope {
    explicit HashScope(const std::string& hash)
        : before(systemText("SELECT PASSHASH FROM OPERATOR WHERE OPCODE=10")) {
      set(hash);
    }
    ~HashScope() { set(before); }
    static void set(const std::string& hash) {
      execSystem("UPDATE OPERATOR SET PASSHASH='" + hash + "' WHERE OPCODE=10");
    }
    std::string before;
  } hash(slow);
  const QString out = outFile("password-check-stopped.xml");
  const fs::path folder = inst_->dataFolders[0];
  const std::string statusBefore = infoStatus(folder);

  QProcess p;
  p.setProcessEnvironment(baseEnv());
  p.start(QStringLiteral(KALDEO_EXPORT_EXE),
          {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out});
  ASSERT_TRUE(p.waitForStarted());
  // The embedded engine holds the system database for the tool alone, so its own tables
  // cannot tell; the engine loads the password check's module as the logon procedure starts.
  const fs::path maps = "/proc/" + std::to_string(p.processId()) + "/maps";
  bool loaded = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!loaded && p.state() == QProcess::Running && std::chrono::steady_clock::now() < until) {
    loaded = slurp(maps).find("libkaldeo_udr.so") != std::string::npos;
    if (!loaded) p.waitForFinished(5);
  }
  ASSERT_TRUE(loaded) << QString::fromUtf8(p.readAllStandardError()).toStdString();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGTERM), 0);
  const CliRun r = finish(p);

  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("処理を中断しました（SIGTERM）")))
      << r.err.toStdString();
  EXPECT_FALSE(r.err.contains(QStringLiteral("ログイン処理に失敗しました"))) << r.err.toStdString();
  EXPECT_FALSE(fs::exists(out.toStdString()));
  EXPECT_EQ(infoStatus(folder), statusBefore);
  EXPECT_EQ(logonEntries(), 0);
}

// A plain export: the file as before (or made again, byte for byte), the data set free, no
// stray file (the error log may note a cancelled call).
TEST_F(CliStopTest, StopsAtRandomMomentsEndAsStopsAndLeaveNothing) {
  const QString out = outFile("random-stops.xml");
  const fs::path folder = inst_->dataFolders[0];
  const std::vector<fs::path> roots = {root_ / "demo", root_ / "out"};
  const auto strayFiles = [&] {
    std::set<std::string> files = filesUnder(roots);
    files.erase(errorLog().string());
    files.erase((inst_->dataDir / "log" / "ErrFbAccess.txt").string());
    return files;
  };
  std::string previous, statusBefore;
  std::set<std::string> files;
  stopAtRandomMoments(
      baseEnv(), {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out}, 30,
      logonEntries, errorLog(),
      [&] {
        previous = slurp(out.toStdString());
        statusBefore = infoStatus(folder);
        files = strayFiles();
      },
      [&](const CliRun&, bool) {
        EXPECT_EQ(slurp(out.toStdString()), previous);
        EXPECT_EQ(infoStatus(folder), statusBefore);
        EXPECT_EQ(strayFiles(), files);
      });
}

// A data set kept on a share, received and stored back by every run: after each stop the
// share is free, or still this computer's and the message says so; never stuck, since the
// next run stores it back; and its figures stay the journal's.
TEST_F(CliStopTest, StopsAtRandomMomentsNeverLeaveASharedDataSetStuck) {
  OnShare set(3, "share-random");
  const QString out = outFile("share-random.xml");
  const QStringList args = {QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out};
  const auto free = [&] {
    return set.kyoyuLock() == 0 && set.shareIni().find("SHARE_STATUS=1") != std::string::npos;
  };
  int held = 0;
  stopAtRandomMoments(
      baseEnv(), args, 20, logonEntries, errorLog(), [] {},
      [&](const CliRun& r, bool stopped) {
        if (free()) return;
        ++held;
        EXPECT_TRUE(stopped) << r.err.toStdString();
        EXPECT_EQ(set.kyoyuLock(), 1);
        EXPECT_NE(set.shareIni().find("SHARE_STATUS=2"), std::string::npos) << set.shareIni();
        EXPECT_TRUE(r.err.contains(QStringLiteral("このコンピュータが取得したままです。")))
            << r.err.toStdString();
        const CliRun next = run(args);
        EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
        EXPECT_TRUE(free()) << set.shareIni();
      });
  std::cout << "stops that left the data set taken out: " << held << "\n";
  for (const auto& e : fs::directory_iterator(set.share))
    EXPECT_EQ(e.path().filename().string().rfind(".kaldeo", 0), std::string::npos) << e.path();
  ASSERT_EQ(run(args).exitCode, 0);
  expectBalances(out.toStdString(), expected_[3]);
}

// A stop during the export of a shared data set does not leave it taken out with no word.
// Received by this run (nothing done with it yet): released, the share as it was and free.
// Taken out before this run (its working copy may hold work): kept, and the message says how
// to store it back; the next run does.
TEST_F(CliStopTest, AStopDuringASharedExportSaysWhatBecameOfTheDataSet) {
  OnShare set(3, "share-stop");
  const auto before = set.shareBytes();
  const QString out = outFile("share-stop.xml");
  const QStringList args = {QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), out};

  // Received by this run, then SIGTERM while the trial balance is read.
  Held h = startHeld(args, 5, "share-stop-received");
  ASSERT_TRUE(h.paused) << QString::fromUtf8(h.process->readAllStandardError()).toStdString();
  EXPECT_NE(set.shareIni().find("SHARE_STATUS=2"), std::string::npos) << set.shareIni();
  ASSERT_EQ(::kill(static_cast<pid_t>(h.process->processId()), SIGTERM), 0);
  CliRun r = finish(*h.process);
  EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err.toStdString();
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("処理を中断したため、受信した共有データは保管せずに"
                                    "空きに戻しました。")))
      << r.err.toStdString();
  EXPECT_TRUE(set.shareBytes() == before);
  EXPECT_NE(set.shareIni().find("SHARE_STATUS=1"), std::string::npos) << set.shareIni();
  EXPECT_EQ(set.kyoyuLock(), 0);
  EXPECT_EQ(logonEntries(), 0);

  // Taken out by an earlier run that ended before its store back, then Ctrl-C.
  QProcessEnvironment stopping = baseEnv();
  stopping.insert(QStringLiteral("KALDEO_TEST_STOP_AT"), QStringLiteral("store-lock"));
  r = run(args, stopping);
  ASSERT_EQ(r.exitCode, 86) << r.err.toStdString();
  ASSERT_EQ(set.kyoyuLock(), 1);
  h = startHeld(args, 5, "share-stop-held");
  ASSERT_TRUE(h.paused) << QString::fromUtf8(h.process->readAllStandardError()).toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(h.process->processId()), SIGINT), 0);
  r = finish(*h.process);
  EXPECT_EQ(r.exitCode, 128 + SIGINT) << r.err.toStdString();
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("処理を中断したため、共有データは保管していません。"
                                    "このコンピュータが取得したままです。")))
      << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("もう一度 kaldeo-export を実行するか")))
      << r.err.toStdString();
  EXPECT_TRUE(set.shareBytes() == before);
  EXPECT_NE(set.shareIni().find("SHARE_STATUS=2"), std::string::npos) << set.shareIni();
  EXPECT_EQ(set.kyoyuLock(), 1);

  // The next run stores it back.
  r = run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_NE(set.shareIni().find("SHARE_STATUS=1"), std::string::npos) << set.shareIni();
  EXPECT_EQ(set.kyoyuLock(), 0);
}

// A stop in the second data set of a batch: the first file stays made and is listed so.
TEST_F(CliStopTest, StoppedBatchStillListsWhatWasMade) {
  const QString first = outFile("batch-first.xml");
  const QString second = outFile("batch-second.xml");
  fs::remove(first.toStdString());
  fs::remove(second.toStdString());
  const long firstRows = trialBalanceRows(inst_->dataFolders[0]);
  ASSERT_GT(firstRows, 10);
  Held h = startHeld(
      {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), first,
       QStringLiteral("--data-dir"), dir(2), QStringLiteral("--out"), second,
       QStringLiteral("--data-dir"), dir(3), QStringLiteral("--out"), outFile("batch-third.xml")},
      firstRows + 3, "batch");
  ASSERT_TRUE(h.paused) << QString::fromUtf8(h.process->readAllStandardError()).toStdString();
  ASSERT_EQ(::kill(static_cast<pid_t>(h.process->processId()), SIGINT), 0);
  const CliRun r = finish(*h.process);
  EXPECT_EQ(r.exitCode, 130) << r.err.toStdString();
  const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 5) << r.out.toStdString();
  EXPECT_TRUE(lines[1].startsWith(QStringLiteral("1\tOK\t") + dir(0))) << lines[1].toStdString();
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("2\tNG\t"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].contains(QStringLiteral("中断しました"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[3].startsWith(QStringLiteral("3\tNG\t"))) << lines[3].toStdString();
  EXPECT_EQ(lines[4], QStringLiteral("作成 1 件 / 失敗 2 件"));
  expectBalances(first.toStdString(), expected_[0]);
  EXPECT_FALSE(fs::exists(second.toStdString()));
  EXPECT_EQ(infoStatus(inst_->dataFolders[2]), "1");
  EXPECT_EQ(logonEntries(), 0);
}

// Ctrl-C while the password is typed: the terminal gets its echo back and nothing was
// logged on.
TEST_F(CliTest, StopAtThePasswordPromptGivesTheEchoBack) {
  int master = -1, slave = -1;
  ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  auto echoOn = [&] {
    termios t{};
    EXPECT_EQ(::tcgetattr(slave, &t), 0);
    return (t.c_lflag & ECHO) != 0;
  };
  ASSERT_TRUE(echoOn());
  QProcessEnvironment env = baseEnv();
  env.remove(QStringLiteral("KALDEO_PASSWORD"));
  const QString out = outFile("prompt.xml");
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardInputFile(QString::fromLocal8Bit(::ttyname(slave)));
  p.start(QStringLiteral(KALDEO_EXPORT_EXE),
          {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out});
  ASSERT_TRUE(p.waitForStarted());
  QByteArray err;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < until && (echoOn() || !err.contains("パスワード"))) {
    p.waitForReadyRead(50);
    err += p.readAllStandardError();
  }
  ASSERT_FALSE(echoOn()) << "the prompt types without echo";
  ASSERT_EQ(::kill(static_cast<pid_t>(p.processId()), SIGINT), 0);
  ASSERT_TRUE(p.waitForFinished(30000));
  err += p.readAllStandardError();
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 130) << err.toStdString();
  EXPECT_TRUE(echoOn());
  EXPECT_TRUE(QString::fromUtf8(err).contains(QStringLiteral("処理を中断しました（SIGINT）")))
      << err.toStdString();
  EXPECT_FALSE(err.contains("パスワードを読み取れませんでした")) << err.toStdString();
  EXPECT_FALSE(fs::exists(out.toStdString()));
  EXPECT_EQ(logonEntries(), 0);
  ::close(slave);
  ::close(master);
}

// Data folders the client library or the data list cannot take are refused before any
// connection, with a message that names the cause.
TEST_F(CliTest, DataFolderPathsTheDatabaseCannotTakeAreNamed) {
  const std::string longName(140, 'd');
  const std::vector<std::tuple<const char*, fs::path, QString>> cases = {
      {"colon", root_ / "a:b" / "0001", QStringLiteral("「:」")},
      {"too long", root_ / longName / "0001", QStringLiteral("パスが長すぎます")},
  };
  for (const auto& [what, folder, message] : cases) {
    SCOPED_TRACE(what);
    const QString out = outFile("odd-path.xml");
    const CliRun r = run({QStringLiteral("--data-dir"), QString::fromStdString(folder.string()),
                          QStringLiteral("--out"), out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.count(message), 1) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("ネットワーク"))) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("共有データパスの変換"))) << r.err.toStdString();
    EXPECT_FALSE(fs::exists(out.toStdString()));
    EXPECT_EQ(logonEntries(), 0);
  }
}

// Run in this process, so that what a run leaves attached can be counted: each way out
// closes every attachment it made (a wrong password used to leave the system database
// attached until the engine cut it at exit).
TEST_F(CliTest, EveryWayOutClosesItsAttachments) {
  const QProcessEnvironment env = baseEnv();
  for (const QString& key : env.keys())
    ::setenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit().constData(), 1);
  struct Case {
    const char* what;
    QString password;
    fs::path folder;
    bool created;
  };
  const std::vector<Case> cases = {
      {"wrong password", QStringLiteral("keiri"), inst_->dataFolders[0], false},
      {"missing data folder", QStringLiteral("kanri"), root_ / "no-such-data", false},
      {"data version refused", QStringLiteral("kanri"), inst_->dataFolders[4], false},
      {"file made", QStringLiteral("kanri"), inst_->dataFolders[0], true},
  };
  ASSERT_EQ(fb::Database::openAttachments(), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedPrompt prompt;
    ScopedUserPrompt scoped(&prompt);
    TCliOptions o;
    o.targets = {{c.folder, fs::path(outFile("in-process.xml").toStdString())}};
    o.operatorCode = QStringLiteral("10");
    const TRunResult r = RunExportTool(
        o, [&] { return std::optional<QString>(c.password); }, KALDEO_EXPORT_EXE);
    EXPECT_EQ(r.exitCode, c.created ? 0 : 2);
    EXPECT_EQ(fb::Database::openAttachments(), 0);
    EXPECT_FALSE(DataModuleExists());
    EXPECT_EQ(logonEntries(), 0);
  }
}

// Replaces the DATASTS section of a data folder's information file with the given lines.
void setDataStatus(const fs::path& folder, const std::string& lines) {
  const fs::path file = folder / "qzacc.ini";
  std::string text = slurp(file);
  if (text.find("[DATASTS]") == std::string::npos) text = "[DATASTS]\r\n" + text;
  const std::size_t section = text.find("[DATASTS]");
  const std::size_t body = text.find('\n', section) + 1;
  std::size_t end = text.find("\n[", body);
  end = end == std::string::npos ? text.size() : end + 1;
  text.replace(body, end - body, lines);
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Executes one statement on a company database.
void execCompany(const fs::path& folder, const std::string& sql) {
  fb::Database db;
  schema::openDatabase(db, (folder / "qzacc.fdb").string());
  fb::Transaction tr(db, fb::TransactionKind::ReadCommitted);
  tr.start();
  fb::Statement q(tr);
  q.setSql(sql);
  q.execQuery();
  tr.commit();
  db.disconnect();
}

// The states of a data set the selection dialog refuses: the tool refuses them with the
// dialog's words and leaves the data set exactly as it was; a stale mark of this computer is
// set free (with a note in the error log) and the export runs.
TEST_F(CliTest, DataSetStatesAreJudgedByTheSelectionRules) {
  struct Case {
    const char* what;
    std::string status;  // the DATASTS lines set before the run
    int exitCode;
    QStringList messages;     // each said once
    std::string statusAfter;  // STATUS afterwards
  };
  const std::vector<Case> cases = {
      {"damaged",
       "STATUS=10\r\nSHARE_STATUS=1\r\nUPDATE_LOCK=0\r\n",
       2,
       {QStringLiteral("このデータは破損のため処理が行えません。")},
       "10"},
      {"locked by an operator",
       "STATUS=3\r\nOPCODE=100000011\r\nOPERATOR=keiri\r\nSHARE_STATUS=1\r\nUPDATE_LOCK=0\r\n",
       2,
       {QStringLiteral("このデータはデータロック中のため処理が行えません。"),
        QStringLiteral("【オペレータ】\n　11")},
       "3"},
      {"in use on another computer",
       "STATUS=2\r\nOPCODE=100000011\r\nOPERATOR=keiri\r\nCOMPUTER=OTHER-PC\r\nSHARE_STATUS=1\r\n"
       "UPDATE_LOCK=0\r\n",
       2,
       {QStringLiteral("このデータは使用中のため処理が行えません。"),
        QStringLiteral("【コンピュータ】\n　OTHER-PC")},
       "2"},
      {"stale mark of this computer",
       "STATUS=2\r\nOPCODE=100000010\r\nOPERATOR=kanri\r\nCOMPUTER=CLI-TEST\r\nSHARE_STATUS=1\r\n"
       "UPDATE_LOCK=0\r\n",
       0,
       {QStringLiteral("中間ファイルが作成されました。")},
       "1"},
      {"stale mark without a computer",
       "STATUS=2\r\nOPCODE=100000010\r\nOPERATOR=kanri\r\nSHARE_STATUS=1\r\nUPDATE_LOCK=0\r\n",
       0,
       {QStringLiteral("中間ファイルが作成されました。")},
       "1"},
  };
  const fs::path folder = inst_->dataFolders[1];
  // The information file as the first open writes it.
  ASSERT_EQ(run({QStringLiteral("--check"), QStringLiteral("--data-dir"), dir(1)}).exitCode, 0);
  const std::string original = slurp(folder / "qzacc.ini");
  const fs::path log = inst_->programDir.parent_path() / "FB_ERROR.LOG";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setDataStatus(folder, c.status);
    const std::string before = slurp(folder / "qzacc.ini");
    const std::string logBefore = slurp(log);
    const QString out = outFile("state.xml");
    fs::remove(out.toStdString());
    const CliRun r = run({QStringLiteral("--data-dir"), dir(1), QStringLiteral("--out"), out});
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err.toStdString();
    for (const QString& m : c.messages) EXPECT_EQ(r.err.count(m), 1) << r.err.toStdString();
    EXPECT_EQ(infoStatus(folder), c.statusAfter);
    EXPECT_EQ(fs::exists(out.toStdString()), c.exitCode == 0);
    if (c.exitCode != 0) {
      EXPECT_EQ(slurp(folder / "qzacc.ini"), before) << "a refused data set is not touched";
    } else {
      const std::string logAfter = slurp(log);
      EXPECT_NE(logAfter.substr(std::min(logBefore.size(), logAfter.size()))
                    .find("使用中のまま残っていたデータの状態を解除しました。"),
                std::string::npos)
          << logAfter;
    }
    EXPECT_EQ(logonEntries(), 0);
  }
  std::ofstream(folder / "qzacc.ini", std::ios::binary | std::ios::trunc) << original;

  // Damage marked in the data list only (the information file put back by hand): the dialog
  // offers no such row, and the tool refuses it in the dialog's words.
  execSystem("UPDATE DATALIST SET DATA_STATUS=1 WHERE REC=2");
  const QString out = outFile("marked.xml");
  const CliRun r = run({QStringLiteral("--data-dir"), dir(1), QStringLiteral("--out"), out});
  execSystem("UPDATE DATALIST SET DATA_STATUS=0 WHERE REC=2");
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_EQ(r.err.count(QStringLiteral("このデータは破損のため処理が行えません。")), 1)
      << r.err.toStdString();
  EXPECT_EQ(slurp(folder / "qzacc.ini"), original);
  EXPECT_FALSE(fs::exists(out.toStdString()));
}

// A data set whose facts this program cannot take (a code type it does not process): the
// open fails after the attachment, and closing it writes the data information, so the data
// set is free again for everyone.
TEST_F(CliTest, AFailedOpenLeavesTheDataSetFree) {
  const fs::path folder = inst_->dataFolders[0];
  execCompany(folder, "UPDATE ACCDEF1 SET CODETYPE = 2");
  const QString out = outFile("codetype.xml");
  const CliRun r = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out});
  execCompany(folder, "UPDATE ACCDEF1 SET CODETYPE = 1");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_TRUE(r.err.contains(QStringLiteral("該当のコードタイプを処理することが出来ません")))
      << r.err.toStdString();
  EXPECT_EQ(infoStatus(folder), "1");
  EXPECT_FALSE(fs::exists(out.toStdString()));
  // Another operator takes it straight away.
  QProcessEnvironment env = baseEnv();
  env.insert(QStringLiteral("KALDEO_PASSWORD"), QStringLiteral("keiri"));
  const CliRun next = run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), out,
                           QStringLiteral("--operator"), QStringLiteral("11")},
                          env);
  EXPECT_EQ(next.exitCode, 0) << next.err.toStdString();
}

// A data set a live process of this computer holds is refused, naming the holder, and left
// as it is; the mark of a run that was killed is stale: the next run sets it free and exports.
TEST_F(CliStopTest, AMarkOfALiveProcessIsRefusedAndOfAKilledRunCleared) {
  const fs::path folder = inst_->dataFolders[2];
  const QString out = outFile("held.xml");
  const QStringList args = {QStringLiteral("--data-dir"), dir(2), QStringLiteral("--out"), out};
  ASSERT_EQ(run(args).exitCode, 0);
  fs::remove(out.toStdString());
  {
    // This test's own engine holds the database file, as a program of the family would.
    fb::Database holder;
    schema::openDatabase(holder, (folder / "qzacc.fdb").string());
    setDataStatus(folder,
                  "STATUS=2\r\nOPCODE=100000011\r\nOPERATOR=keiri\r\nCOMPUTER=CLI-TEST\r\n"
                  "SHARE_STATUS=1\r\nUPDATE_LOCK=0\r\n");
    const std::string held = slurp(folder / "qzacc.ini");
    const CliRun r = run(args);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(r.err.count(QStringLiteral("このデータは使用中のため処理が行えません。")), 1)
        << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("【オペレータ】\n　11"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("【コンピュータ】\n　CLI-TEST")))
        << r.err.toStdString();
    EXPECT_EQ(slurp(folder / "qzacc.ini"), held);
    EXPECT_FALSE(fs::exists(out.toStdString()));
    holder.disconnect();
  }

  Held h = startHeld(args, 3, "killed");
  ASSERT_TRUE(h.paused) << QString::fromUtf8(h.process->readAllStandardError()).toStdString();
  ASSERT_EQ(infoStatus(folder), "2");
  ASSERT_EQ(::kill(static_cast<pid_t>(h.process->processId()), SIGKILL), 0);
  h.process->waitForFinished(30000);
  EXPECT_EQ(infoStatus(folder), "2") << "a killed run leaves its mark";
  // Its logon entry stays as well; the logon has its own rules for that.
  execSystem("DELETE FROM LOGONUSERLIST");
  const CliRun r = run(args);
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_EQ(infoStatus(folder), "1");
  EXPECT_TRUE(fs::exists(out.toStdString()));
  expectBalances(out.toStdString(), expected_[2]);
}

// Runs the tool through a shell script ($0 the tool, $1... the parameters), so that bytes no
// QString carries (a name that is not UTF-8) reach it as they are; optionally under a
// file-size limit. Ends a run that still waits after 30 s.
CliRun runShell(const QString& script, const QStringList& params, const QProcessEnvironment& env,
                std::optional<rlim_t> fileSizeLimit = std::nullopt) {
  QProcess p;
  p.setProcessEnvironment(env);
  if (fileSizeLimit) {
    const rlim_t limit = *fileSizeLimit;
    p.setChildProcessModifier([limit] {
      const rlimit l{limit, limit};
      ::setrlimit(RLIMIT_FSIZE, &l);
    });
  }
  p.start(QStringLiteral("/bin/sh"),
          QStringList{QStringLiteral("-c"), script, QStringLiteral(KALDEO_EXPORT_EXE)} + params);
  EXPECT_TRUE(p.waitForStarted());
  p.closeWriteChannel();
  return finishRun(p, 30000, "the tool is still waiting");
}

// What the tool is given itself is refused before the logon, each with a message of its own:
// a list that is no regular file (a FIFO without writer, a device without end, a folder), an
// intermediate file name the file system cannot take as given, a path that looks like an
// option, a file-size limit under which the database engine cannot work.
TEST_F(CliTest, TheToolsOwnInputIsRefusedBeforeTheLogon) {
  const fs::path fifo = root_ / "list-fifo";
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(root_ / "list-folder");
  const QString base = outFile("");
  const QString plain = QStringLiteral("exec \"$0\" \"$@\"");
  const QStringList pair = {QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out")};
  struct Case {
    const char* what;
    QString script;
    QStringList params;
    QString message;
  };
  const std::vector<Case> cases = {
      {"FIFO as the list",
       plain,
       {QStringLiteral("--list"), QString::fromStdString(fifo.string())},
       QStringLiteral("一覧ファイルが通常のファイルではありません")},
      {"device as the list",
       plain,
       {QStringLiteral("--list"), QStringLiteral("/dev/zero")},
       QStringLiteral("一覧ファイルが通常のファイルではありません")},
      {"folder as the list",
       plain,
       {QStringLiteral("--list"), QString::fromStdString((root_ / "list-folder").string())},
       QStringLiteral("一覧ファイルがフォルダです")},
      {"name that is no UTF-8",
       QStringLiteral("exec \"$0\" --data-dir \"$1\" --out \"$2$(printf 'x\\377.xml')\""),
       {dir(0), base},
       QStringLiteral("文字コード（UTF-8）で表せない文字")},
      {"name with a newline", plain, pair + QStringList{base + QStringLiteral("x\ny.xml")},
       QStringLiteral("制御文字")},
      {"name too long", plain,
       pair + QStringList{base + QString(250, u'n') + QStringLiteral(".xml")},
       QStringLiteral("ファイル名が長すぎます")},
      {"name of one blank", plain, pair + QStringList{base + QStringLiteral(" ")},
       QStringLiteral("ファイル名が空白だけです")},
      {"folder that is not there", plain,
       pair + QStringList{base + QStringLiteral("nowhere/x.xml")},
       QStringLiteral("保存先のフォルダ")},
      {"path with a leading dash", plain, pair + QStringList{QStringLiteral("-x.xml")},
       QStringLiteral("--out の値が「-」で始まっています")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const CliRun r = runShell(c.script, c.params, baseEnv());
    EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("basic_filebuf"))) << r.err.toStdString();
    EXPECT_EQ(logonEntries(), 0);
  }
  for (const auto& e : fs::directory_iterator(root_ / "out")) {
    const std::string name = e.path().filename().string();
    EXPECT_EQ(name.find('\n'), std::string::npos) << name;
    EXPECT_EQ(name.find("\xef\xbf\xbd"), std::string::npos) << name;
    EXPECT_LT(name.size(), 200u) << name;
  }
  // Meant explicitly, a name with a leading dash is taken.
  const fs::path dashed = root_ / "out" / "-dash.xml";
  CliRun r = run({QStringLiteral("--data-dir"), dir(0),
                  QStringLiteral("--out=") + QString::fromStdString(dashed.string())});
  EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
  EXPECT_TRUE(fs::exists(dashed));

  // A file-size limit the engine cannot work under is refused at the start, not a crash.
  r = runShell(plain, pair + QStringList{outFile("limited.xml")}, baseEnv(), rlim_t(512 * 1024));
  EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains(QStringLiteral("ファイルサイズの上限（ulimit -f）")))
      << r.err.toStdString();
  EXPECT_FALSE(fs::exists(outFile("limited.xml").toStdString()));
}

TEST_F(CliTest, VersionIsTheProjects) {
  const CliRun r = run({QStringLiteral("--version")});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(
      r.out.startsWith(QStringLiteral("kaldeo-export ") + QStringLiteral(KALDEO_TEST_VERSION)))
      << r.out.toStdString();
}

// A data set whose year runs past twelve months: refused as the wizard's page 2 refuses it,
// and without --end-slot the message names no option that was never given.
TEST_F(CliTest, AYearPastTwelveMonthsIsRefusedAsTheWizardDoes) {
  const fs::path folder = inst_->dataFolders[0];
  execCompany(folder, "UPDATE ACCDEF1 SET KIMATU = DATEADD(13 MONTH TO KIMATU)");
  const CliRun r =
      run({QStringLiteral("--data-dir"), dir(0), QStringLiteral("--out"), outFile("slots.xml")});
  execCompany(folder, "UPDATE ACCDEF1 SET KIMATU = DATEADD(-13 MONTH TO KIMATU)");
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_FALSE(r.err.contains(QStringLiteral("--end-slot"))) << r.err.toStdString();
  // The words the wizard's page 2 refuses such a year with; the data set is left free.
  EXPECT_TRUE(
      r.err.contains(QStringLiteral("は12か月を超えているため、会計期間を選択できません。")))
      << r.err.toStdString();
  EXPECT_EQ(infoStatus(folder), "1");
}

}  // namespace
