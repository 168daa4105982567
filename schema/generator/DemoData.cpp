/*
 * Builds a demonstration installation in an empty folder: directories, settings files, a system
 * database and five company databases filled with generated bookkeeping. createInstallation sets
 * up the system side, then has createCompanyDataSet build each plan and copies the plan's key data
 * into the DATALIST row of the same number. For one company, chartOf picks the accounts,
 * writeMasters stores them with balanced openings, and writeJournal stores the entries that
 * JournalMaker draws from a seeded generator. Masters and journal share one Writer, hence one
 * transaction and one statement, and the masters go first.
 */
#include "generator/DemoData.h"

#include <QString>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>

#include "firebird/Database.h"
#include "firebird/Embedded.h"
#include "firebird/FbError.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/Currency.h"

namespace schema {

namespace {

namespace fs = std::filesystem;

// Japanese text passes through here, from UTF-8 to CP932, before it is bound to a statement. Codes
// of ASCII digits and letters are bound directly, since their bytes are the same in both
// encodings.
std::string sj(const std::string& utf8) { return cp932::encode(QString::fromStdString(utf8)); }

// Roles of accounts in the journal templates.
enum class Role {
  // An account without a role still gets its master row, but JournalMaker skips it, so no journal
  // line is posted to it.
  None,
  Cash,
  Bank,
  Receivable,
  Sales,
  // Only the medical chart has this role; there entry() takes it in place of Sales about half the
  // time.
  Sales2,
  Purchase,
  Payable,
  Expense,
  Salary,
  InterestIn,
  InterestOut,
  DeprExpense,
  AccDepr,
  TaxExpense,
  TaxPayable,
  OwnerDraw,
  Plug,  // the equity account that balances the opening balances
};

// A sub-account, stored as a HOJOMST row. The openings need not add up to that of the account: the
// three customers of the general chart hold 1,350,000 of the 1,650,000 receivable, and the rest
// belongs to no sub-account.
struct Sub {
  const char* hcode;
  const char* name;
  std::int64_t opening;
};

struct AccountDef {
  const char* kcode;
  const char* name;
  const char* group;  // GROUPM1 and GROUPM2
  // Balance side: 1 and 4 count as debit, 2 and 3 as credit when the openings are summed. In the
  // charts 2 marks credit balances inside asset groups, such as accumulated depreciation, and 4
  // marks the owner's drawings inside equity.
  int taishaku;
  // Whole currency units, positive on the account's own side. For the Plug account this value is
  // ignored and the computed balance is stored instead.
  std::int64_t opening;
  Role role = Role::None;
  // When set, adds an ACCDEF2 row that leads from this fixed name to the account code. The same
  // name can lead to different codes: the one for salaries gives 612 in the general charts and 621
  // in the medical one. Null means no row.
  const char* systemName = nullptr;  // ACCDEF2
  std::vector<Sub> subs = {};
};

const std::vector<Sub> kBanks = {
    {"1", "みずほ銀行", 3000000}, {"2", "三菱ＵＦＪ銀行", 1500000}, {"3", "ゆうちょ銀行", 700000}};

// Corporation and individual share the assets, liabilities and profit and loss accounts.
std::vector<AccountDef> commonHead() {
  return {
      {"111", "現金", "1110", 1, 300000, Role::Cash, "現金"},
      {"121", "当座預金", "1110", 1, 800000},
      {"131", "普通預金", "1110", 1, 5200000, Role::Bank, nullptr, kBanks},
      {"141", "受取手形", "1150", 1, 0, Role::None, "受取手形"},
      {"142", "割引手形", "1150", 2, 0, Role::None, "割引手形"},
      {"143", "裏書手形", "1150", 2, 0, Role::None, "裏書手形"},
      {"152",
       "売掛金",
       "1150",
       1,
       1650000,
       Role::Receivable,
       nullptr,
       {{"101", "株式会社青葉商店", 600000},
        {"102", "有限会社桜井工業", 450000},
        {"103", "髙橋商事株式会社", 300000}}},
      {"171", "商品", "1210", 1, 900000},
      {"181", "前払費用", "1310", 1, 120000},
      {"191", "仮払消費税", "1310", 1, 0, Role::None, "仮払消費税"},
      {"211", "建物", "1410", 1, 8000000},
      {"213", "車両運搬具", "1410", 1, 2400000},
      {"215", "工具器具備品", "1410", 1, 600000},
      {"219", "減価償却累計額", "1410", 2, 3100000, Role::AccDepr},
      {"231", "ソフトウェア", "1610", 1, 350000},
      {"251", "敷金", "1710", 1, 500000},
      {"311", "支払手形", "2110", 3, 0},
      {"312",
       "買掛金",
       "2110",
       3,
       980000,
       Role::Payable,
       nullptr,
       {{"201", "株式会社山田食品", 500000}, {"202", "東和物産株式会社", 480000}}},
      {"321", "未払金", "2210", 3, 150000},
      {"322", "未払費用", "2210", 3, 80000},
      {"323", "預り金", "2210", 3, 60000},
      {"324", "仮受消費税", "2210", 3, 0, Role::None, "仮受消費税"},
      {"331", "賞与引当金", "2310", 3, 0},
      {"341",
       "長期借入金",
       "2910",
       3,
       6000000,
       Role::None,
       nullptr,
       {{"1", "みずほ銀行", 4000000}, {"9", "日本政策金融公庫", 2000000}}},
  };
}

// Separate from commonHead because chartOf puts the equity accounts, and for corporations the tax
// liability, between the two lists.
std::vector<AccountDef> commonTail() {
  return {
      {"511", "売上高", "5110", 3, 0, Role::Sales},
      {"531", "仕入高", "5310", 1, 0, Role::Purchase},
      {"611", "役員報酬", "5710", 1, 0},
      {"612", "給料手当", "5710", 1, 0, Role::Salary, "給料"},
      {"613", "賞与", "5710", 1, 0, Role::None, "賞与"},
      {"614", "法定福利費", "5710", 1, 0},
      {"621", "旅費交通費", "5710", 1, 0, Role::Expense},
      {"622", "通信費", "5710", 1, 0, Role::Expense},
      {"623", "消耗品費", "5710", 1, 0, Role::Expense},
      {"624", "水道光熱費", "5710", 1, 0, Role::Expense},
      {"625", "地代家賃", "5710", 1, 0, Role::Expense},
      {"626", "支払手数料", "5710", 1, 0, Role::Expense},
      {"627", "減価償却費", "5710", 1, 0, Role::DeprExpense},
      {"628", "雑費", "5710", 1, 0, Role::Expense},
      {"711", "受取利息", "5810", 3, 0, Role::InterestIn},
      {"712", "雑収入", "5810", 3, 0},
      {"721", "支払利息", "5850", 1, 0, Role::InterestOut},
      {"811", "固定資産売却益", "6110", 3, 0},
      {"821", "固定資産除却損", "7110", 1, 0},
  };
}

// The medical chart is complete in itself; the other two are joined from shared and own parts. A
// chart needs one Plug account and an account for each role that entry() and adjustments() post
// to, because the journal insert reads the account pointer of every line. Only Sales2, OwnerDraw
// and the two tax roles may be absent, since they are tested before use.
std::vector<AccountDef> chartOf(ChartKind kind) {
  std::vector<AccountDef> c;
  if (kind == ChartKind::Medical) {
    return {
        {"111", "現金", "1110", 1, 500000, Role::Cash, "現金"},
        {"131", "普通預金", "1110", 1, 5200000, Role::Bank, nullptr, kBanks},
        {"141",
         "医業未収金",
         "1150",
         1,
         4200000,
         Role::Receivable,
         nullptr,
         {{"1", "社会保険診療報酬支払基金", 2500000}, {"2", "国民健康保険団体連合会", 1500000}}},
        {"151", "医薬品", "1160", 1, 700000},
        {"161", "仮払消費税", "1170", 1, 0, Role::None, "仮払消費税"},
        {"211", "建物", "1410", 1, 30000000},
        {"212", "医療用器械備品", "1410", 1, 12000000},
        {"219", "減価償却累計額", "1420", 2, 15000000, Role::AccDepr},
        {"251", "差入保証金", "1810", 1, 1000000},
        {"311",
         "買掛金",
         "2110",
         3,
         1800000,
         Role::Payable,
         nullptr,
         {{"201", "株式会社メディカル商事", 1000000}, {"202", "東邦薬品株式会社", 800000}}},
        {"321", "未払金", "2210", 3, 400000},
        {"322", "仮受消費税", "2220", 3, 0, Role::None, "仮受消費税"},
        {"323", "預り金", "2230", 3, 300000},
        {"324", "未払法人税等", "2240", 3, 0, Role::TaxPayable},
        {"341",
         "長期借入金",
         "2910",
         3,
         20000000,
         Role::None,
         nullptr,
         {{"1", "独立行政法人福祉医療機構", 20000000}}},
        {"411", "資本金", "3110", 3, 3000000},
        {"451", "前期繰越利益", "3340", 3, 0, Role::Plug, "前期繰越利益"},
        {"511", "入院診療収益", "4110", 3, 0, Role::Sales},
        {"512", "外来診療収益", "4110", 3, 0, Role::Sales2},
        {"521", "介護保険収益", "4410", 3, 0},
        {"611", "医薬品費", "5110", 1, 0, Role::Purchase},
        {"621", "給料", "5210", 1, 0, Role::Salary, "給料"},
        {"622", "賞与", "5220", 1, 0, Role::None, "賞与"},
        {"623", "賞与引当金繰入額", "5230", 1, 0, Role::None, "賞与引当金繰入額"},
        {"624", "退職給付費用", "5240", 1, 0, Role::None, "退職給付費用"},
        {"631", "減価償却費", "5410", 1, 0, Role::DeprExpense},
        {"632", "消耗品費", "5420", 1, 0, Role::Expense},
        {"633", "水道光熱費", "5430", 1, 0, Role::Expense},
        {"634", "委託費", "5440", 1, 0, Role::Expense},
        {"711", "受取利息", "7110", 3, 0, Role::InterestIn},
        {"721", "支払利息", "7210", 1, 0, Role::InterestOut},
        {"911", "法人税等", "9110", 1, 0, Role::TaxExpense},
        {"999", "諸口", "9900", 1, 0, Role::None, "諸口"},
    };
  }
  c = commonHead();
  if (kind == ChartKind::Corporation) {
    // SORTNO follows the position in the list, so 325 sorts behind the loan account 341 in spite
    // of its lower code. Together with 911 below it makes adjustments() close the year with a tax
    // entry.
    c.push_back({"325", "未払法人税等", "2210", 3, 0, Role::TaxPayable});
    c.push_back({"411", "資本金", "3190", 3, 3000000});
    c.push_back({"421", "資本準備金", "3220", 3, 500000});
    c.push_back({"431", "利益準備金", "3290", 3, 250000});
    c.push_back({"441", "別途積立金", "3320", 3, 500000});
    c.push_back({"451", "繰越利益剰余金", "3340", 3, 0, Role::Plug, "繰越利益剰余金"});
  } else {
    c.push_back({"411", "元入金", "3190", 3, 0, Role::Plug, "元入金"});
    c.push_back({"421", "事業主貸", "3290", 4, 0, Role::OwnerDraw, "事業主貸"});
    c.push_back({"422", "事業主借", "3290", 3, 0, Role::None, "事業主借"});
  }
  // The loop keeps the returned temporary vector alive until it ends, so the references stay valid
  // while push_back copies each element.
  for (AccountDef& a : commonTail()) c.push_back(a);
  if (kind == ChartKind::Corporation)
    c.push_back({"911", "法人税、住民税及び事業税", "7210", 1, 0, Role::TaxExpense});
  // writeMasters stores 999 as FUMEI_KCODE in ACCDEF1, so this account has to exist in each chart.
  c.push_back({"999", "諸口", "9900", 1, 0, Role::None, "諸口"});
  return c;
}

// A named total of the statements, stored as an ACCTOTALNAME row. Its kgroup places it among the
// account groups: cash accounts in group 1110 come before the total 1120, and accounts in group
// 1150 fall between 1120 and 1180.
struct TotalLine {
  // A slot number that follows neither list position nor kgroup: 46 stands between 32 and 33, and
  // the medical list has no 27 or 29.
  int arraynum;
  const char* kgroup;
  const char* plus;
  // Name for a negative result, such as gross loss against gross profit. It is filled exactly on
  // the lines whose modify is 1.
  const char* minus;
  int modify;
  // 31 is 16+8+4+2+1, the corporation bit with all four category bits; the hospital line carries
  // just 8. The branch rows in SISETUMST use the same category bits. The general list has 0
  // throughout.
  int jigyou;
};

// The group slots of the general statements; each account group lies between two of them.
const std::vector<TotalLine> kGeneralTotals = {
    {1, "1120", "現金・預金合計", "", 0, 0},
    {2, "1180", "当座資産合計", "", 0, 0},
    {3, "1280", "棚卸資産合計", "", 0, 0},
    {4, "1380", "その他流動資産合計", "", 0, 0},
    {5, "1390", "流動資産合計", "", 0, 0},
    {6, "1580", "有形固定資産合計", "", 0, 0},
    {7, "1680", "無形固定資産合計", "", 0, 0},
    {8, "1780", "投資その他の資産合計", "", 0, 0},
    {9, "1790", "固定資産合計", "", 0, 0},
    {10, "1880", "繰延資産合計", "", 0, 0},
    {11, "1900", "資産合計", "", 0, 0},
    {12, "2180", "仕入債務合計", "", 0, 0},
    {13, "2280", "その他流動負債合計", "", 0, 0},
    {14, "2380", "引当金合計", "", 0, 0},
    {15, "2800", "流動負債合計", "", 0, 0},
    {16, "3180", "固定負債合計", "", 0, 0},
    {17, "3210", "資本金合計", "", 0, 0},
    {18, "3270", "資本剰余金合計", "", 0, 0},
    {19, "3280", "資本金・剰余金合計", "", 0, 0},
    {20, "3310", "利益準備金合計", "", 0, 0},
    {21, "3330", "その他利益剰余金合計", "", 0, 0},
    {22, "3380", "利益剰余金合計", "", 0, 0},
    {23, "3480", "自己株式合計", "", 0, 0},
    {24, "3580", "評価・換算差額等合計", "", 0, 0},
    {25, "3680", "新株予約権合計", "", 0, 0},
    {26, "3800", "純資産合計", "", 0, 0},
    {27, "3900", "負債・純資産合計", "", 0, 0},
    {28, "4800", "負債・純資産の部", "", 0, 0},
    {29, "5250", "売上高合計", "", 0, 0},
    {30, "5400", "売上原価合計", "", 0, 0},
    {31, "5580", "売上総利益", "売上総損失", 1, 0},
    {32, "5680", "販売費合計", "", 0, 0},
    {46, "5688", "一般管理費合計", "", 0, 0},
    {33, "5780", "販売費及び一般管理費合計", "", 0, 0},
    {34, "5830", "営業外収益合計", "", 0, 0},
    {35, "5790", "製造原価合計", "", 0, 0},
    {36, "5880", "営業利益", "営業損失", 1, 0},
    {37, "6180", "特別利益合計", "", 0, 0},
    {38, "6200", "経常利益", "経常損失", 1, 0},
    {39, "7180", "特別損失合計", "", 0, 0},
    {40, "7280", "法人税等合計", "", 0, 0},
    {41, "7300", "税引前当期純利益", "税引前当期純損失", 1, 0},
    {42, "8180", "当期純利益", "当期純損失", 1, 0},
    {43, "8280", "繰越利益", "", 0, 0},
    {44, "8290", "当期未処分利益", "当期未処理損失", 1, 0},
    {45, "8400", "次期繰越利益", "次期繰越損失", 1, 0},
    {47, "9900", "諸口", "", 0, 0},
};

// Medical statements: every line of the whole corporation carries bit 16; the business
// category lines carry one bit each.
const std::vector<TotalLine> kMedicalTotals = {
    {1, "1000", "資産の部", "", 0, 31},
    {2, "1180", "流動資産合計", "", 0, 31},
    {3, "1480", "有形固定資産合計", "", 0, 31},
    {4, "1680", "無形固定資産合計", "", 0, 31},
    {5, "1880", "その他の資産合計", "", 0, 31},
    {6, "1890", "固定資産合計", "", 0, 31},
    {7, "1900", "資産合計", "", 0, 31},
    {8, "2480", "流動負債合計", "", 0, 31},
    {9, "2980", "固定負債合計", "", 0, 31},
    {10, "3000", "負債合計", "", 0, 31},
    {11, "3180", "出資金合計", "", 0, 31},
    {12, "3380", "繰越利益剰余金合計", "", 0, 31},
    {13, "3480", "当期純利益", "当期純損失", 1, 31},
    {14, "3800", "純資産合計", "", 0, 31},
    {15, "3900", "負債純資産合計", "", 0, 31},
    {16, "4180", "医業収益合計", "", 0, 31},
    {17, "4480", "介護事業収益合計", "", 0, 31},
    {18, "4800", "事業収益合計", "", 0, 31},
    {19, "5180", "材料費合計", "", 0, 31},
    {20, "5280", "給与費合計", "", 0, 31},
    {21, "5480", "経費合計", "", 0, 31},
    {22, "6780", "事業費用合計", "", 0, 31},
    {23, "6950", "医業利益", "医業損失", 1, 31},
    {24, "7180", "事業外収益合計", "", 0, 31},
    {25, "7280", "事業外費用合計", "", 0, 31},
    {26, "7281", "病院", "", 0, 8},
    {28, "7282", "診療所", "", 0, 4},
    {30, "7283", "介護老人保健施設", "", 0, 2},
    {31, "7284", "その他の事業", "", 0, 1},
    {32, "7300", "経常利益", "経常損失", 1, 31},
    {33, "8180", "特別利益合計", "", 0, 31},
    {34, "8280", "特別損失合計", "", 0, 31},
    {35, "8300", "税引前当期純利益", "税引前当期純損失", 1, 31},
    {36, "9180", "法人税等合計", "", 0, 31},
    {37, "9280", "当期純利益", "当期純損失", 1, 31},
    {38, "9380", "繰越利益", "", 0, 31},
    {39, "9600", "次期繰越利益", "次期繰越損失", 1, 31},
};

// Ties one transaction to one reusable statement. sql() returns the same Statement object each
// time, so a reference kept from an earlier call stays usable and works on whatever text was set
// last; the functions below rely on this.
class Writer {
 public:
  explicit Writer(fb::Database& db) : tr_(db, fb::TransactionKind::ReadCommitted), s_(tr_) {
    tr_.start();
  }
  fb::Statement& sql(const std::string& text) {
    // Text that has not changed is not set again, so a loop may call sql() on every pass, as the
    // DATALIST update does.
    if (s_.sql() != text) s_.setSql(text);
    return s_;
  }
  void run() { s_.execQuery(); }
  // Commits but keeps the transaction context, so inserts can go on with the same statement;
  // commit() ends the transaction.
  void commitRetaining() { tr_.commitRetaining(); }
  void commit() { tr_.commit(); }

