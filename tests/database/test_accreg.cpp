// Named settings of a company database on a real database built from schema/.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "database/AccReg.h"
#include "database/Environment.h"
#include "platform/Cp932.h"
#include "test_settings_fixture.h"

using settings_test::CompanyDb;
using settings_test::exec;
using settings_test::scalar;

namespace {

// ACCREG holds CP932 bytes, so a UTF-8 literal has to pass through here before it is put into SQL
// or compared with a text from the table.
std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

// The helpers reach ACCREG with SQL of their own on the same database, not through the functions
// under test, so a mistake made alike in writing and reading cannot cancel itself out.
class AccRegTest : public ::testing::Test {
 protected:
  CompanyDb c;
  // Idle unless a test starts it. A settings function called while it is idle starts and ends it
  // itself; called while it is active, the function joins it and leaves its end to the caller.
  fb::Transaction& tr() { return *c.tr; }
  // Group and code are pasted between single quotes, so neither may contain an apostrophe.
  std::string storedText(const char* group, const char* code) {
    return scalar(c.db, "SELECT ATEXT FROM ACCREG WHERE AGROUP='" + sj(group) + "' AND ACODE='" +
                            sj(code) + "'");
  }
  std::string storedType(const char* group, const char* code) {
    return scalar(c.db, "SELECT ATYPE FROM ACCREG WHERE AGROUP='" + sj(group) + "' AND ACODE='" +
                            sj(code) + "'");
  }
  // Puts in texts that the writing functions would not produce, such as "12x" under any type.
  void store(const char* group, const char* code, const char* type, const char* text) {
    exec(c.db, "INSERT INTO ACCREG(AGROUP,ACODE,ATYPE,ATEXT) VALUES('" + sj(group) + "','" +
                   sj(code) + "','" + sj(type) + "','" + sj(text) + "')");
  }
};

TEST_F(AccRegTest, MissingSettingIsCreatedWithItsDefaultAndFoundAgain) {
  TRegValue v;
  // There is no row yet, so the default text "0" is converted into v and also inserted as the new
  // row.
  funcGetAccReg(tr(), u"基本設定", u"科目コード桁数", regtype::kInteger, v, u"0");
  EXPECT_EQ(std::get<std::int32_t>(v), 0);
  EXPECT_FALSE(tr().active()) << "own transaction is committed";
  EXPECT_EQ(storedText("基本設定", "科目コード桁数"), "0");
  EXPECT_EQ(storedType("基本設定", "科目コード桁数"), sj("整数"));

  // 7 differs from the default 0, so reading 7 next proves that the stored row wins over the
  // default. The missing WHERE is harmless because the table holds one row.
  exec(c.db, "UPDATE ACCREG SET ATEXT='7'");
  funcGetAccReg(tr(), u"基本設定", u"科目コード桁数", regtype::kInteger, v, u"0");
  EXPECT_EQ(std::get<std::int32_t>(v), 7);
  EXPECT_EQ(scalar(c.db, "SELECT COUNT(*) FROM ACCREG"), "1");
}

struct ReadCase {
  const char* stored;
  const char16_t* type;
  TRegValue expected;
};

// Each row is stored with the type 文字 but read with the type of its case, so the type the caller
// asks for decides the conversion. The default "9" turns up in no result: an unusable text becomes
// the empty value of its type, not the default.
TEST_F(AccRegTest, StoredTextReadByTypeName) {
  // Numbers and dates are taken whole or not at all: "12x" gives 0, not 12, and 2024/02/30 gives
  // the empty date rather than a day in March. Currency counts in ten-thousandths, so 1234.5 is
  // raw 12345000. An unknown type name yields the error text instead of an exception.
  const ReadCase cases[] = {
      {"TRUE", regtype::kBool, true},
      {"true", regtype::kBool, true},
      {"1", regtype::kBool, false},
      {"FALSE", regtype::kBool, false},
      {"", regtype::kText, std::string(" ")},
      {"abc", regtype::kText, std::string("abc")},
      {"", regtype::kInteger, std::int32_t(0)},
      {"12x", regtype::kInteger, std::int32_t(0)},
      {"-42", regtype::kInteger, std::int32_t(-42)},
      {"2024/04/01", regtype::kDate, TDate::fromYmd(2024, 4, 1)},
      {"2024/4/1", regtype::kDate, TDate::fromYmd(2024, 4, 1)},
      {"0", regtype::kDate, TDate()},
      {"2024/02/30", regtype::kDate, TDate()},
      {"1234.5", regtype::kCurrency, Currency::fromRaw(12345000)},
      {"-0.0001", regtype::kCurrency, Currency::fromRaw(-1)},
      {"x", regtype::kCurrency, Currency()},
      {"2.5", regtype::kReal, 2.5},
      {"abc", regtype::kReal, 0.0},
      {"123", u"数値", std::string(kRegDataTypeError)},
  };
  int n = 0;
  for (const auto& tc : cases) {
    const std::string code = "C" + std::to_string(n++);
    store("G", code.c_str(), "文字", tc.stored);
    TRegValue v;
    funcGetAccReg(tr(), u"G", QString::fromStdString(code), tc.type, v, u"9");
    // The comparison covers the held type as well as the value: an integer 0 would not pass for an
    // empty date.
    EXPECT_EQ(v, tc.expected) << "stored '" << tc.stored << "' read as "
                              << QString::fromUtf16(tc.type).toStdString();
  }
}

TEST_F(AccRegTest, WrittenTextsAndStoredTypeKeptOnUpdate) {
  funcPutAccReg(tr(), u"G", u"flag", regtype::kBool, false);
  EXPECT_EQ(storedText("G", "flag"), "FALSE");
  EXPECT_EQ(storedType("G", "flag"), sj("論理"));

  // The row keeps the type it was created with, whatever the writer says.
  funcPutAccReg(tr(), u"G", u"flag", regtype::kInteger, std::int32_t(5));
  EXPECT_EQ(storedText("G", "flag"), "5");
  EXPECT_EQ(storedType("G", "flag"), sj("論理"));

  funcPutAccReg(tr(), u"G", u"day", regtype::kDate, TDate::fromYmd(2023, 3, 31));
  EXPECT_EQ(storedText("G", "day"), "2023/03/31");
  // An empty date is written as an empty text, so the row stays while its old day goes.
  funcPutAccReg(tr(), u"G", u"day", regtype::kDate, TDate());
  EXPECT_EQ(storedText("G", "day"), "");
  // Raw -12345678 divided by 10000 gives the text -1234.5678, with all four decimals kept.
  funcPutAccReg(tr(), u"G", u"yen", regtype::kCurrency, Currency::fromRaw(-12345678));
  EXPECT_EQ(storedText("G", "yen"), "-1234.5678");
  funcPutAccReg(tr(), u"G", u"name", regtype::kText, sj("個別原価"));
  EXPECT_EQ(storedText("G", "name"), sj("個別原価"));
  // With an unknown type the row is still created, but its text is NULL. COALESCE makes that
  // distinguishable from an empty text.
  funcPutAccReg(tr(), u"G", u"odd", u"数値", std::string("1"));
  EXPECT_EQ(scalar(c.db, "SELECT COALESCE(ATEXT,'<null>') FROM ACCREG WHERE ACODE='odd'"),
            "<null>");

  funcDeleteAccReg(tr(), u"G", u"flag");
  EXPECT_EQ(scalar(c.db, "SELECT COUNT(*) FROM ACCREG WHERE ACODE='flag'"), "0");
}

TEST_F(AccRegTest, ReadInsideCallersTransactionNeitherCommitsNorRollsBack) {
  // The transaction is active before the first call, which is what makes the functions treat it as
  // the caller's.
  tr().start();
  TRegValue v;
  funcGetAccReg(tr(), u"基本設定", u"合算データ数", regtype::kInteger, v, u"3");
  EXPECT_EQ(std::get<std::int32_t>(v), 3);
  ASSERT_TRUE(tr().active()) << "the caller's transaction stays open";
  funcPutAccReg(tr(), u"G", u"x", regtype::kText, std::string("y"));
  ASSERT_TRUE(tr().active());
  // Not committed: another transaction does not see the new rows yet.
  EXPECT_EQ(scalar(c.db, "SELECT COUNT(*) FROM ACCREG"), "0");
  // Undoes both pending rows at once, the one created by the read with its default and the one
  // written by the put.
  tr().rollback();
  EXPECT_EQ(scalar(c.db, "SELECT COUNT(*) FROM ACCREG"), "0");
}

TEST_F(AccRegTest, FailureInsideCallersTransactionLeavesItOpen) {
  tr().start();
  // Without its table the function must fail, and the error has to reach the caller with the
  // transaction still open, since only the caller knows what else it holds.
  exec(c.db, "DROP TABLE MSD_HOUKOKU");
  TRegValue v;
  EXPECT_THROW(funcGetHoukokuReg(tr(), u"G", u"C", regtype::kText, v, u"d"), fb::FbError);
  EXPECT_TRUE(tr().active());
  tr().rollback();
}

TEST_F(AccRegTest, OwnTransactionIsRolledBackOnFailure) {
  exec(c.db, "DROP TABLE ACCREG");
  TRegValue v;
  EXPECT_THROW(funcGetAccReg(tr(), u"G", u"C", regtype::kText, v, u"d"), fb::FbError);
  // A transaction left active here would look like a caller's to the next settings function, which
  // would then not commit its own work.
  EXPECT_FALSE(tr().active());
}

TEST_F(AccRegTest, HoukokuSettingsDefaultAndStoredText) {
  TRegValue v;
  funcGetHoukokuReg(tr(), u"報告", u"A", regtype::kText, v, u"既定");
  EXPECT_EQ(std::get<std::string>(v), sj("既定"));
  EXPECT_EQ(scalar(c.db, "SELECT MDTEXT1 FROM MSD_HOUKOKU"), sj("既定"));
  exec(c.db, "UPDATE MSD_HOUKOKU SET MDTEXT1='z'");
  funcGetHoukokuReg(tr(), u"報告", u"A", regtype::kText, v, u"既定");
  EXPECT_EQ(std::get<std::string>(v), "z");
  exec(c.db, "UPDATE MSD_HOUKOKU SET MDTEXT1=''");
  // The row exists, so the empty default plays no part; an empty stored text reads as one blank,
  // as in ACCREG.
  funcGetHoukokuReg(tr(), u"報告", u"A", regtype::kText, v, {});
  EXPECT_EQ(std::get<std::string>(v), " ");
}

TEST_F(AccRegTest, MemoAndPictureObjects) {
  TempDir tmp("accregtmp");
  environment().userTempDir = tmp.path();

  funcPutAccRegBlob(tr(), u"G", u"memo", blobkind::kMemo, std::string("line1\nline2"));
  QString kind;
  // Starts as an integer so that the text found later must have been set by the call.
  TRegValue v = std::int32_t(-1);
  ASSERT_TRUE(funcGetAccRegBlob(tr(), u"G", u"memo", kind, v));
  EXPECT_EQ(kind, QString::fromUtf16(blobkind::kMemo));
  // A memo comes back line by line, each line ended with CR LF, including the last one, which had
  // no line end when stored.
  EXPECT_EQ(std::get<std::string>(v), "line1\r\nline2\r\n");

  // The length is given because the bytes contain a NUL, at which a plain C string would stop
  // after "BM".
  const std::string bytes("BM\0\x01\xff", 5);
  const auto src = tmp / "pic.jpg";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the put reads it.
  std::ofstream(src, std::ios::binary).write(bytes.data(), 5);
  // For a picture the value is a path: the put reads the file's bytes, and the get writes them to
  // a new file in userTempDir and returns that path.
  funcPutAccRegBlob(tr(), u"G", u"pic", blobkind::kJpg, src.string());
  ASSERT_TRUE(funcGetAccRegBlob(tr(), u"G", u"pic", kind, v));
  // The kind returned is the general picture kind; the stored JPG shows only in the extension of
  // the file.
  EXPECT_EQ(kind, QString::fromUtf16(blobkind::kPicture));
  const std::filesystem::path out(std::get<std::string>(v));
  EXPECT_EQ(out.parent_path(), tmp.path());
  EXPECT_EQ(out.extension(), ".jpg");
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), bytes);

  // A second read in the same second gets a file of its own.
  TRegValue v2;
  ASSERT_TRUE(funcGetAccRegBlob(tr(), u"G", u"pic", kind, v2));
  EXPECT_NE(std::get<std::string>(v2), std::get<std::string>(v));

  // No row: the value stays as it was.
  v = std::int32_t(4);
  EXPECT_FALSE(funcGetAccRegBlob(tr(), u"G", u"none", kind, v));
  EXPECT_EQ(v, TRegValue(std::int32_t(4)));

  // A picture file that cannot be read changes nothing.
  EXPECT_THROW(funcPutAccRegBlob(tr(), u"G", u"pic", blobkind::kBmp, (tmp / "gone.bmp").string()),
               std::runtime_error);
  EXPECT_EQ(scalar(c.db, "SELECT FTYPE FROM ACCREG_BLOB_BINARY WHERE FKEY='pic'"), "JPG");
  environment().userTempDir.clear();
}

TEST(AccRegText, BooleanWordsAndStrictRule) {
  EXPECT_TRUE(RegTextIsTrue("TRUE"));
  EXPECT_TRUE(RegTextIsTrue("tRuE"));
  EXPECT_FALSE(RegTextIsTrue("TRUE "));
  EXPECT_FALSE(RegTextIsTrue("1"));
  EXPECT_EQ(BoolToRegText(true), "TRUE");
  EXPECT_EQ(BoolToRegText(false), "FALSE");
  // With true as third argument only the exact "TRUE" counts, whereas funcGetAccReg also accepts
  // "true".
  EXPECT_EQ(RegTextToValue("true", regtype::kBool, true), TRegValue(false));
  EXPECT_EQ(RegTextToValue("TRUE", regtype::kBool, true), TRegValue(true));
}

}  // namespace
