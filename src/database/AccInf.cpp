/*
 * Loads the settings of the open company database into one shared record and answers smaller
 * questions about it, such as version, table existence and journal counts. All queries run on the
 * single data transaction, and each function opens a scope on it, so the helpers can be called on
 * their own or from inside the main load. The load copies ACCDEF1 first, because the medical flag,
 * month slots, account codes and previous years are derived from those fields. Some helpers report
 * a failure and return a fallback, while others throw, which ends the load.
 */
#include "database/AccInf.h"

#include <QStringList>
#include <algorithm>

#include "database/AccReg.h"
#include "database/DM.h"
#include "database/Environment.h"
#include "database/ErrorReport.h"
#include "database/SysDef.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "platform/Cp932.h"
#include "platform/FiscalCalendar.h"

namespace {

// Set by the load from DataType and CodeType, and kept outside the record so that it can also be
// switched through SetMedicalMode.
bool g_medicalMode = false;

// Japanese names written as UTF-16 literals must be turned into CP932 bytes before they are bound
// as query parameters.
std::string sj(QStringView s) { return cp932::encode(s); }

fb::Transaction& datTr() { return DM().IBTransactionDAT; }

const QString kAccInfoMsg = QStringLiteral("基本情報の取得に失敗しました。\r");

// Half-width and full-width blanks around a CP932 text.
std::string trimSjBlanks(std::string s) {
  // Takes off one blank per pass, so any mix of the two widths is removed. At the front no check
  // of character boundaries is needed, because the text starts with a whole character.
  for (;;) {
    if (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
      s.erase(0, 1);
    else if (s.size() >= 2 && static_cast<unsigned char>(s[0]) == 0x81 &&
             static_cast<unsigned char>(s[1]) == 0x40)
      s.erase(0, 2);
    else
      break;
  }
  for (;;) {
    if (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
      s.pop_back();
      continue;
    }
    // A trailing 81 40 is a full-width blank only when 81 starts a character.
    if (s.size() >= 2 && static_cast<unsigned char>(s[s.size() - 2]) == 0x81 &&
        static_cast<unsigned char>(s.back()) == 0x40) {
      // Walks from the start to find out whether a character begins at the last two bytes. For 83
      // 81 40 the walk steps from 0 to 2 and misses index 1, so the 81 belongs to the character
      // before and the text is kept. For 41 81 40 it stops at index 1 and the blank is cut.
      std::size_t i = 0;
      while (i < s.size() - 2) i += cp932::isLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
      if (i == s.size() - 2) {
        s.resize(s.size() - 2);
        continue;
      }
    }
    break;
  }
  return s;
}

std::string text(const fb::Query& q, const char* name) { return q.fieldByName(name).asString(); }
std::int32_t integer(const fb::Query& q, const char* name) {
  return q.fieldByName(name).asInteger();
}
TDate date(const fb::Query& q, const char* name) { return q.fieldByName(name).asDate(); }

// Reads a setting of the company database in the open transaction.
std::int32_t regInt(fb::Transaction& tr, QStringView group, QStringView code,
                    QStringView def = u"0") {
  TRegValue v;
  funcGetAccReg(tr, group, code, regtype::kInteger, v, def);
  return RegValueAsInteger(v);
}

// Keeps the low eight bits only: 300 would become 44.
std::uint8_t toByte(std::int32_t v) { return static_cast<std::uint8_t>(v); }

// Expects the query to stand on a row. The target is the shared record, so a field that is not
// assigned here keeps the value of the previous load. DataTypeName and CodeTypeName throw on an
// unsupported type, and the fields after that point are then not copied.
void copyAccDef1(const fb::Query& q, TACCINF& a) {
  a.GroupId = integer(q, "GROUPID");
  a.EntText = text(q, "ENTTEXT");
  a.Serial = text(q, "SERIAL");
  a.Tantou = integer(q, "TANTOU");
  a.Gyoushu = integer(q, "GYOUSHU");
  a.DataType = integer(q, "DATATYPE");
  a.DataTypeName = DataTypeName(a.DataType);
  a.CodeType = integer(q, "CODETYPE");
  a.CodeTypeName = CodeTypeName(a.DataType, a.CodeType, false);
  a.SCode1 = text(q, "SCODE1");
  a.SCode2 = text(q, "SCODE2");
  a.SKana = text(q, "SKANA");
  a.Shougou = text(q, "SHOUGOU");
  a.Post = text(q, "POST");
  a.Add1 = text(q, "ADD1");
  a.Add2 = text(q, "ADD2");
  a.Tel = text(q, "TEL");
  a.AoAdd1 = text(q, "AO_ADD1");
  a.AoAdd2 = text(q, "AO_ADD2");
  a.AoKana = text(q, "AO_KANA");
  a.AoSimei = text(q, "AO_SIMEI");
  a.AoGyoushu = text(q, "AO_GYOUSHU");
  a.AoYago = text(q, "AO_YAGO");
  a.AoKanyu = text(q, "AO_KANYU");
  a.AoTel = text(q, "AO_TEL");
  a.AoShokugyo1 = text(q, "AO_SHOKUGYO1");
  a.AoShokugyo2 = text(q, "AO_SHOKUGYO2");
  a.Mail = text(q, "MAIL");
  a.ZZKishu = date(q, "ZZKISHU");
  a.ZKishu = date(q, "ZKISHU");
  a.Nendo = integer(q, "NENDO");
  a.Kishu = date(q, "KISHU");
  a.Kimatu = date(q, "KIMATU");
  a.Kaisi = date(q, "KAISI");
  a.Sime = integer(q, "SIME");
  a.KaisiNo = integer(q, "KAISINO");
  a.GengouFlg = integer(q, "GENGOU_FLG");
  a.GengouHosei = integer(q, "GENGOU_HOSEI");
  a.GengouName = text(q, "GENGOU_NAME");
  // The columns are numbered from 1 and the arrays from 0, hence the added 1 here and in the loops
  // below.
  for (int i = 0; i < 3; ++i) a.Yakumei[i] = text(q, ("YAKUMEI" + std::to_string(i + 1)).c_str());
  for (int i = 0; i < 5; ++i) {
    const std::string n = std::to_string(i + 1);
    a.OldTaxRate[i] = q.fieldByName("OLD_TAX_RATE" + n).asCurrency();
    a.NewTaxRate[i] = q.fieldByName("NEW_TAX_RATE" + n).asCurrency();
    a.ChgDays[i] = q.fieldByName("CHG_DAYS" + n).asDate();
  }
  a.KansaFixDate = date(q, "KANSA_FIXDATE");
  a.KansaDate = date(q, "KANSA_DATE");
  a.Calcu = integer(q, "CALCU");
  a.TaxuHasuu = integer(q, "TAXU_HASUU");
  a.TaxhHasuu = integer(q, "TAXH_HASUU");
  a.TaxDefUH = integer(q, "TAXDEFUH");
  a.TaxKanni = integer(q, "TAXKANNI");
  a.TaxJigyou = integer(q, "TAXJIGYOU");
  a.GenkaPrint = integer(q, "GENKAPRINT");
  a.KansaLock = integer(q, "KANSA_LOCK");
  a.TegataDicSw = integer(q, "TEGATADICSW");
  // Columns of later data versions: an older database keeps the field as it was (the
  // settlement periods) or 0 (the rounding switch).
  if (const auto* f = q.findField("KESSAN_KIKAN")) a.KessanKikan = f->asInteger();
  if (const auto* f = q.findField("CASHFLOW_KIKAN1")) a.CashflowKikan1 = f->asInteger();
  if (const auto* f = q.findField("CASHFLOW_KIKAN2")) a.CashflowKikan2 = f->asInteger();
  a.CashflowSw = integer(q, "CASHFLOWSW");
  a.SdaiHasuu1 = integer(q, "SDAI_HASUU1");
  a.SdaiHasuu2 = integer(q, "SDAI_HASUU2");
  const auto* h3 = q.findField("SDAI_HASUU3");
  a.SdaiHasuu3 = h3 ? h3->asInteger() : 0;
  a.Convert = integer(q, "CONVERT");
  a.Shouhyou = integer(q, "SHOUHYOU");
  a.Reserved2 = 0;
  a.Siten = integer(q, "SITEN");
  a.Bumon = integer(q, "BUMON");
  a.DataLock = integer(q, "DATALOCK");
  a.GenkaUse = integer(q, "GENKA_USE");
  for (int i = 0; i < 5; ++i)
    a.GenkaHWord[i] = text(q, ("GENKA_HWORD" + std::to_string(i + 1)).c_str());
  a.Pasword = text(q, "PASWORD");
  const auto* wh = q.findField("WEB_HOLDER");
  // Unlike the settlement periods, this is emptied when the column is absent, so no value of
  // another database remains in it.
  a.WebHolder = wh ? wh->asString() : std::string();
  a.FumeiKCode = text(q, "FUMEI_KCODE");
  // All three entries start from TAXDEFUH; entries 1 and 2 are then replaced where the database
  // has its own column for them. Entry 0 always stays equal to TaxDefUH.
  a.Kurikosi = {a.TaxDefUH, a.TaxDefUH, a.TaxDefUH};
  if (const auto* f = q.findField("KURIKOSI1")) a.Kurikosi[1] = f->asInteger();
  if (const auto* f = q.findField("KURIKOSI2")) a.Kurikosi[2] = f->asInteger();
  if (const auto* f = q.findField("GENKA_HWORD6")) a.GenkaHWord6 = f->asString();
}

// Finds the account that ACCDEF2 assigns to a system name and returns its KCODE and USERCODE.
// Because of the inner join the pair is empty both when the name is unknown and when its account
// is not in KAMOKUMST.
std::pair<std::string, std::string> systemCode(fb::Transaction& tr, QStringView name) {
  fb::Query q(tr);
  q.setSql(
      "SELECT A.KCODE,K.USERCODE FROM ACCDEF2 A\r\n"
      "INNER JOIN KAMOKUMST K ON (A.KCODE=K.KCODE)\r\n"
      "WHERE A.KNAME=:NAME");
  q.paramByName("NAME").setString(sj(name));
  q.execQuery();
  std::pair<std::string, std::string> r;
  if (!q.eof()) r = {q.field(0).asString(), q.field(1).asString()};
  q.close();
  return r;
}

// An empty string counts as blank too, since the search then finds nothing. Full-width blanks are
// not recognised here.
bool isBlankCode(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// SCODE is bound only for a code that is not blank, so the caller must put :SCODE into the
// statement under exactly the same condition. A result without rows counts as 0.
std::int32_t countQuery(fb::Transaction& tr, const std::string& sql, const std::string& scode) {
  fb::Query q(tr);
  q.setSql(sql);
  if (!isBlankCode(scode)) q.paramByName("SCODE").setString(scode);
  q.execQuery();
  const std::int32_t n = q.eof() ? 0 : q.field(0).asInteger();
  q.close();
  return n;
}

// Reads the counters kept in SISETUMST instead of counting journal rows: one branch's counter, or
// the sum over the branches for a blank code.
std::int32_t yukouCount(fb::Transaction& tr, const std::string& branch) {
  if (!isBlankCode(branch))
    return countQuery(tr,
                      "SELECT SIWAKECOUNT AS SWKCNT FROM SISETUMST\r\n"
                      "WHERE (SCODE=:SCODE)",
                      branch);
  return countQuery(tr, "SELECT SUM(SIWAKECOUNT) AS SWKCNT FROM SISETUMST", branch);
}

// Counts rows of SIWAKE directly, restricted to those with DELFLG 1 or 2 and TAISHAKU 1. The
// branch condition is appended only when countQuery will also bind it.
std::int32_t upDelCount(fb::Transaction& tr, const std::string& branch) {
  std::string sql =
      "SELECT COUNT(REC) AS SWKCNT FROM SIWAKE\r\n"
      "WHERE (DELFLG IN (1,2) AND TAISHAKU=1)";
  if (!isBlankCode(branch)) sql += "\r\nAND (SCODE=:SCODE)";
  return countQuery(tr, sql, branch);
}

// The journal-count discipline: commit an own transaction also after an error, log a server
// error without a message (only when the transaction was started here), raise it again.
template <typename F>
std::int32_t countOperation(const char* context, F&& f) {
  fb::Transaction& tr = datTr();
  // Has to be read before the scope is created, because afterwards the transaction is active in
  // either case.
  const bool own = !tr.active();  // a failed start is reported as well
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    const std::int32_t n = f(tr);
    scope.commit();
    return n;
  } catch (const fb::FbError& e) {
    if (own && e.isServerError()) ReportIBError(e, QString::fromLatin1(context), QString());
    throw;
  }
}

// The columns of ACCTOTALNAME; only these may be formatted into its statement.
constexpr const char* kAccTotalNameColumns[] = {"ARRAYNUM", "KGROUP",   "PLUSNAME", "MINUSNAME",
                                                "MODIFY",   "KESKUBUN", "MB_JIGYOU"};

}  // namespace

// The one instance that the load fills and the rest of the program reads. It lives until the
// program ends, and a reload overwrites it in place, so references to it see the new values.
TACCINF& accInf() {
  static TACCINF a;
  return a;
}

bool MedicalMode() { return g_medicalMode; }
void SetMedicalMode(bool on) { g_medicalMode = on; }

// Accepts 1, 2 and 3 only. The exception for other values also serves the load as its check that
// this program can handle the database.
QString DataTypeName(int dataType) {
  switch (dataType) {
    case 1:
      return QStringLiteral("法人");
    case 2:
      return QStringLiteral("個人");
    case 3:
      return QStringLiteral("医療法人");
    default:
      break;
  }
  throw EAccInfoError(
      QStringLiteral(
          "このプログラムでは、該当のデータタイプを処理することが出来ません。(DataType=%1)")
          .arg(dataType)
          .toStdString());
}

QString CodeTypeName(int dataType, int codeType, bool combined) {
  // The separator is added only when the code type has a name: data type 2 with code type 4 gives
  // "個人／農業", while data type 1 with code type 1 gives just "法人".
  if (combined) {
    QString name = DataTypeName(dataType);
    const QString code = CodeTypeName(dataType, codeType, false);
    if (!code.isEmpty()) name += QStringLiteral("／") + code;
    return name;
  }
  // Builds the exception without throwing it; the switch below decides when it is thrown.
  const auto codeTypeError = [codeType] {
    return EAccInfoError(
        QStringLiteral(
            "このプログラムでは、該当のコードタイプを処理することが出来ません。(CodeType=%1)")
            .arg(codeType)
            .toStdString());
  };
  switch (dataType) {
    case 1:
    case 3:
      if (codeType == 1) return {};
      throw codeTypeError();
    case 2:
      switch (codeType) {
        case 1:
          return QStringLiteral("一般");
        case 2:
          return QStringLiteral("不動産");
        case 3:
          return QStringLiteral("クリニック");
        case 4:
          return QStringLiteral("農業");
        default:
          throw codeTypeError();
      }
    default:
      return DataTypeName(dataType);  // throws the data type message
  }
}

int FirstSlotOfFiscalMonth(int kaisiNo) { return fiscal::slotOfFiscalMonth(kaisiNo); }

int LastSlotOfMonths(int g) { return fiscal::lastSlotOfMonths(g); }

// Returns true only after the whole load. On an exception the failure is reported and false is
// returned, with the fields filled so far left in the record, so callers must look at the result
// before they use it.
bool fnGetAccInfo() {
  fb::Transaction& tr = datTr();
  TACCINF& a = accInf();
  try {
    // Reads: a transaction started here is committed also after an error.
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    {
      fb::Query q(tr);
      q.setSql("SELECT * FROM ACCDEF1");
      q.execQuery();
      if (q.eof()) throw EAccInfoError("基本設定(ACCDEF1)のレコードが見つかりませんでした。");
      copyAccDef1(q, a);
      q.close();
    }
    // The first four groups fill entries 0 to 3 in this order. Group 5688 has a field of its own,
    // and 5790 goes into entry 4. A name that cannot be read comes back empty and does not stop
    // the load.
    const char* groups[] = {"5880", "5580", "5680", "5780"};
    for (int i = 0; i < 4; ++i) a.TotalName[i] = fnGetAccTotalName(groups[i], "PLUSNAME");
    a.TotalName5688 = fnGetAccTotalName("5688", "PLUSNAME");
    a.TotalName[4] = fnGetAccTotalName("5790", "PLUSNAME");

    a.Flag = 1;
    // Needs the types copied from ACCDEF1, and must be known before the account codes below are
    // chosen.
    a.Medical = a.DataType == 3 && a.CodeType == 1;
    SetMedicalMode(a.Medical);
    a.Reserved3 = 0;

    a.FirstSlot = FirstSlotOfFiscalMonth(a.KaisiNo);
    // The same month count gives both the last slot and MonthsInYear, so the two cannot disagree.
    const int g = fiscal::monthsBetween(a.Sime, a.Kimatu, a.Kishu);
    a.LastSlot = LastSlotOfMonths(g);
    a.MonthsToKaisi = fiscal::monthsBetween(a.Sime, a.Kaisi, a.Kishu);
    a.MonthsInYear = g;

    const auto set = [&](int idx, QStringView name) {
      std::tie(a.SysKCode[idx], a.SysUserCode[idx]) = SetSystemCode(name);
    };
    set(saGenkin, u"現金");
    set(saKaribaraiZei, u"仮払消費税");
    set(saKariukeZei, u"仮受消費税");
    set(saKurikosiRieki, u"繰越利益剰余金");
    set(saShokuchi, u"諸口");
    // Cleared for every data type, because the record may still hold the codes of a company loaded
    // earlier. Only data type 1 fills them again.
    a.NoteKCode = {};
    a.NoteUserCode = {};
    if (a.DataType == 1) {
      std::tie(a.NoteKCode[naUketoriTegata], a.NoteUserCode[naUketoriTegata]) =
          SetSystemCode(u"受取手形");
      std::tie(a.NoteKCode[naWaribikiTegata], a.NoteUserCode[naWaribikiTegata]) =
          SetSystemCode(u"割引手形");
      std::tie(a.NoteKCode[naUragakiTegata], a.NoteUserCode[naUragakiTegata]) =
          SetSystemCode(u"裏書手形");
    }
    // Emptied first for the same reason; a company that is not of data type 2 must not keep these
    // codes.
    for (int i : {saJigyounushiKasi, saJigyounushiKari, saMotoire}) {
      a.SysKCode[i].clear();
      a.SysUserCode[i].clear();
    }
    if (a.DataType == 2) {
      set(saJigyounushiKasi, u"事業主貸");
      set(saJigyounushiKari, u"事業主借");
      set(saMotoire, u"元入金");
    }
    for (int i : {saKyuryo, saShouyo, saShouyoHikiate, saTaishokuKyuufu}) {
      a.SysKCode[i].clear();
      a.SysUserCode[i].clear();
    }
    // Must follow the general list above: saKurikosiRieki was already filled there from "繰越利益剰余金"
    // and is replaced here by the account of "前期繰越利益".
    if (a.Medical) {
      set(saKyuryo, u"給料");
      set(saShouyo, u"賞与");
      set(saShouyoHikiate, u"賞与引当金繰入額");
      set(saTaishokuKyuufu, u"退職給付費用");
      set(saKurikosiRieki, u"前期繰越利益");
    }
    // A blank FUMEI_KCODE gives an empty user code without a query.
    a.FumeiUserCode = GetAccountUserCode(a.FumeiKCode);

    a.TusinHolder = {};
    a.TusinPasword = {};
    // Entry 0 comes from ACCDEF1, entry 1 from the row REC=1 of TUSIN_ID. Entry 1 stays empty when
    // that table or row does not exist.
    a.TusinHolder[0] = a.WebHolder;
    a.TusinPasword[0] = a.Pasword;
    // The table is looked up first, since a SELECT on a missing table would fail and end the load.
    if (fnExistence_Table("TUSIN_ID")) {
      fb::Query q(tr);
      q.setSql(
          "SELECT REC,HOLDER,PASWORD FROM TUSIN_ID\r\n"
          "WHERE REC=:REC");
      q.paramByName("REC").setInteger(1);
      q.execQuery();
      if (!q.eof()) {
        a.TusinHolder[1] = q.fieldByName("HOLDER").asString();
        a.TusinPasword[1] = q.fieldByName("PASWORD").asString();
      }
      q.close();
    }

    a.KishuThis = a.Kishu;
    a.KimatuThis = a.Kimatu;
    a.KaisiThis = a.Kaisi;
    // A stored start date wins; without one the year is taken to start twelve months earlier. Each
    // previous year ends on the day before the next one starts, so the years join without a gap
    // even when a stored start makes one of them shorter. With Kishu on 1 April, KimatuPrev1 is 31
    // March.
    a.KishuPrev1 = !a.ZKishu.isNull() ? a.ZKishu : fiscal::addMonths(-12, a.Kishu);
    a.KimatuPrev1 = a.Kishu.addDays(-1);
    // Builds on KishuPrev1, so that value, stored or calculated, must be settled before this line.
    a.KishuPrev2 = !a.ZZKishu.isNull() ? a.ZZKishu : fiscal::addMonths(-12, a.KishuPrev1);
    a.KimatuPrev2 = a.KishuPrev1.addDays(-1);
    a.KishuPrev1Copy = a.KishuPrev1;
    a.KishuPrev2Copy = a.KishuPrev2;

    constexpr char16_t kBasic[] = u"基本設定";
    a.KakoMeisai = regInt(tr, kBasic, u"過去明細取り込み");
    try {
      a.GassanKbn = toByte(regInt(tr, kBasic, u"合算データ区分"));
    } catch (const std::exception&) {
      // The merge kind counts as 0 when it cannot be read (a failed statement leaves the
      // transaction usable).
      a.GassanKbn = 0;
      // The reads that follow need the transaction; if the error has ended it, the whole load has
      // to fail.
      if (!tr.active()) throw;
    }
    a.GassanCount = regInt(tr, kBasic, u"合算データ数");
    regInt(tr, kBasic, u"一括税抜処理");
    a.IkkatuZeinuki = {0, 0};
    a.KamokuKeta = toByte(regInt(tr, kBasic, u"科目コード桁数"));
    a.HojoKeta = toByte(regInt(tr, kBasic, u"補助コード桁数"));
    a.BumonKeta = toByte(regInt(tr, kBasic, u"部門コード桁数"));
    regInt(tr, u"減価償却設定", u"250%定率法で償却する経過措置");
    regInt(tr, u"減価償却設定", u"200%定率法で償却する経過措置");
    a.PrintKikanKbn = regInt(tr, kBasic, u"印刷用期間使用区分");
    TRegValue v;
    funcGetAccReg(tr, kBasic, u"印刷用期間（期首）", regtype::kDate, v, u"0");
    a.PrintKishu = RegValueAsDate(v);
    funcGetAccReg(tr, kBasic, u"印刷用期間（期末）", regtype::kDate, v, u"0");
    a.PrintKimatu = RegValueAsDate(v);
    a.KobetuGenkaKbn = regInt(tr, kBasic, u"個別原価使用区分");
    funcGetAccReg(tr, kBasic, u"個別原価別名", regtype::kText, v, u"個別原価");
    a.KobetuGenkaName = RegValueAsText(v);
    a.KobetuGenkaKeta = toByte(regInt(tr, kBasic, u"個別原価コード桁数"));
    a.UseMyNumber = regInt(tr, kBasic, u"＃USE");
    a.CloudKbn = regInt(tr, u"通信設定", u"クラウド区分");

    a.BumonCount = 0;
    // The departments are counted only when the company uses them, and the entry with an empty
    // code is left out.
    if (a.Bumon != 0) {
      fb::Query q(tr);
      q.setSql(
          "SELECT COUNT(BCODE) AS RECCNT FROM BUMONMST\r\n"
          "WHERE BCODE<>''");
      q.execQuery();
      a.BumonCount = q.eof() ? 0 : q.field(0).asInteger();
      q.close();
    }

    a.VerMajor = a.VerMinor1 = a.VerMinor2 = 0;
    {
      fb::Query q(tr);
      // Sorted from the highest version down, with MAJOR deciding before MINOR1 and MINOR2, so the
      // first row is the newest one. Without rows the version stays at zeros.
      q.setSql(
          "SELECT MAJOR,MINOR1,MINOR2 FROM ACCVERSION\r\n"
          "ORDER BY MAJOR DESC,MINOR1 DESC,MINOR2 DESC");
      q.execQuery();
      if (!q.eof()) {
        a.VerMajor = q.field(0).asInteger();
        a.VerMinor1 = q.field(1).asInteger();
        a.VerMinor2 = q.field(2).asInteger();
      }
      q.close();
    }
    scope.commit();

    funcGetAccReg(tr, kBasic, u"データパスワード", regtype::kText, v, u"");
    a.DataPassword = trimSjBlanks(RegValueAsText(v));
    if (a.VerMajor > 6) {
      // The newer stored form is encoded with the product's own substitution, which this
      // program does not need; the setting is read so that it exists, the field stays empty.
      funcGetAccReg(tr, kBasic, u"データパスワードV2", regtype::kText, v, u"");
      a.DataPassword.clear();
    }
    if (!a.DataPassword.empty()) {
      // Registered only when the bytes decode as CP932; a text that does not decode is skipped
      // without an error.
      if (auto s = cp932::tryDecode(a.DataPassword)) registerSecretText(*s);
    }

    // The operator's choice counts only for a company with branches; with Siten 0 the value is
    // forced to 1.
    a.BranchDefault = operatorSettings().branchDefault() ? 1 : 0;
    if (a.Siten == 0) a.BranchDefault = 1;
    return true;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnGetAccInfo"), kAccInfoMsg);
    return false;
  }
}

// Either condition is enough: the operator's own setting, or job level 9.
bool OperatorMayUseAllData() {
  return operatorSettings().allDataSetting == 1 || systemDef().jobLevel == 9;
}

// Asks whether the operator has at least one branch assigned. Operators allowed to use all data
// get true without a query. False can mean either no assignment or a failed query, which has then
// been reported.
bool fnGetExistsOpeDefSisetu() {
  if (OperatorMayUseAllData()) return true;
  fb::Transaction& tr = datTr();
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    fb::Query q(tr);
    // The join with OPLICENSE means that an assignment counts only while the operator also has a
    // licence row.
    q.setSql(
        "SELECT OD.OPCODE,OD.SCODE FROM OPDEFSISETU OD\r\n"
        "INNER JOIN OPLICENSE OL ON (OD.OPCODE=OL.OPCODE)\r\n"
        "WHERE OD.OPCODE=:OPCODE");
    q.paramByName("OPCODE").setInteger(static_cast<std::int32_t>(systemDef().operatorCode()));
    q.execQuery();
    const bool found = !q.eof();
    q.close();
    scope.commit();
    return found;
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnGetExistsOpeDefSisetu"),
                          QStringLiteral("通常使用するデータ（本・支店）の取得に失敗しました。"));
    return false;
  }
}

