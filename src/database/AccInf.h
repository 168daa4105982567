#pragma once
// Opening a company data set: the current-data record TACCINF that the wizard, the export
// and the aggregation read once the company database is connected, the operation that fills
// it (fnGetAccInfo), the display names of the data and code types, the operator's right to
// use the data set, and the small queries on the open data set that other parts use.
//
// Everything runs on the data module's company database and its transaction
// IBTransactionDAT, joining it when the caller holds it open. Texts read from the database
// are CP932 bytes; the type names are display texts (Unicode).
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "platform/Currency.h"
#include "platform/Date.h"

// The twelve accounts the system knows by their system name (ACCDEF2.KNAME).
enum TSystemAccount : int {
  saGenkin = 0,       // 現金
  saKaribaraiZei,     // 仮払消費税
  saKariukeZei,       // 仮受消費税
  saShokuchi,         // 諸口
  saKurikosiRieki,    // 繰越利益剰余金 (前期繰越利益 in medical data)
  saJigyounushiKasi,  // 事業主貸
  saJigyounushiKari,  // 事業主借
  saMotoire,          // 元入金
  saKyuryo,           // 給料
  saShouyo,           // 賞与
  saShouyoHikiate,    // 賞与引当金繰入額
  saTaishokuKyuufu,   // 退職給付費用
  kSystemAccountCount
};
// Note accounts of corporations.
enum TNoteAccount : int {
  naUketoriTegata = 0,
  naWaribikiTegata,
  naUragakiTegata,
  kNoteAccountCount
};

// The current-data record of the open company data set.
struct TACCINF {
  std::int32_t GroupId = 0;
  std::string EntText;  // data name
  std::string Serial;
  std::int32_t Tantou = 0;
  std::int32_t Gyoushu = 0;
  std::int32_t DataType = 0;  // 1 corporation, 2 individual, 3 medical corporation
  QString DataTypeName;
  std::int32_t CodeType = 0;
  QString CodeTypeName;  // empty for data types 1 and 3
  std::int32_t Reserved1 = 0;
  std::int32_t BumonCount = 0;
  // Company fields.
  std::string SCode1, SCode2, SKana, Shougou, Post, Add1, Add2, Tel, AoAdd1, AoAdd2, AoKana,
      AoSimei, AoGyoushu, AoYago, AoKanyu, AoTel, AoShokugyo1, AoShokugyo2, Mail;
  TDate ZZKishu;  // start two years before (0 = not recorded)
  TDate ZKishu;   // start one year before (0 = not recorded)
  std::int32_t Nendo = 0;
  TDate Kishu, Kimatu, Kaisi;
  std::int32_t Sime = 0;     // closing day 1..28 or 99
  std::int32_t KaisiNo = 0;  // first fiscal month holding data
  std::int32_t FirstSlot = 0;
  std::int32_t LastSlot = 0;
  std::int32_t MonthsToKaisi = 0;
  std::int32_t MonthsInYear = 0;  // 11 for a full year
  std::int32_t GengouFlg = 0, GengouHosei = 0;
  std::string GengouName;
  std::array<std::string, 3> Yakumei;
  std::array<Currency, 5> OldTaxRate{}, NewTaxRate{};
  std::array<TDate, 5> ChgDays{};
  TDate KansaFixDate, KansaDate;
  std::int32_t Calcu = 0, TaxuHasuu = 0, TaxhHasuu = 0;
  std::int32_t TaxDefUH = 0;  // default tax basis: 0 tax-inclusive, 1 tax-exclusive
  std::int32_t TaxKanni = 0, TaxJigyou = 0, GenkaPrint = 0, KansaLock = 0, TegataDicSw = 0;
  std::int32_t KessanKikan = 0, CashflowKikan1 = 0, CashflowKikan2 = 0, CashflowSw = 0;
  std::int32_t SdaiHasuu1 = 0, SdaiHasuu2 = 0, SdaiHasuu3 = 0;
  std::int32_t Convert = 0, Shouhyou = 0;
  std::int32_t Reserved2 = 0;
  std::int32_t Siten = 0, Bumon = 0, DataLock = 0, GenkaUse = 0;
  std::array<std::string, 5> GenkaHWord;
  std::array<std::string, 5> TotalName;  // PLUSNAME of 5880, 5580, 5680, 5780, 5790
  std::string Pasword, WebHolder;        // communication password and holder
  std::array<std::string, 6> TusinHolder, TusinPasword;
  std::array<std::string, kSystemAccountCount> SysKCode, SysUserCode;
  std::string FumeiKCode, FumeiUserCode;
  std::int32_t Flag = 0;
  bool Medical = false;  // DATATYPE 3 and CODETYPE 1
  std::int32_t Reserved3 = 0;
  // Year dates.
  TDate KishuThis, KishuPrev1, KishuPrev2, KimatuThis, KimatuPrev1, KimatuPrev2, KaisiThis,
      KishuPrev1Copy, KishuPrev2Copy;
  std::int32_t KakoMeisai = 0;  // "過去明細取り込み"
  std::uint8_t GassanKbn = 0;   // "合算データ区分"
  std::int32_t GassanCount = 0;
  std::uint8_t KamokuKeta = 0, HojoKeta = 0, BumonKeta = 0;
  std::array<std::int32_t, 2> IkkatuZeinuki{};
  std::string DataPassword;  // never logged or shown; not used by this program
  std::int32_t PrintKikanKbn = 0;
  TDate PrintKishu, PrintKimatu;
  std::array<std::string, kNoteAccountCount> NoteKCode, NoteUserCode;
  std::array<std::int32_t, 3> Kurikosi{};
  std::string GenkaHWord6;
  std::string TotalName5688;
  std::int32_t VerMajor = 0, VerMinor1 = 0, VerMinor2 = 0;
  std::int32_t KobetuGenkaKbn = 0;
  std::string KobetuGenkaName;
  std::uint8_t KobetuGenkaKeta = 0;
  std::int32_t UseMyNumber = 0;
  std::string MyNumberKey, MyNumberValue;
  std::int32_t CloudKbn = 0;
  std::int32_t BranchDefault = 0;
};