 private:
  // Must stay declared before s_, which is constructed from it and has to be destroyed first.
  fb::Transaction tr_;
  fb::Statement s_;
};

// One side of an entry. Here taishaku is 1 for debit and 2 for credit, not the four-way code of
// AccountDef.
struct JournalLine {
  int taishaku;
  // Points into the caller's chart vector, which must stay alive and must not be resized.
  const AccountDef* account;
  std::string hcode;
  std::int64_t amount;
  // Tax contained in amount, not added to it. At most one of an entry's two lines has it set.
  std::int64_t tax;
};

// Draws entries from a generator seeded by the plan, so a build repeats the same journal for the
// same plan and chart. That holds only while the order of draws stays the same: one extra next()
// call shifts everything after it. The object keeps references to chart and plan and pointers into
// the chart, so both must outlive it.
class JournalMaker {
 public:
  JournalMaker(const std::vector<AccountDef>& chart, const CompanyPlan& plan)
      : chart_(chart), spec_(plan), rng_(plan.seed) {
    // Expense accounts form a list to draw from. Every other role leads to a single account, so a
    // second account with the same role would replace the first. None and Plug are left out, and
    // role() returns null for them.
    for (const AccountDef& a : chart_) {
      if (a.role == Role::Expense)
        expenses_.push_back(&a);
      else if (a.role != Role::None && a.role != Role::Plug)
        byRole_[a.role] = &a;
    }
    // Both ends count, hence the + 1: 1 April 2024 to 31 March 2025 gives 365, the calendar year
    // 2024 gives 366.
    days_ = plan.kimatu.serial() - plan.kishu.serial() + 1;
    // The same three codes that writeMasters stores in SISETUMST, where the entry count is later
    // matched on them. Other charts leave the list empty and take no draw for the branch.
    if (plan.chart == ChartKind::Medical) branches_ = {"", "01", "02"};
  }