// Returns the row REC=1 in the form major.minor1.minor2, for example "7.1.2" for the values 7, 1
// and 2. "0.0.0" stands both for a missing row and for a failure that was reported. The load, in
// contrast, takes the highest row.
QString fnGetDataBaseVer() {
  QString result = QStringLiteral("0.0.0");
  fb::Transaction& tr = datTr();
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    fb::Query q(tr);
    q.setSql("SELECT MAJOR,MINOR1,MINOR2 FROM ACCVERSION WHERE REC=1");
    q.execQuery();
    if (!q.eof())
      result = QStringLiteral("%1.%2.%3")
                   .arg(q.field(0).asInteger())
                   .arg(q.field(1).asInteger())
                   .arg(q.field(2).asInteger());
    q.close();
    scope.commit();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnGetDataBaseVer"),
                          QStringLiteral("データベースのバージョンの取得に失敗しました。"));
  }
  return result;
}

std::string fnGetAccTotalName(const std::string& group, const std::string& column) {
  std::string result;
  fb::Transaction& tr = datTr();
  try {
    const bool known = std::any_of(std::begin(kAccTotalNameColumns), std::end(kAccTotalNameColumns),
                                   [&](const char* c) { return column == c; });
    // A column name cannot be bound as a parameter, so it is checked against the fixed list before
    // it becomes part of the statement. The exception is caught below: the caller sees a report
    // and an empty string.
    if (!known) throw std::invalid_argument("ACCTOTALNAME has no column " + column);
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    fb::Query q(tr);
    q.setSql("SELECT " + column + " FROM ACCTOTALNAME\r\nWHERE KGROUP=:KGROUP");
    q.paramByName("KGROUP").setString(group);
    q.execQuery();
    // Runs to the end, so if several rows share the group, the last one supplies the result.
    while (!q.eof()) {
      result = q.field(0).asString();
      q.next();
    }
    q.close();
    scope.commit();
  } catch (const std::exception& e) {
    ReportDatabaseFailure(e, QStringLiteral("TDM.fnGetAccTotalName"),
                          QStringLiteral("集計名称の取得に失敗しました。"));
  }
  return result;
}

