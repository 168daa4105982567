// The era table loaded from a system database built from schema/.
#include <gtest/gtest.h>

#include "database/Gengo.h"
#include "database/Wareki.h"
#include "platform/Cp932.h"
#include "test_settings_fixture.h"

using settings_test::exec;
using settings_test::SystemDb;

namespace {

// SQL text must reach the connection as CP932, while these source literals are UTF-8.
std::string sj(const char* utf8) { return cp932::encode(QString::fromUtf8(utf8)); }

class GengoTest : public ::testing::Test {
 protected:
  // The era table outlives the fixture, so eras set by one test would otherwise reach the next.
  void TearDown() override { setGengoTable({}); }
  SystemDb s;
  fb::Transaction& tr() { return *s.tr; }
};

TEST_F(GengoTest, EmptyTableGivesTheBuiltInEras) {
  exec(s.db, "DELETE FROM GENGO");
  // Planting a made-up era first proves that loading replaces the current table even when no rows
  // are found.
  setGengoTable(
      {TGengoRec{QStringLiteral("X"), QStringLiteral("X"), TDate::fromYmd(2000, 1, 1), 2000}});
  LoadGengo(tr());
  EXPECT_FALSE(tr().active());
  ASSERT_EQ(gengoTable().size(), fallbackGengoTable().size());
  EXPECT_EQ(ToWareki(TDate::fromYmd(2019, 4, 30)).name, QStringLiteral("平成"));
  // Years count from 1, so 2019 - 1989 + 1 = 31.
  EXPECT_EQ(ToWareki(TDate::fromYmd(2019, 4, 30)).year, 31);
}

TEST_F(GengoTest, FilledTableIsUsedNewestFirst) {
  exec(s.db, "DELETE FROM GENGO");
  exec(s.db, "INSERT INTO GENGO VALUES('" + sj("平成") + "','H','1989-01-08',1989)");
  // The older era goes in first, so finding this one at index 0 shows that insertion order is not
  // kept.
  exec(s.db, "INSERT INTO GENGO VALUES('" + sj("新元") + "','N','2019-05-01',2019)");
  LoadGengo(tr());
  ASSERT_EQ(gengoTable().size(), 2u);
  EXPECT_EQ(gengoTable()[0].name, QStringLiteral("新元"));
  EXPECT_EQ(gengoTable()[0].startDate, TDate::fromYmd(2019, 5, 1));
  const TWarekiRec a = ToWareki(TDate::fromYmd(2019, 5, 1));
  EXPECT_EQ(a.name, QStringLiteral("新元"));
  EXPECT_EQ(a.sign, QStringLiteral("N"));
  EXPECT_EQ(a.year, 1);
  EXPECT_EQ(ToWareki(TDate::fromYmd(2019, 4, 30)).year, 31);
}

TEST_F(GengoTest, JoinsAnOpenTransactionAndSurvivesAMissingTable) {
  // A transaction the caller has already started must stay open, whereas an idle one is idle again
  // after loading.
  tr().start();
  LoadGengo(tr());
  EXPECT_TRUE(tr().active());
  tr().rollback();
  EXPECT_EQ(gengoTable().size(), 5u);

  exec(s.db, "DROP TABLE GENGO");
  LoadGengo(tr());
  EXPECT_FALSE(tr().active());
  EXPECT_EQ(gengoTable().size(), fallbackGengoTable().size());
}

}  // namespace