  // Gives 0 to n - 1. With n = 0 it returns 0 without drawing; with n = 1 it also returns 0 but
  // uses up a draw.
  std::uint32_t next(std::uint32_t n) {
    return n == 0 ? 0 : static_cast<std::uint32_t>(rng_() % n);
  }
  // Both bounds can occur: amount(1, 900) is 1 plus a remainder of 0 to 899. hi must not be less
  // than lo, since hi = lo - 1 would make the divisor zero.
  std::int64_t amount(std::int64_t lo, std::int64_t hi) {
    return lo + static_cast<std::int64_t>(rng_() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  const AccountDef* role(Role r) const {
    auto it = byRole_.find(r);
    return it == byRole_.end() ? nullptr : it->second;
  }
  std::string subOf(const AccountDef* a) {
    // An account without sub-accounts leaves before any draw; one that has them takes one draw, or
    // two when a code is picked.
    if (!a || a->subs.empty()) return "";
    // One line in twenty names no sub-account: those amounts show as the remainder row.
    if (next(20) == 0) return "";
    return a->subs[next(static_cast<std::uint32_t>(a->subs.size()))].hcode;
  }
  // Takes the 10 percent tax out of a tax-inclusive amount and drops the fraction: 110,000 gives
  // 10,000 and 1,000 gives 90. The rate has to agree with NEW_TAX_RATE1, which writeMasters stores
  // as 10.
  static std::int64_t taxOf(std::int64_t gross) { return gross * 10 / 110; }

  // One ordinary entry: date, branch and its two lines.
  void entry(TDate& date, int& seiri, std::string& branch, std::vector<JournalLine>& lines) {
    lines.clear();
    // Offsets run from 0 to days_ - 1, so the latest possible date is kimatu itself.
    date = spec_.kishu.addDays(static_cast<std::int32_t>(next(static_cast<std::uint32_t>(days_))));
    // 0 marks an ordinary entry; the quarterly adjustments get 1 and the closing entry 2.
    seiri = 0;
    branch = branches_.empty() ? "" : branches_[next(static_cast<std::uint32_t>(branches_.size()))];
    const AccountDef* cash = role(Role::Cash);
    const AccountDef* bank = role(Role::Bank);
    const AccountDef* ar = role(Role::Receivable);
    const AccountDef* ap = role(Role::Payable);
    // next(2) stands first, so the draw is taken even in charts without Sales2. Swapping the
    // operands would change the whole sequence for those charts.
    const AccountDef* sales =
        next(2) && role(Role::Sales2) ? role(Role::Sales2) : role(Role::Sales);
    // Adds a debit and a credit line with the same gross amount, so each entry balances. taxSide
    // names the line that carries the tax: 1 the debit (purchases, expenses), 2 the credit
    // (sales), 0 neither. A credit sale of 110,000 puts 10,000 of tax on the sales line and 0 on
    // the receivable.
    auto pair = [&](const AccountDef* dr, const AccountDef* cr, std::int64_t a, int taxSide) {
      const std::int64_t t = taxSide ? taxOf(a) : 0;
      lines.push_back({1, dr, subOf(dr), a, taxSide == 1 ? t : 0});
      lines.push_back({2, cr, subOf(cr), a, taxSide == 2 ? t : 0});
    };
    // The number of labels is the weight out of 26: cash sales 3, credit sales 4, customer
    // receipts 4, purchases 3, supplier payments 3, expenses 4 in cash and 2 by bank, and one each
    // for salaries, withdrawals and interest. The default takes only the value 25, so a new case
    // also needs a larger argument here.
    switch (next(26)) {
      case 0:
      case 1:
      case 2:
        pair(cash, sales, amount(1000, 55000), 2);
        break;
      case 3:
      case 4:
      case 5:
      case 6:
        pair(ar, sales, amount(10000, 880000), 2);
        break;
      case 7:
      case 8:
      case 9:
      case 10:
        pair(bank, ar, amount(10000, 700000), 0);
        break;
      case 11:
      case 12:
      case 13:
        pair(role(Role::Purchase), ap, amount(5000, 440000), 1);
        break;
      case 14:
      case 15:
      case 16:
        pair(ap, bank, amount(5000, 400000), 0);
        break;
      case 17:
      case 18:
      case 19:
      case 20:
        // The index needs at least one Expense account in the chart, because next() returns 0 for
        // an empty list.
        pair(expenses_[next(static_cast<std::uint32_t>(expenses_.size()))], cash,
             amount(300, 33000), 1);
        break;
      case 21:
      case 22:
        pair(expenses_[next(static_cast<std::uint32_t>(expenses_.size()))], bank,
             amount(5000, 220000), 1);
        break;
      case 23:
        pair(role(Role::Salary), bank, amount(180000, 420000), 0);
        break;
      case 24:
        // Only the individual chart has OwnerDraw; the other two charts move money from the bank
        // to cash instead.
        if (role(Role::OwnerDraw))
          pair(role(Role::OwnerDraw), bank, amount(30000, 150000), 0);
        else
          pair(cash, bank, amount(10000, 200000), 0);
        break;
      default:
        if (next(2))
          pair(bank, role(Role::InterestIn), amount(1, 900), 0);
        else
          pair(role(Role::InterestOut), bank, amount(1000, 30000), 0);
        break;
    }
  }

  // Adjustment entries: depreciation at the end of every quarter of the year; the closing
  // entry (corporate tax, or the last depreciation) at the year end.
  std::vector<std::pair<TDate, std::vector<JournalLine>>> adjustments(int& closingSeiri) {
    std::vector<std::pair<TDate, std::vector<JournalLine>>> out;
    const AccountDef* dep = role(Role::DeprExpense);
    const AccountDef* acc = role(Role::AccDepr);
    // Each step starts on the day after a month end. A year from 1 April gives 30 June, 30
    // September, 31 December and 31 March; a year from 1 October to 31 March gets two entries.
    for (TDate d = quarterEnd(spec_.kishu, 2); d <= spec_.kimatu; d = quarterEnd(d.addDays(1), 2)) {
      out.push_back({d, {{1, dep, "", 150000, 0}, {2, acc, "", 150000, 0}}});
    }
    closingSeiri = 2;
    // The corporation and medical charts have both tax accounts; the individual chart has neither
    // and closes with a further 50,000 of depreciation. In both cases the closing entry must be
    // pushed last, because writeJournal gives closingSeiri to the last element.
    if (role(Role::TaxExpense) && role(Role::TaxPayable)) {
      out.push_back({spec_.kimatu,
                     {{1, role(Role::TaxExpense), "", 700000, 0},
                      {2, role(Role::TaxPayable), "", 700000, 0}}});
    } else {
      out.push_back({spec_.kimatu, {{1, dep, "", 50000, 0}, {2, acc, "", 50000, 0}}});
    }
    return out;
  }

 private:
  // The last day of the calendar month `months` after d's month.
  static TDate quarterEnd(TDate d, int months) {
    int y = d.year();
    int m = static_cast<int>(d.month()) + months;
    // Carries into the next year: November plus 2 is 13, which becomes January.
    while (m > 12) {
      m -= 12;
      ++y;
    }
    // Takes the first day of the month after the target and steps back one day, so month lengths
    // and leap years need no table. For December that first day lies in the next year.
    TDate first =
        m == 12 ? TDate::fromYmd(y + 1, 1, 1) : TDate::fromYmd(y, static_cast<unsigned>(m + 1), 1);
    return first.addDays(-1);
  }

  const std::vector<AccountDef>& chart_;
  const CompanyPlan& spec_;
  std::mt19937_64 rng_;
  std::vector<const AccountDef*> expenses_;
  std::map<Role, const AccountDef*> byRole_;
  std::vector<std::string> branches_;
  std::int32_t days_ = 365;
};

// Fills the master tables inside the caller's transaction and does not commit. The reference s is
// the Writer's only statement, so after each w.sql() below it takes the parameters of the new
// text.
void writeMasters(Writer& w, const CompanyPlan& plan, const std::vector<AccountDef>& chart) {
  const bool medical = plan.chart == ChartKind::Medical;
  // Also runs for a plan with optionalAccdef1Columns switched off, so it may name only columns
  // that both table shapes have. :KISHU stands twice, for KISHU and KAISI, and is set once for
  // both.
  fb::Statement& s = w.sql(
      "INSERT INTO ACCDEF1 (REC, GROUPID, ENTTEXT, SERIAL, TANTOU, GYOUSHU, DATATYPE, CODETYPE, "
      "SCODE1, SKANA, SHOUGOU, POST, ADD1, ADD2, TEL, NENDO, KISHU, KIMATU, KAISI, SIME, KAISINO, "
      "NEW_TAX_RATE1, TAXDEFUH, SITEN, BUMON, DATALOCK, GENKA_USE, FUMEI_KCODE, YAKUMEI1) "
      "VALUES (1, 10000, :ENTTEXT, :SERIAL, :TANTOU, 1, :DATATYPE, :CODETYPE, :SCODE1, :SKANA, "
      ":SHOUGOU, '100-0005', :ADD1, :ADD2, '03-0000-0000', :NENDO, :KISHU, :KIMATU, :KISHU, :SIME, "
      "1, 10, 0, :SITEN, 0, 0, 0, '999', :YAKUMEI1)");
  s.paramByName("ENTTEXT").setString(sj(plan.entText));
  s.paramByName("SERIAL").setString("DEMO-" + plan.code);
  s.paramByName("TANTOU").setInteger(plan.tantou);
  s.paramByName("DATATYPE").setInteger(plan.dataType());
  s.paramByName("CODETYPE").setInteger(plan.codeType);
  s.paramByName("SCODE1").setString(plan.code);
  s.paramByName("SKANA").setString(sj(plan.kana));
  s.paramByName("SHOUGOU").setString(sj(plan.shougou));
  s.paramByName("ADD1").setString(sj("東京都千代田区丸の内１－１－１"));
  s.paramByName("ADD2").setString(sj("カルデオビル３階"));
  s.paramByName("NENDO").setInteger(plan.nendo);
  s.paramByName("KISHU").setDate(plan.kishu);
  s.paramByName("KIMATU").setDate(plan.kimatu);
  s.paramByName("SIME").setInteger(plan.sime);
  s.paramByName("SITEN").setInteger(medical ? 1 : 0);
  s.paramByName("YAKUMEI1").setString(sj(plan.chart == ChartKind::Individual ? "" : "代表取締役"));
  w.run();

  w.sql("INSERT INTO ACCVERSION (REC, MAJOR, MINOR1, MINOR2) VALUES (1, :A, :B, :C)");
  s.paramByName("A").setInteger(plan.verMajor);
  s.paramByName("B").setInteger(plan.verMinor1);
  s.paramByName("C").setInteger(plan.verMinor2);
  w.run();

  // Opening balances: the equity account marked Plug takes what balances them.
  std::int64_t debit = 0, credit = 0;
  // In the corporation chart the debit side adds up to 20,820,000 and the credit side to
  // 14,620,000, which leaves 6,200,000 for the Plug account. Each chart has its Plug account on
  // the credit side, hence debit - credit and not the reverse.
  for (const AccountDef& a : chart) {
    if (a.role == Role::Plug) continue;
    (a.taishaku == 1 || a.taishaku == 4 ? debit : credit) += a.opening;
  }
  w.sql(
      "INSERT INTO KAMOKUMST (KCODE, USERCODE, KNAME, GROUPM1, GROUPM2, BSPL, TAISHAKU, SORTNO, "
      "KAISIZAN) VALUES (:KCODE, :KCODE, :KNAME, :G, :G, :BSPL, :TAISHAKU, :SORTNO, :KAISIZAN)");
  int sortno = 0;
  for (const AccountDef& a : chart) {
    s.paramByName("KCODE").setString(a.kcode);
    s.paramByName("KNAME").setString(sj(a.name));
    s.paramByName("G").setString(a.group);
    // The std::string makes this a comparison of text and not of pointers. The group codes all
    // have four digits, so text order equals number order: 3340 is below 4000 and gives B, 4110
    // gives P.
    s.paramByName("BSPL").setString(std::string(a.group) < "4000" ? "B" : "P");
    s.paramByName("TAISHAKU").setInteger(a.taishaku);
    // Numbers run 10, 20, 30 by position in the chart, whatever the account codes are.
    s.paramByName("SORTNO").setInteger(sortno += 10);
    s.paramByName("KAISIZAN")
        .setCurrency(Currency::fromUnits(a.role == Role::Plug ? debit - credit : a.opening));
    w.run();
  }
  w.sql(
      "INSERT INTO HOJOMST (KCODE, HCODE, HNAME, SORTNO, KAISIZAN) "
      "VALUES (:KCODE, :HCODE, :HNAME, :SORTNO, :KAISIZAN)");
  for (const AccountDef& a : chart) {
    // Sub-account numbering starts again at 1 for each account.
    int n = 0;
    for (const Sub& h : a.subs) {
      s.paramByName("KCODE").setString(a.kcode);
      s.paramByName("HCODE").setString(h.hcode);
      s.paramByName("HNAME").setString(sj(h.name));
      s.paramByName("SORTNO").setInteger(++n);
      s.paramByName("KAISIZAN").setCurrency(Currency::fromUnits(h.opening));
      w.run();
    }
  }
  w.sql("INSERT INTO ACCDEF2 (KNAME, KCODE) VALUES (:KNAME, :KCODE)");
  for (const AccountDef& a : chart) {
    if (!a.systemName) continue;
    s.paramByName("KNAME").setString(sj(a.systemName));
    s.paramByName("KCODE").setString(a.kcode);
    w.run();
  }
  w.sql(
      "INSERT INTO ACCTOTALNAME (ARRAYNUM, KGROUP, PLUSNAME, MINUSNAME, MODIFY, KESKUBUN, "
      "MB_JIGYOU) VALUES (:ARRAYNUM, :KGROUP, :PLUSNAME, :MINUSNAME, :MODIFY, 0, :MB_JIGYOU)");
  for (const TotalLine& t : medical ? kMedicalTotals : kGeneralTotals) {
    s.paramByName("ARRAYNUM").setInteger(t.arraynum);
    s.paramByName("KGROUP").setString(t.kgroup);
    s.paramByName("PLUSNAME").setString(sj(t.plus));
    s.paramByName("MINUSNAME").setString(sj(t.minus));
    s.paramByName("MODIFY").setInteger(t.modify);
    s.paramByName("MB_JIGYOU").setInteger(t.jigyou);
    w.run();
  }
  // SIWAKECOUNT starts at 0; the last statement of writeJournal fills it in.
  w.sql(
      "INSERT INTO SISETUMST (SCODE, SNAME, SIWAKECOUNT, MB_JIGYOU) "
      "VALUES (:SCODE, :SNAME, 0, :MB_JIGYOU)");
  // The codes must be the ones JournalMaker draws, or entries would belong to no branch row. The
  // number is the category mask: the two medical sites carry the hospital bit 8, the visiting
  // nursing station the bit 1 for other business.
  const std::vector<std::tuple<const char*, const char*, int>> branches =
      medical ? std::vector<std::tuple<const char*, const char*, int>>{{"", "本院", 8},
                                                                       {"01", "分院", 8},
                                                                       {"02",
                                                                        "訪問看護ステーション", 1}}
              : std::vector<std::tuple<const char*, const char*, int>>{{"", "本店", 0}};
  for (const auto& [code, name, bits] : branches) {
    s.paramByName("SCODE").setString(code);
    s.paramByName("SNAME").setString(sj(name));
    s.paramByName("MB_JIGYOU").setInteger(bits);
    w.run();
  }
  w.sql("INSERT INTO BUMONMST (BCODE, BNAME) VALUES (:BCODE, :BNAME)");
  s.paramByName("BCODE").setString("");
  s.paramByName("BNAME").setString(sj("共通"));
  w.run();
  w.sql("INSERT INTO TUSIN_ID (REC, HOLDER, PASWORD) VALUES (1, '', '')");
  w.run();
  w.sql(
      "INSERT INTO ACCREG (AGROUP, ACODE, ATYPE, ATEXT) VALUES (:AGROUP, :ACODE, :ATYPE, :ATEXT)");
  for (const auto& [code, value] :
       std::vector<std::pair<const char*, const char*>>{{"科目コード桁数", "3"},
                                                        {"補助コード桁数", "3"},
                                                        {"部門コード桁数", "3"},
                                                        {"合算データ区分", "0"}}) {
    s.paramByName("AGROUP").setString(sj("基本設定"));
    s.paramByName("ACODE").setString(sj(code));
    s.paramByName("ATYPE").setString(sj("整数"));
    s.paramByName("ATEXT").setString(value);
    w.run();
  }
  // Writes one row per operator, branch and table: a single licensed operator gives 6 rows in the
  // medical data set and 2 in one with a single branch.
  for (int op : plan.licensedOperators) {
    for (const auto& [code, name, bits] : branches) {
      (void)name;
      (void)bits;
      for (const char* table : {"OPDEFSISETU", "OPLICENSE"}) {
        // A table name cannot be a bound parameter, so it is built into the text. The text thus
        // changes on every pass, and both parameters are set again after it.
        w.sql(std::string("INSERT INTO ") + table + " (OPCODE, SCODE) VALUES (:OPCODE, :SCODE)");
        s.paramByName("OPCODE").setInteger(op);
        s.paramByName("SCODE").setString(code);
        w.run();
      }
    }
  }
}

// Stores the ordinary entries, then the adjustments, then the count per branch. The SISETUMST rows
// must already exist, since the count is an update of them. Work is committed along the way, but
// the last commit is left to the caller.
void writeJournal(Writer& w, const CompanyPlan& plan, const std::vector<AccountDef>& chart,
                  const std::function<void(std::int64_t)>& progress) {
  JournalMaker maker(chart, plan);
  fb::Statement& s = w.sql(
      "INSERT INTO SIWAKE (REC, SWKNO, DELFLG, TAISHAKU, SCODE, BCODE, HIZUKE, SEIRI, KCODE, "
      "HCODE, KINGAKU, ZEIGAKU, TEKIYO) VALUES (:REC, :SWKNO, :DELFLG, :TAISHAKU, :SCODE, '', "
      ":HIZUKE, :SEIRI, :KCODE, :HCODE, :KINGAKU, :ZEIGAKU, :TEKIYO)");
  // Encoded once, outside the loop, because every journal line carries the same text.
  const std::string tekiyo = sj("取引");
  std::int32_t rec = 0;
  std::int32_t swkno = 0;
  // REC numbers the lines and SWKNO the entries, both from 1, so the two lines of an entry share
  // one SWKNO. An old version passes through here as well and uses up a number of its own.
  auto put = [&](TDate date, int seiri, const std::string& branch, int delflg,
                 const std::vector<JournalLine>& lines) {
    ++swkno;
    for (const JournalLine& l : lines) {
      s.paramByName("REC").setInteger(++rec);
      s.paramByName("SWKNO").setInteger(swkno);
      s.paramByName("DELFLG").setInteger(delflg);
      s.paramByName("TAISHAKU").setInteger(l.taishaku);
      s.paramByName("SCODE").setString(branch);
      s.paramByName("HIZUKE").setDate(date);
      s.paramByName("SEIRI").setInteger(seiri);
      s.paramByName("KCODE").setString(l.account->kcode);
      s.paramByName("HCODE").setString(l.hcode);
      s.paramByName("KINGAKU").setCurrency(Currency::fromUnits(l.amount));
      s.paramByName("ZEIGAKU").setCurrency(Currency::fromUnits(l.tax));
      s.paramByName("TEKIYO").setString(tekiyo);
      w.run();
    }
  };
  std::vector<JournalLine> lines;
  TDate date;
  int seiri = 0;
  std::string branch;
  for (std::int64_t i = 0; i < plan.entries; ++i) {
    maker.entry(date, seiri, branch, lines);
    // One entry in a hundred was changed afterwards: its old version stays as DELFLG 1.
    if (maker.next(100) == 0) {
      std::vector<JournalLine> old = lines;
      // Both lines go up by the same 1,000, so the old version still balances; its tax is left as
      // it was. It is stored first and so has the SWKNO just below that of the current version.
      for (JournalLine& l : old) l.amount += 1000;
      put(date, seiri, branch, 1, old);
    }
    put(date, seiri, branch, 0, lines);
    // Keeps the uncommitted work small. After the first of these commits, the masters and the
    // entries so far stay in the database even if a later step fails. The callback may be empty;
    // it receives the number of planned entries done, without old versions or adjustments.
    if ((i + 1) % 20000 == 0) {
      w.commitRetaining();
      if (progress) progress(i + 1);
    }
  }
  int closing = 2;
  auto adj = maker.adjustments(closing);
  // The last element is the closing entry and takes closing as its SEIRI, the ones before it take
  // 1. The last quarter's depreciation can fall on the same date as the closing entry, and SEIRI
  // then tells the two apart.
  for (std::size_t k = 0; k < adj.size(); ++k)
    put(adj[k].first, k + 1 == adj.size() ? closing : 1, "", 0, adj[k].second);
  // Each entry has exactly one debit line, so counting current lines with TAISHAKU 1 counts
  // entries. It has to follow the last insert, or the adjustments would be missing from the count.
  w.sql(
      "UPDATE SISETUMST S SET SIWAKECOUNT = (SELECT COUNT(*) FROM SIWAKE J "
      "WHERE J.SCODE = S.SCODE AND J.DELFLG = 0 AND J.TAISHAKU = 1)");
  w.run();
  if (progress) progress(plan.entries);
}

// Expects bare \n line ends, because a \r already present would be doubled. The stream is binary
// so that it adds no carriage returns of its own to those inserted here.
void writeText(const fs::path& file, const std::string& utf8, bool cp932) {
  std::string bytes;
  // Windows-style files: CRLF line ends, CP932 where the product family expects it.
  for (char c : utf8) {
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  if (cp932) bytes = cp932::encode(QString::fromStdString(bytes));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Flushing before the test brings out buffered write errors while they can still be thrown. A
  // file that could not be opened fails the same test.
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

void createCompanyDataSet(const std::string& dbName, const CompanyPlan& plan, const DbLogin& login,
                          const std::function<void(std::int64_t)>& progress) {
  // The database has to exist in the table shape that fits the chart before the load opens its own
  // connection to it.
  createCompanyDatabase(
      dbName,
      {plan.chart == ChartKind::Medical ? CompanyVariant::Medical : CompanyVariant::General,
       plan.optionalAccdef1Columns},
      login);
  const std::vector<AccountDef> chart = chartOf(plan.chart);
  fb::Database db;
  openDatabase(db, dbName, login);
  Writer w(db);
  writeMasters(w, plan, chart);
  writeJournal(w, plan, chart, progress);
  // Makes permanent what followed the last commitRetaining; with fewer than 20,000 entries that is
  // the entire load.
  w.commit();
  db.disconnect();
}

// A missing or empty folder is accepted; one with content is refused before anything is created.
// The returned Installation holds the paths, with dataFolders in the order of the plans.
Installation createInstallation(const fs::path& rootIn, const InstallationOptions& options) {
  Installation inst;
  // Absolute, because paths derived from it are written into the settings and environment files
  // and must not depend on the current directory.
  inst.root = fs::absolute(rootIn).lexically_normal();
  if (fs::exists(inst.root) && !fs::is_empty(inst.root))
    throw std::runtime_error("the folder is not empty: " + inst.root.string());
  const std::string homeDir = "TolvaneZaimu";
  const std::string appName = "TolvaneZaimu";
  inst.programDir = inst.root / "program";
  inst.commonAppData = inst.root / "appdata";
  inst.dataDir = inst.commonAppData / homeDir;
  inst.sysDir = inst.dataDir / "data";
  inst.documentsDir = inst.root / "documents";
  inst.registryFile = inst.root / "registry.reg";
  inst.lockDir = inst.root / "firebird";
  inst.envFile = inst.root / "kaldeo.env";
  for (const fs::path& p :
       {inst.programDir, inst.sysDir, inst.dataDir / "ini", inst.dataDir / "log",
        inst.dataDir / "temp", inst.documentsDir / homeDir, inst.lockDir})
    fs::create_directories(p);
  // Needs lockDir, created just above, and comes ahead of every database call below.
  fb::prepareEmbeddedEnvironment(inst.lockDir);

  writeText(inst.programDir / "AppInfo.ini",
            "[Application]\n"
            "OEM=Tolvane\n"
            "Since=2000-2026\n"
            "RegKey=SOFTWARE\\Tolvane\n"
            "OptionBlind=0\n"
            "OptionURL=https://www.example.jp/option/\n"
            "[Company]\n"
            "Name=株式会社トルヴァネ\n"
            "ZipCode=100-0005\n"
            "Addr=東京都千代田区丸の内１－１－１\n"
            "TEL=03-0000-0000\n"
            "FAX=03-0000-0001\n"
            "Mail=support@example.jp\n"
            "URL=https://www.example.jp/\n"
            "[Zaimu]\n"
            "AppName=" +
                appName +
                "\n"
                "AppTitle=トルヴァネ財務会計\n"
                "RegKey=Zaimu\n"
                "HomeDir=" +
                homeDir +
                "\n"
                "ShareDir=share\n"
                "ServerDir=server\n"
                "ServerTempDir=servertemp\n"
                "DataDefFile=qzdef.fdb\n"
                "DataFile=qzacc.fdb\n"
                "DataBackupFile=qzacc.fbk\n"
                "DataIniFile=qzacc.ini\n"
                "DataInitFile=qzinit%d.fbk\n"
                "DataListCnt=120\n",
            true);
  // The same block goes under [LOCAL] and [SERVER], so both sections name the same SYSDIR.
  const std::string section = "HOSTNAME=\nGOGLOBAL=NO\nGROUP=NO\nSYSDIR=" + inst.sysDir.string() +
                              "\nUSER=TOLVANE\nPASSWORD=mirasu\n";
  writeText(inst.dataDir / (appName + ".ini"),
            "[APPLICATION]\nTOP=0\nLEFT=0\nWIDTH=1024\nHEIGHT=738\nCONNECT=0\n[LOCAL]\n" + section +
                "[SERVER]\n" + section,
            true);
  // Written with cp932 set to false, so it stays UTF-8 with CRLF ends, unlike the two ini files
  // above.
  writeText(inst.registryFile,
            "Windows Registry Editor Version 5.00\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane]\n\n"
            "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Tolvane\\Zaimu10]\n"
            "\"Product\"=\"トルヴァネ財務会計10\"\n"
            "\"Version\"=\"10.2.0\"\n"
            "\"Type\"=\"令和6年版\"\n",
            false);
  {
    // These are shell lines, so they bypass writeText: a shell would take its carriage return as
    // part of each value.
    std::string env;
    auto line = [&](const char* name, const fs::path& p) {
      env += std::string("export ") + name + "='" + p.string() + "'\n";
    };
    line("KALDEO_PROGRAM_DIR", inst.programDir);
    line("KALDEO_COMMON_APPDATA", inst.commonAppData);
    line("KALDEO_DOCUMENTS", inst.documentsDir);
    line("KALDEO_REGISTRY_FILE", inst.registryFile);
    line("KALDEO_FIREBIRD_LOCK", inst.lockDir);
    std::ofstream(inst.envFile) << env;
  }

  // System database: operators, settings, the data list.
  const std::string sysDb = (inst.sysDir / "qzdef.fdb").string();
  createSystemDatabase(sysDb);
  fb::Database db;
  openDatabase(db, sysDb);
  {
    Writer w(db);
    fb::Statement& s = w.sql(
        "INSERT INTO OPERATOR (GROUPID, OPCODE, OPNAME, PASSHASH, JOBLEVEL, JIMUSHO) "
        "VALUES (10000, :OPCODE, :OPNAME, PW_HASH(:PW), :JOBLEVEL, :JIMUSHO)");
    s.paramByName("OPCODE").setInteger(inst.adminOperator);
    s.paramByName("OPNAME").setString(sj("管理者"));
    s.paramByName("PW").setString(sj(options.adminPassword));
    s.paramByName("JOBLEVEL").setInteger(9);
    s.paramByName("JIMUSHO").setString(sj("本社"));
    w.run();
    // JIMUSHO is not set again, so the second operator keeps the office bound for the first. The
    // second SYSTEMINI row below keeps RESERVE1 in the same way.
    s.paramByName("OPCODE").setInteger(inst.ordinaryOperator);
    s.paramByName("OPNAME").setString(sj("経理 花子"));
    s.paramByName("PW").setString(sj(options.operatorPassword));
    s.paramByName("JOBLEVEL").setInteger(1);
    w.run();
    w.sql("INSERT INTO SYSTEMINI (REC, RESERVE1, SSTR) VALUES (:REC, :R1, :SSTR)");
    s.paramByName("REC").setInteger(10);
    s.paramByName("R1").setInteger(0);
    // The \r\n is spelled out because this text goes into a column and not through writeText.
    s.paramByName("SSTR").setString(sj(
        "NAME=トルヴァネ会計事務所\r\nJYUSHO=東京都千代田区丸の内１－１－１\r\nTEL=03-0000-0000"));
    w.run();
    s.paramByName("REC").setInteger(20);
    s.paramByName("SSTR").setString("");
    w.run();
    w.commit();
  }

  // The operators' GROUPID 10000 times 10000, plus the operator number: number 7 would give
  // 100000007, which still fits a 32-bit int. Only the first and third plans list it as licensed.
  const int opFull = 10000 * 10000 + inst.ordinaryOperator;
  std::vector<CompanyPlan> plans(5);
  plans[0] = {ChartKind::Corporation, "サンプル商事", "株式会社サンプル商事", "ｻﾝﾌﾟﾙｼｮｳｼﾞ",
              "C0001"};
  plans[0].kishu = TDate::fromYmd(2024, 4, 1);
  plans[0].kimatu = TDate::fromYmd(2025, 3, 31);
  plans[0].nendo = 12;
  plans[0].entries = options.entries;
  plans[0].seed = 1;
  plans[0].licensedOperators = {opFull};
  plans[1] = {ChartKind::Individual, "山田太郎", "山田 太郎", "ﾔﾏﾀﾞ ﾀﾛｳ", "P0002"};
  plans[1].kishu = TDate::fromYmd(2024, 1, 1);
  plans[1].kimatu = TDate::fromYmd(2024, 12, 31);
  plans[1].nendo = 5;
  // Integer division can reach 0 on small runs: 3 / 4 is 0 and is raised to 1, so this company
  // still gets an ordinary entry.
  plans[1].entries = std::max<std::int64_t>(1, options.entries / 4);
  plans[1].seed = 2;
  plans[2] = {ChartKind::Medical, "健生会", "医療法人社団 健生会", "ｹﾝｾｲｶｲ", "M0003"};
  plans[2].kishu = TDate::fromYmd(2024, 4, 1);
  plans[2].kimatu = TDate::fromYmd(2025, 3, 31);
  plans[2].nendo = 20;
  plans[2].entries = std::max<std::int64_t>(1, options.entries / 2);
  plans[2].seed = 3;
  plans[2].licensedOperators = {opFull};
  plans[3] = {ChartKind::Corporation, "新設ホールディングス", "株式会社新設ホールディングス",
              "ｼﾝｾﾂﾎｰﾙﾃﾞｨﾝｸﾞｽ", "C0004"};
  // A first year of only six months: days_ becomes 182 and adjustments() makes two quarterly
  // entries before the closing one.
  plans[3].kishu = TDate::fromYmd(2024, 10, 1);
  plans[3].kimatu = TDate::fromYmd(2025, 3, 31);
  plans[3].nendo = 1;
  plans[3].entries = std::max<std::int64_t>(1, options.entries / 4);
  plans[3].seed = 4;
  plans[4] = {ChartKind::Corporation, "旧版データ", "株式会社旧版データ", "ｷｭｳﾊﾝﾃﾞｰﾀ", "C0005"};
  plans[4].kishu = TDate::fromYmd(2018, 4, 1);
  plans[4].kimatu = TDate::fromYmd(2019, 3, 31);
  plans[4].nendo = 8;
  // Version 9.3, together with the optional ACCDEF1 columns switched off below, gives one data set
  // in a different shape from the other four.
  plans[4].verMajor = 9;
  plans[4].verMinor1 = 3;
  plans[4].entries = std::max<std::int64_t>(1, options.entries / 4);
  plans[4].seed = 5;
  plans[4].optionalAccdef1Columns = false;

  {
    // Data list rows 0001..0010 as the product creates them, then the five data sets.
    Writer w(db);
    fb::Statement& s = w.sql("SELECT REC FROM SP_DATALIST_INSERT(:REC,:PATH,:MAXCNT)");
    s.paramByName("REC").setInteger(0);
    s.paramByName("PATH").setString(inst.sysDir.string());
    s.paramByName("MAXCNT").setInteger(10);
    // The procedure does its work as its rows are fetched, so the result is read to the end
    // although no value is used.
    for (s.execQuery(); !s.eof(); s.next()) {
    }
    // The number i + 1 ties together the folder, the DATALIST row and the plan: folder 0001
    // belongs to REC 1. The update only changes rows the procedure has made, so there must not be
    // more plans than the 10 rows requested above.
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const CompanyPlan& c = plans[i];
      char folder[24];
      std::snprintf(folder, sizeof folder, "%04zu", i + 1);
      const fs::path dir = inst.sysDir / folder;
      fs::create_directories(dir);
      inst.dataFolders.push_back(dir);
      createCompanyDataSet((dir / "qzacc.fdb").string(), c);
      // A real installation writes synchronously; only the bulk load ran without.
      setForcedWrites((dir / "qzacc.fdb").string(), true);
      // Repeats values that writeMasters stored in ACCDEF1 and ACCVERSION, so the list and the
      // data set agree. From the second pass on the text is unchanged and only the parameters
      // differ.
      w.sql(
          "UPDATE DATALIST SET ENTTEXT=:ENTTEXT, SHOUGOU=:SHOUGOU, DATATYPE=:DATATYPE, "
          "CODETYPE=:CODETYPE, NENDO=:NENDO, KISHU=:KISHU, KIMATU=:KIMATU, TANTOU=:TANTOU, "
          "VER_MAJOR=:A, VER_MINOR1=:B, VER_MINOR2=:C, VER_TEXT=:VER_TEXT, DATACODE=:DATACODE "
          "WHERE REC=:REC");
      s.paramByName("ENTTEXT").setString(sj(c.entText));
      s.paramByName("SHOUGOU").setString(sj(c.shougou));
      s.paramByName("DATATYPE").setInteger(c.dataType());
      s.paramByName("CODETYPE").setInteger(c.codeType);
      s.paramByName("NENDO").setInteger(c.nendo);
      s.paramByName("KISHU").setDate(c.kishu);
      s.paramByName("KIMATU").setDate(c.kimatu);
      s.paramByName("TANTOU").setInteger(c.tantou);
      s.paramByName("A").setInteger(c.verMajor);
      s.paramByName("B").setInteger(c.verMinor1);
      s.paramByName("C").setInteger(c.verMinor2);
      s.paramByName("VER_TEXT")
          .setString(std::to_string(c.verMajor) + "." + std::to_string(c.verMinor1));
      s.paramByName("DATACODE").setString(c.code);
      s.paramByName("REC").setInteger(static_cast<std::int32_t>(i + 1));
      w.run();
    }
    w.commit();
  }
  db.disconnect();
  // Done after the disconnect, just as each company database is switched only after its load has
  // closed its connection.
  setForcedWrites(sysDb, true);
  return inst;
}

}  // namespace schema