// A missing name gives a pair of empty strings, but a database error is raised again after a
// server error has been logged. Inside fnGetAccInfo such an error therefore ends the load, unlike
// one in fnGetAccTotalName.
std::pair<std::string, std::string> SetSystemCode(QStringView systemName) {
  fb::Transaction& tr = datTr();
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Rollback);
    auto r = systemCode(tr, systemName);
    scope.commit();
    return r;
  } catch (const fb::FbError& e) {
    if (e.isServerError()) ReportIBError(e, QStringLiteral("TDM.SetSystemCode"), QString());
    throw;
  }
}

// Has no error handling of its own: exceptions reach the caller. A blank or unknown code gives an
// empty string.
std::string GetAccountUserCode(const std::string& kcode) {
  if (isBlankCode(kcode)) return {};
  fb::Transaction& tr = datTr();
  fb::TransactionScope scope(tr, fb::EndOnError::Commit);
  fb::Query q(tr);
  q.setSql(
      "SELECT USERCODE FROM KAMOKUMST\r\n"
      "WHERE KCODE=:KCODE");
  q.paramByName("KCODE").setString(kcode);
  q.execQuery();
  std::string r = q.eof() ? std::string() : q.field(0).asString();
  q.close();
  scope.commit();
  return r;
}

namespace {
// Shared by the table and the column check; a null column means that only the table is asked for.
// Firebird keeps one row per column in RDB$RELATION_FIELDS, so a count above 0 proves existence.
// Names not quoted at creation are stored there in upper case and must be passed that way.
bool existence(const QString& context, const QString& message, const std::string& sql,
               const std::string& table, const std::string* column) {
  fb::Transaction& tr = datTr();
  try {
    fb::TransactionScope scope(tr, fb::EndOnError::Commit);
    fb::Query q(tr);
    q.setSql(sql);
    // The parameter is spelled as in the statement that each of the two callers passes in.
    q.paramByName(column ? "TABLE_NAME" : "Table_NAME").setString(table);
    if (column) q.paramByName("FIELD_NAME").setString(*column);
    q.execQuery();
    const bool found = !q.eof() && q.field(0).asInteger() > 0;
    q.close();
    scope.commit();
    return found;
  } catch (const fb::FbError& e) {
    // Only errors from the server are reported and answered with false; others, such as a failure
    // on the client side, go on to the caller.
    if (!e.isServerError()) throw;
    ReportIBError(e, context, message);
    return false;
  }
}
}  // namespace