// The process-wide record, and the medical switch of the aggregation (set by fnGetAccInfo).
TACCINF& accInf();
bool MedicalMode();
void SetMedicalMode(bool on);

// An unsupported data or code type, or a missing ACCDEF1 row; the message is the user's.
class EAccInfoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "法人", "個人", "医療法人"; throws EAccInfoError with "(DataType=%d)" for any other value.
QString DataTypeName(int dataType);
// The code type's name ("一般", "不動産", "クリニック", "農業" for individuals; empty for
// corporations and medical corporations with code type 1). combined: the data type name,
// then "／" and the code type name when that is not empty. Unsupported combinations throw
// EAccInfoError with "(CodeType=%d)" (or "(DataType=%d)").
QString CodeTypeName(int dataType, int codeType, bool combined);

// The first and the closing slot of a fiscal year (see the period slots of the calendar).
int FirstSlotOfFiscalMonth(int kaisiNo);
int LastSlotOfMonths(int monthsInYear);

// The tax basis of an export that a data set's TAXDEFUH gives: 1 (tax excluded) for 1,
// 0 (tax included) for anything else. Both programs take a data set's default through it.
inline int DefaultTaxBasis(int taxDefUH) { return taxDefUH == 1 ? 1 : 0; }

// Reads the basic settings of the connected company database into accInf(). Reports
// every failure ("TDM.fnGetAccInfo") and returns false.
bool fnGetAccInfo();

// True when the current operator may use the open data set: everything is allowed for job
// level 9 or when the all-data setting is 1; otherwise the operator needs rows in
// OPDEFSISETU with OPLICENSE. Failures are reported and give false.
bool fnGetExistsOpeDefSisetu();
// The all-data rule alone (no query).
bool OperatorMayUseAllData();

// "major.minor1.minor2" of ACCVERSION row 1; "0.0.0" when there is none or on failure.
QString fnGetDataBaseVer();

// A column of ACCTOTALNAME for a total group. Only the table's own columns are accepted
// (the name becomes part of the statement); anything else is reported and gives "".
std::string fnGetAccTotalName(const std::string& group, const std::string& column);

// Account code and user code of the account with that system name ("" when none). Errors
// are logged and raised again.
std::pair<std::string, std::string> SetSystemCode(QStringView systemName);
// The user code of an account code ("" for a blank code or an unknown account).
std::string GetAccountUserCode(const std::string& kcode);

bool fnExistence_Table(const std::string& table);
bool fnExistence_Field(const std::string& table, const std::string& column);

// Journal counts of a branch (blank = all branches). Errors propagate after logging.
std::int32_t GetYukouSiwakeCount(const std::string& branch);
std::int32_t GetUpDelSiwakeCount(const std::string& branch);
// Both counts in one transaction; returns their sum.
std::int32_t GetSiwakeCount(const std::string& branch, std::int32_t* yukou = nullptr,
                            std::int32_t* upDel = nullptr);
