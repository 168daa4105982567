// The ":NAME" translation decides what the server executes: a marker found inside a literal
// would bind a value where the text meant a colon, and a missed one leaves SQL the server
// rejects. Each row is a text the product's statements or their neighbours really contain.
#include <gtest/gtest.h>

#include "firebird/NamedParams.h"

namespace {

struct Case {
  const char* sql;
  const char* expected;
  std::vector<std::string> markers;
};

class NamedParamsTest : public ::testing::TestWithParam<Case> {};

TEST_P(NamedParamsTest, TranslatesOnlyRealParameters) {
  const Case& c = GetParam();
  const fb::TranslatedSql t = fb::translateNamedParams(c.sql);
  EXPECT_EQ(t.sql, c.expected);
  EXPECT_EQ(t.markers, c.markers);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, NamedParamsTest,
    ::testing::Values(
        Case{"SELECT WBOOL FROM FILEOPERATION(:MODE,:FILEPATH1,:FILEPATH2)",
             "SELECT WBOOL FROM FILEOPERATION(?,?,?)",
             {"MODE", "FILEPATH1", "FILEPATH2"}},
        // A name used twice binds the same value at both places.
        Case{"SELECT * FROM T WHERE A = :code OR B = :CODE",
             "SELECT * FROM T WHERE A = ? OR B = ?",
             {"CODE", "CODE"}},
        // Windows paths and times inside literals stay as written.
        Case{"SELECT 'C:\\x', ':NOT' FROM T WHERE P = :P",
             "SELECT 'C:\\x', ':NOT' FROM T WHERE P = ?",
             {"P"}},
        Case{"SELECT '12:30:00' FROM RDB$DATABASE", "SELECT '12:30:00' FROM RDB$DATABASE", {}},
        // Doubled quotes do not end a literal.
        Case{"SELECT 'it''s :X' FROM T WHERE A=:A", "SELECT 'it''s :X' FROM T WHERE A=?", {"A"}},
        // Quoted identifiers and comments.
        Case{"SELECT \"A:B\" FROM T WHERE C = :C", "SELECT \"A:B\" FROM T WHERE C = ?", {"C"}},
        Case{"SELECT A -- :X is a comment\nFROM T WHERE B=:B",
             "SELECT A -- :X is a comment\nFROM T WHERE B=?",
             {"B"}},
        Case{"SELECT A /* :X, 'quote */ FROM T WHERE B=:B_1",
             "SELECT A /* :X, 'quote */ FROM T WHERE B=?",
             {"B_1"}},
        // ':' followed by a digit or blank is no parameter (array slices, labels).
        Case{"SELECT A[1:2] FROM T", "SELECT A[1:2] FROM T", {}},
        Case{"SELECT A FROM T WHERE B = : X", "SELECT A FROM T WHERE B = : X", {}},
        Case{"SELECT :_x, :a$1 FROM RDB$DATABASE", "SELECT ?, ? FROM RDB$DATABASE", {"_X", "A$1"}},
        // Positional markers keep their place.
        Case{"UPDATE T SET A = ? WHERE B = :B", "UPDATE T SET A = ? WHERE B = ?", {"", "B"}},
        // Shift_JIS text whose trail bytes look like ASCII letters ("ソ" is 83 5C, "表" 95 5C).
        Case{"SELECT A FROM T WHERE N = '\x83\x5C:X' AND M = :M",
             "SELECT A FROM T WHERE N = '\x83\x5C:X' AND M = ?",
             {"M"}},
        // Found by fuzzing: a stray lead byte took the quote after it for its trail byte, so
        // the ":X" inside the literal became a marker the server never sees. Only a valid
        // trail byte belongs to a lead byte.
        Case{"SELECT A FROM T WHERE N = \x83'a:X' AND M = :M",
             "SELECT A FROM T WHERE N = \x83'a:X' AND M = ?",
             {"M"}},
        Case{"SELECT A FROM T WHERE N = \x83:X", "SELECT A FROM T WHERE N = \x83?", {"X"}},
        // Procedure and trigger bodies: ":var" is the server's own syntax; nothing changes.
        Case{"CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER) AS BEGIN B = :A; SUSPEND; END",
             "CREATE PROCEDURE P (A INTEGER) RETURNS (B INTEGER) AS BEGIN B = :A; SUSPEND; END",
             {}},
        Case{"create or alter trigger TR for T before insert as begin new.A = :x; end",
             "create or alter trigger TR for T before insert as begin new.A = :x; end",
             {}},
        Case{"RECREATE FUNCTION F (A INTEGER) RETURNS INTEGER AS BEGIN RETURN :A; END",
             "RECREATE FUNCTION F (A INTEGER) RETURNS INTEGER AS BEGIN RETURN :A; END",
             {}},
        // EXECUTE BLOCK: its header may take parameters, its body may not be touched.
        Case{"EXECUTE BLOCK (P INTEGER = :P) RETURNS (R INTEGER) AS DECLARE X INTEGER; BEGIN X = "
             ":P; R = :X; SUSPEND; END",
             "EXECUTE BLOCK (P INTEGER = ?) RETURNS (R INTEGER) AS DECLARE X INTEGER; BEGIN X = "
             ":P; R = :X; SUSPEND; END",
             {"P"}},
        Case{"/* lead */ execute block as begin insert into T values (:v); end",
             "/* lead */ execute block as begin insert into T values (:v); end",
             {}}));

}  // namespace