bool fnExistence_Table(const std::string& table) {
  return existence(QStringLiteral("TDM.fnExistence_Table"),
                   QStringLiteral("テーブルの存在情報の取得に失敗しました。"),
                   "SELECT Count(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME=:Table_NAME",
                   table, nullptr);
}

bool fnExistence_Field(const std::string& table, const std::string& column) {
  return existence(QStringLiteral("TDM.fnExistence_Field"),
                   QStringLiteral("テーブル項目の存在情報の取得に失敗しました。"),
                   "SELECT count(*) FROM RDB$RELATION_FIELDS WHERE (RDB$RELATION_NAME=:TABLE_NAME) "
                   "AND (RDB$FIELD_NAME=:FIELD_NAME )",
                   table, &column);
}

std::int32_t GetYukouSiwakeCount(const std::string& branch) {
  return countOperation("TDM.GetYukouSiwakeCount",
                        [&](fb::Transaction& tr) { return yukouCount(tr, branch); });
}

std::int32_t GetUpDelSiwakeCount(const std::string& branch) {
  return countOperation("TDM.GetUpDelSiwakeCount",
                        [&](fb::Transaction& tr) { return upDelCount(tr, branch); });
}

// Takes both counts within one scope and returns their sum, so 120 and 5 give 125. Either pointer
// may be null. They are written only after both queries and the commit have succeeded, so an
// exception leaves the caller's variables as they were.
std::int32_t GetSiwakeCount(const std::string& branch, std::int32_t* yukou, std::int32_t* upDel) {
  std::int32_t y = 0, u = 0;
  countOperation("TDM.GetSiwakeCount", [&](fb::Transaction& tr) {
    y = yukouCount(tr, branch);
    u = upDelCount(tr, branch);
    // countOperation expects a number from its callback; the real results leave through y and u.
    return 0;
  });
  if (yukou) *yukou = y;
  if (upDel) *upDel = u;
  return y + u;
}
