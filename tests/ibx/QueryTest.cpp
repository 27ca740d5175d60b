// Queries: statement text and markers, opening, moving, the row cache, executing, and the
// failures of each.

#include <gtest/gtest.h>

#include "IbxTestSupport.h"

namespace {

using ibxtest::Column;
using ibxtest::Connection;
using ibxtest::Exec;
using ibxtest::LocalDatabase;

// Ten numbered rows; the second column divides by zero on the fifth.
const char* const kDivideAtFive =
    "with recursive r (n) as (select 1 from rdb$database union all select n + 1 from r where n < "
    "10) select n, 100 / (n - 5) from r";

// Each test gets a database of its own, because many of them insert rows. db is declared before c,
// so the path exists when the connection is set up, and the connection is destroyed before the
// folder that holds the file.
class QueryTest : public testing::Test {
 protected:
  QueryTest()
      : db("create table t (id integer not null, name varchar(20), constraint pk_t primary key "
           "(id));\n"
           "insert into t values (1, 'one');\ninsert into t values (2, 'two');\n"
           "insert into t values (3, 'three');\n"
           "create table empty (id integer);\n"),
        c(db.path) {}
  LocalDatabase db;
  Connection c;
};

TEST_F(QueryTest, RowCountIsTheRowsFetchedSoFar) {
  EXPECT_EQ(c.query.RecordCount(), 0);
  ASSERT_DB_OK(c.Select("select id from empty"));
  EXPECT_EQ(c.query.RecordCount(), 0);
  EXPECT_TRUE(c.query.Eof());
  // Without a row there is no current one, and RecNo is -1. The first row of a result is number 0.
  EXPECT_EQ(c.query.RecNo(), -1);

  ASSERT_DB_OK(c.Select("select id from t order by id"));
  // No control shows this query, so opening it fetches one row. The count grows as Next walks and
  // is the full number only at the end.
  EXPECT_EQ(c.query.RecordCount(), 1);
  EXPECT_FALSE(c.query.Eof());
  EXPECT_EQ(c.query.RecNo(), 0);
  while (!c.query.Eof()) c.query.Next();
  EXPECT_EQ(c.query.RecordCount(), 3);

  c.query.Close();
  EXPECT_EQ(c.query.RecordCount(), 0);
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  // Closing the connection closes its queries too, which empties the cache just as Close on the
  // query does.
  ASSERT_DB_OK(c.database.Close());
  EXPECT_EQ(c.query.RecordCount(), 0);
}

TEST_F(QueryTest, NextPastTheEndKeepsTheLastRowAndFirstFetchesNothing) {
  ASSERT_DB_OK(c.Select("select id, name from t order by id"));
  // Five steps over three rows: the first two reach rows 1 and 2, the third finds no more and sets
  // Eof, and the last two change nothing and raise nothing.
  for (int i = 0; i < 5; ++i) ASSERT_DB_OK(c.query.Next());
  EXPECT_TRUE(c.query.Eof());
  EXPECT_EQ(c.query.RecNo(), 2);
  EXPECT_EQ(c.query.Fields(1).AsString(), "three");
  EXPECT_FALSE(c.query.CanFetchMore());

  // First clears Eof and goes back to row 0, while the three rows stay cached.
  ASSERT_DB_OK(c.query.First());
  EXPECT_FALSE(c.query.Eof());
  EXPECT_EQ(c.query.RecNo(), 0);
  EXPECT_EQ(c.query.RecordCount(), 3);
  EXPECT_EQ(c.query.Fields(1).AsString(), "one");
  ASSERT_DB_OK(c.query.MoveTo(2));
  EXPECT_EQ(c.query.FieldByName("NAME").AsString(), "three");
}

TEST_F(QueryTest, FetchMoreFillsTheCacheWithoutMoving) {
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  EXPECT_TRUE(c.query.CanFetchMore());
  // Opening has cached row 0. This call adds one row and returns how many it added, so the count
  // becomes 2.
  EXPECT_EQ(c.query.FetchMore(1), 1);
  EXPECT_EQ(c.query.RecordCount(), 2);
  EXPECT_EQ(c.query.RecNo(), 0);
  // Ten are asked for and one is left, so the result is 1. Coming up short also tells the query
  // that the end is reached.
  EXPECT_EQ(c.query.FetchMore(10), 1);
  EXPECT_FALSE(c.query.CanFetchMore());
  // DisplayText takes a row and a column and reads any cached row, while Fields reads the current
  // one, still row 0 with id 1.
  EXPECT_EQ(c.query.DisplayText(2, 0), "3");
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 1);
}

TEST_F(QueryTest, TheCacheGrowsByBufferChunksAndKeepsEveryRow) {
  // 100 is not a multiple of 7 (14 * 7 = 98), so the result does not end on a full chunk.
  c.query.SetBufferChunks(7);
  ASSERT_DB_OK(c.Select(
      "with recursive r (n) as (select 1 from rdb$database union all select n + 1 from r where "
      "n < 100) select n, 'row ' || n from r"));
  while (!c.query.Eof()) c.query.Next();
  ASSERT_EQ(c.query.RecordCount(), 100);
  for (int row = 0; row < 100; ++row) {
    ASSERT_EQ(c.query.DisplayText(row, 1), "row " + std::to_string(row + 1));
  }
}

// Rows of every column type whose sizes vary: a VARCHAR at its maximum, at no length and null in
// turn, and nulls of every kind, so that the cache's rows cross its chunks and its blocks.
constexpr int kCacheRows = 400;
// Nulls follow different divisors, so they meet in many combinations. Row 6, for instance, has
// 2000 letters G in v, null in s and bl, and 6.25 in num. ExpectCacheRow repeats each of these
// formulas, so a change here needs the same change there, and the 400 in the loop must equal
// kCacheRows.
const char* const kCacheRowsSchema = R"(create table cache_rows (n integer not null,
  v varchar(2000), c char(3), s smallint, b bigint, num numeric(15,2), d double precision,
  f float, dt date, tm time, ts timestamp, bl blob sub_type text, bo boolean, tail varchar(6));
set term ^;
execute block as declare n integer = 1; begin
  while (n <= 400) do begin
    insert into cache_rows values (:n,
      decode(mod(:n, 4), 0, null, 1, '', 2, rpad('', 2000, ascii_char(65 + mod(:n, 26))),
             'row ' || :n),
      iif(mod(:n, 5) = 0, null, 'c' || mod(:n, 10)),
      iif(mod(:n, 6) = 0, null, :n - 150),
      :n * 10000000000,
      iif(mod(:n, 7) = 0, null, :n + 0.25),
      :n / 8e0,
      :n / 4e0,
      dateadd(:n day to date '2000-01-01'),
      dateadd(:n second to time '00:00:00'),
      iif(mod(:n, 9) = 0, null, dateadd(:n minute to timestamp '2000-01-01 00:00:00')),
      iif(mod(:n, 3) = 0, null, 'blob ' || :n),
      iif(mod(:n, 2) = 0, true, false),
      'end' || mod(:n, 10));
    n = n + 1;
  end
end^
set term ;^
)";

// The current row of a query on cache_rows holds row n, every value read as the copy reads it.
void ExpectCacheRow(const TIBQuery& constQuery, int n) {
  SCOPED_TRACE("row " + std::to_string(n));
  // The field accessors are reached through a non-const reference. The checks only read and do not
  // move the query, so a caller's walk is not disturbed.
  TIBQuery& q = const_cast<TIBQuery&>(constQuery);
  constexpr double kDay2000 = 36526;  // 2000-01-01 in days from 1899-12-30
  EXPECT_EQ(q.Fields(0).AsInteger(), n);
  // Null and empty text both read as an empty string. Only the IsNull check tells rows with n % 4
  // == 0 from rows with n % 4 == 1.
  const std::string v = n % 4 == 0   ? ""
                        : n % 4 == 1 ? ""
                        : n % 4 == 2 ? std::string(2000, static_cast<char>('A' + n % 26))
                                     : "row " + std::to_string(n);
  EXPECT_EQ(q.Fields(1).IsNull(), n % 4 == 0);
  EXPECT_EQ(q.Fields(1).AsString(), v);
  EXPECT_EQ(q.Fields(2).IsNull(), n % 5 == 0);
  // A CHAR(3) comes back padded with blanks to its length, so row 7 reads "c7 " with one blank at
  // the end.
  EXPECT_EQ(q.Fields(2).AsString(), n % 5 == 0 ? "" : "c" + std::to_string(n % 10) + " ");
  EXPECT_EQ(q.Fields(3).IsNull(), n % 6 == 0);
  // Null reads as 0. Rows below 150 hold negative numbers, such as -149 in row 1, so the sign is
  // checked as well.
  EXPECT_EQ(q.Fields(3).AsInteger(), n % 6 == 0 ? 0 : n - 150);
  // Compared as text because the values do not fit in 32 bits: row 1 already holds 10000000000.
  EXPECT_EQ(q.Fields(4).AsString(), std::to_string(n * 10000000000LL));
  EXPECT_EQ(q.Fields(5).IsNull(), n % 7 == 0);
  EXPECT_EQ(q.Fields(5).AsString(), n % 7 == 0 ? "" : std::to_string(n) + ".25");
  // Eighths and quarters of numbers this small are exact in binary, even in a FLOAT, so an exact
  // comparison is right here.
  EXPECT_EQ(q.Fields(6).AsFloat(), n / 8.0);
  EXPECT_EQ(q.Fields(7).AsFloat(), n / 4.0);
  // A date reads as its day number: row 1 is 2000-01-02, which is 36527.
  EXPECT_EQ(q.Fields(8).AsFloat(), kDay2000 + n);
  // Times are fractions of a day, and n / 86400 is mostly not exact in binary. The comparison
  // therefore allows a few units in the last place, as it does for the timestamp's minutes.
  EXPECT_DOUBLE_EQ(q.Fields(9).AsFloat(), n / 86400.0);
  EXPECT_EQ(q.Fields(10).IsNull(), n % 9 == 0);
  EXPECT_DOUBLE_EQ(q.Fields(10).AsFloat(), n % 9 == 0 ? 0 : kDay2000 + n / 1440.0);
  EXPECT_EQ(q.Fields(11).AsString(), n % 3 == 0 ? "" : "blob " + std::to_string(n));
  EXPECT_EQ(q.Fields(12).AsString(), n % 2 == 0 ? "True" : "False");
  // The last column stands behind all those whose size varies, so a wrong position computed for
  // one of them would show here.
  EXPECT_EQ(q.Fields(13).AsString(), "end" + std::to_string(n % 10));
}

// The parameter is the number of buffer chunks. One database serves all the runs, since they only
// read from it.
class RowCache : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { db_ = new LocalDatabase(kCacheRowsSchema); }
  static void TearDownTestSuite() { delete db_; }
  static LocalDatabase* db_;
};

LocalDatabase* RowCache::db_ = nullptr;

TEST_P(RowCache, KeepsEveryValueOfEveryRowForWalksAndLookUps) {
  Connection c(db_->path);
  c.query.SetBufferChunks(GetParam());
  ASSERT_DB_OK(c.Select("select * from cache_rows order by n"));
  for (int n = 1; n <= kCacheRows; ++n) {
    // Asserted, not expected: reading on after an early end would report the last row again for
    // each remaining n.
    ASSERT_FALSE(c.query.Eof());
    ExpectCacheRow(c.query, n);
    ASSERT_DB_OK(c.query.Next());
  }
  ASSERT_TRUE(c.query.Eof());
  ASSERT_EQ(c.query.RecordCount(), kCacheRows);

  // A second walk reads the cache alone, and so do look-ups by row, last row first.
  ASSERT_DB_OK(c.query.First());
  for (int n = 1; n <= kCacheRows; ++n) {
    ExpectCacheRow(c.query, n);
    ASSERT_DB_OK(c.query.Next());
  }
  EXPECT_TRUE(c.query.Eof());
  // Row indexes count from zero, so row r holds n = r + 1. Reading from the last row down shows
  // that a look-up does not depend on the order in which rows were stored.
  for (int row = kCacheRows - 1; row >= 0; --row) {
    const int n = row + 1;
    EXPECT_EQ(c.query.IsNull(row, 1), n % 4 == 0);
    EXPECT_EQ(c.query.DisplayText(row, 13), "end" + std::to_string(n % 10));
    // IsNull and DisplayText read without moving. A real move with a check of the whole row is
    // made for every 37th row only: 370, 333 and so on down to 0, eleven in all.
    if (row % 37 == 0) {
      ASSERT_DB_OK(c.query.MoveTo(row));
      ExpectCacheRow(c.query, n);
    }
  }
}

// One row at a time, a size that does not divide the 400 rows, and a size larger than the whole
// result. The number becomes the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(BufferChunks, RowCache, testing::Values(1, 7, 1000),
                         [](const auto& info) { return std::to_string(info.param); });

// Rows larger than the cache's smallest block among small ones, whose last values lie beyond
// 64 KiB of their row.
TEST_F(QueryTest, RowsLargerThanABlockKeepTheirValues) {
  c.query.SetBufferChunks(1);
  // k is worked out from the row before: after n = 1 and n = 4 it is 32000, so n = 2 and n = 5 are
  // the large rows, and in the others k equals n. Three texts of 32000 make 96000 bytes, which
  // puts the short last column of a large row beyond 65536. That column is null for n = 3.
  ASSERT_DB_OK(
      c.Select("with recursive r (n, k) as (select 1, 1 from rdb$database union all select n + 1, "
               "iif(n in (1, 4), 32000, n + 1) from r where n < 6) select n, cast(rpad('', k, "
               "ascii_char(96 + n)) as varchar(32000)), cast(rpad('', k, 'y') as varchar(32000)), "
               "cast(rpad('', k, 'x') as varchar(32000)), cast(iif(n = 3, null, 'z' || n) as "
               "varchar(5)) from r"));
  while (!c.query.Eof()) ASSERT_DB_OK(c.query.Next());
  ASSERT_EQ(c.query.RecordCount(), 6);
  for (int row = 0; row < 6; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    // Rows 1 and 4 are n = 2 and n = 5. The others hold as many characters as their n, and the
    // letter of the first text runs from a in row 0 to f in row 5.
    const std::size_t length = row == 1 || row == 4 ? 32000 : row + 1;
    ASSERT_DB_OK(c.query.MoveTo(row));
    EXPECT_EQ(c.query.Fields(1).AsString(), std::string(length, static_cast<char>('a' + row)));
    EXPECT_EQ(c.query.Fields(2).AsString(), std::string(length, 'y'));
    EXPECT_EQ(c.query.Fields(3).AsString(), std::string(length, 'x'));
    EXPECT_EQ(c.query.Fields(4).IsNull(), row == 2);
    EXPECT_EQ(c.query.Fields(4).AsString(), row == 2 ? "" : "z" + std::to_string(row + 1));
  }
}

TEST_F(QueryTest, AFailedFetchClosesTheCursorAndKeepsTheRowsFetched) {
  ASSERT_DB_OK(c.Select(kDivideAtFive));
  // Opening fetched the row with n = 1 and these steps fetch n = 2 to 4. The next step has to
  // fetch n = 5, where the division fails.
  for (int i = 0; i < 3; ++i) ASSERT_DB_OK(c.query.Next());
  const ibxtest::Raised failure = ibxtest::RaisedBy([&] { c.query.Next(); });
  EXPECT_EQ(failure.className, "EIBInterBaseError");
  EXPECT_EQ(failure.message,
            "arithmetic exception, numeric overflow, or string truncation\r\nInteger divide by "
            "zero.  The code attempted to divide an integer value by an integer divisor of zero");
  // The query counts as open, so the four rows can still be read, but nothing more can be fetched.
  // The current row stays the last one that was read.
  EXPECT_TRUE(c.query.Active());
  EXPECT_FALSE(c.query.CanFetchMore());
  EXPECT_EQ(c.query.RecordCount(), 4);
  EXPECT_EQ(c.query.RecNo(), 3);
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 4);

  ASSERT_DB_OK(c.query.First());
  for (int i = 0; i < 3; ++i) ASSERT_DB_OK(c.query.Next());
  // The failure is remembered. Walking the cached rows again and stepping past the last one raises
  // it once more, with the same class, text and codes, so a second walk cannot take the shortened
  // result for a complete one.
  EXPECT_EQ(ibxtest::RaisedBy([&] { c.query.Next(); }), failure);
  EXPECT_EQ(c.query.RecNo(), 3);
}

TEST_F(QueryTest, AFailedFirstFetchLeavesTheQueryOpenWithoutRows) {
  // The row with id 1 comes first and divides by zero, so the fetch made by the opening fails.
  const ibxtest::Raised raised =
      ibxtest::RaisedBy([&] { c.Select("select 100 / (id - 1) from t order by id"); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  // The statement itself was accepted and only its first row failed, so the query stays open. A
  // statement the server refuses leaves it closed instead.
  EXPECT_TRUE(c.query.Active());
  EXPECT_EQ(c.query.RecordCount(), 0);
  EXPECT_FALSE(c.query.CanFetchMore());
}

TEST_F(QueryTest, SettingTheTextClosesAndUnpreparesEvenForTheSameText) {
  const std::string select = "select id from t";
  ASSERT_DB_OK(c.Select(select));
  // Makes sure the statement was prepared to begin with; otherwise the check after SetSQL would
  // prove nothing.
  ASSERT_TRUE(c.query.Prepared());
  c.query.SetSQL(select);
  EXPECT_FALSE(c.query.Active());
  EXPECT_FALSE(c.query.Prepared());
  EXPECT_EQ(c.query.RecordCount(), 0);
  EXPECT_EQ(c.query.SQL(), select);
}

// A statement text and the names its parameters must have, in the order of the markers.
struct MarkerCase {
  const char* sql;
  std::vector<std::string> names;
};

void PrintTo(const MarkerCase& m, std::ostream* out) {
  // Prints line breaks as blanks, so that a text of several lines stays on one line in the test's
  // output.
  for (const char* p = m.sql; *p; ++p) *out << (*p == '\n' ? ' ' : *p);
}

class Markers : public QueryTest, public testing::WithParamInterface<MarkerCase> {};

TEST_P(Markers, GiveOneParameterEachInOrderOutsideQuotesAndComments) {
  c.query.SetSQL(GetParam().sql);
  std::vector<std::string> names;
  for (int i = 0; i < c.query.ParamCount(); ++i) names.push_back(c.query.Params(i).Name());
  EXPECT_EQ(names, GetParam().names);
}

// A repeated name gives a parameter for each occurrence, so :A, :B, :A makes three. The doubled
// quote in 'it''s :Y' does not end the literal, a line comment ends at the line break, and a block
// comment may run over several lines. Underscores, digits and the dollar sign belong to a name.
INSTANTIATE_TEST_SUITE_P(
    Texts, Markers,
    testing::Values(MarkerCase{"select id from t", {}},
                    MarkerCase{"insert into t values (:ID, :NAME)", {"ID", "NAME"}},
                    MarkerCase{"select :A, :B, :A from rdb$database", {"A", "B", "A"}},
                    MarkerCase{"select ':X', 'it''s :Y', \"Q:Z\" from t where id=:ID", {"ID"}},
                    MarkerCase{"select id -- :NOT\nfrom t /* :NOR\n:THIS */ where id = :K", {"K"}},
                    MarkerCase{"update t set name=:name_2 where id=:$id", {"name_2", "$id"}}));

TEST_F(QueryTest, MarkersAreSentAsPositionsAndQuotedColonsUntouched) {
  // :B and :ID become parameters 0 and 1 by their position. The colons within quotes stay text, so
  // the first column is b followed by :A.
  c.query.SetSQL("select cast(:B as varchar(5)) || ':A', 'x:y' from t where id = :ID");
  ASSERT_EQ(c.query.ParamCount(), 2);
  c.query.Params(0).SetAsString("b");
  c.query.Params(1).SetAsInteger(2);
  ASSERT_DB_OK(c.query.Open());
  EXPECT_EQ(c.query.Fields(0).AsString(), "b:A");
  EXPECT_EQ(c.query.Fields(1).AsString(), "x:y");
}

TEST_F(QueryTest, WithoutParamCheckTheTextGoesAsItStands) {
  c.query.SetParamCheck(false);
  c.query.SetSQL("select ':A' from rdb$database");
  EXPECT_EQ(c.query.ParamCount(), 0);
  ASSERT_DB_OK(c.query.Open());
  EXPECT_EQ(c.query.Fields(0).AsString(), ":A");
}

TEST_F(QueryTest, OpeningOpensTheConnectionAndStartsTheTransaction) {
  c.query.SetSQL("select name from t where id = 2");
  ASSERT_DB_OK(c.query.Open());
  EXPECT_TRUE(c.database.Connected());
  EXPECT_TRUE(c.transaction.InTransaction());
  EXPECT_EQ(c.query.FieldCount(), 1);
  EXPECT_EQ(c.query.Fields(0).FieldName(), "NAME");
  // Opening a query that is already open raises nothing and leaves its one row in place.
  ASSERT_DB_OK(c.query.Open());
  EXPECT_EQ(c.query.RecordCount(), 1);
}

TEST_F(QueryTest, FieldsAreNamedByTheirAliasAndFoundWithoutRegardToCase) {
  // A quoted alias keeps its case, a plain column name comes back in capitals, and an expression
  // without an alias is named after its operation, here ADD.
  ASSERT_DB_OK(c.Select("select id as \"Number\", name, id + 1 from t where id = 1"));
  EXPECT_EQ(c.query.Fields(0).FieldName(), "Number");
  EXPECT_EQ(c.query.Fields(1).FieldName(), "NAME");
  EXPECT_EQ(c.query.Fields(2).FieldName(), "ADD");
  EXPECT_EQ(c.query.FieldByName("number").AsInteger(), 1);
  EXPECT_EQ(c.query.FieldByName("Name").AsString(), "one");
  // Both ways of asking lead to the same field object, not to a copy.
  EXPECT_EQ(&c.query.FieldByName("NAME"), &c.query.Fields(1));
}

TEST_F(QueryTest, APreparedInsertRunsManyTimesWithNewValues) {
  auto statement = c.Statement();
  statement->SetSQL("insert into t (id, name) values (:ID, :NAME)");
  for (int id = 100; id < 1100; ++id) {
    statement->Params(0).SetAsInteger(id);
    statement->Params(1).SetAsString("n" + std::to_string(id));
    ASSERT_DB_OK(statement->ExecSQL());
    // Still prepared after each run, so the thousand inserts share one preparation and only the
    // values change.
    ASSERT_TRUE(statement->Prepared());
  }
  // No commit is called in this test. The rows are found below because closing the connection
  // commits the open transaction.
  ASSERT_DB_OK(c.database.Close());
  EXPECT_FALSE(statement->Prepared());
  // The ids run from 100 to 1099, so their sum is (100 + 1099) * 1000 / 2 = 599500. Names compare
  // as text, which makes n999 the greatest and not n1099. The condition on name counts a row only
  // if both its values belong together.
  EXPECT_EQ(
      testsupport::QueryRows(
          db.path,
          "select count(*), min(id), max(id), sum(id), min(name), max(name) from t "
          "where id >= 100 and name = 'n' || id"),
      (std::vector<std::vector<std::string>>{{"1000", "100", "1099", "599500", "n100", "n999"}}));
}

TEST_F(QueryTest, ParametersKeepTheirValuesAndAClearedOneIsNull) {
  auto statement = c.Statement();
  statement->SetSQL("insert into empty (id) values (:ID)");
  statement->Params(0).SetAsInteger(7);
  ASSERT_DB_OK(statement->ExecSQL());
  // The second run sets nothing and sends the 7 again.
  ASSERT_DB_OK(statement->ExecSQL());
  statement->Params(0).Clear();
  EXPECT_TRUE(statement->Params(0).IsNull());
  ASSERT_DB_OK(statement->ExecSQL());
  // Two rows hold 7 and one holds null: count(*) is 3, the sum is 14, and count(id) is 2 because
  // it skips nulls.
  ASSERT_DB_OK(c.Select("select count(*), sum(id), count(id) from empty"));
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 3);
  EXPECT_EQ(c.query.Fields(1).AsInteger(), 14);
  EXPECT_EQ(c.query.Fields(2).AsInteger(), 2);
}

TEST_F(QueryTest, ExecutingCommitsNothing) {
  auto statement = c.Statement();
  ASSERT_DB_OK(Exec(*statement, "insert into empty values (1)"));
  EXPECT_TRUE(c.transaction.InTransaction());
  EXPECT_FALSE(statement->Active());
  // A second connection has a transaction of its own and sees committed rows only, so it finds
  // none while the first has yet to commit.
  Connection other(db.path, "", "2");
  ASSERT_DB_OK(other.Select("select count(*) from empty"));
  EXPECT_EQ(other.query.Fields(0).AsInteger(), 0);
}

TEST_F(QueryTest, TheStatementStaysPreparedUntilItsTransactionEnds) {
  auto statement = c.Statement();
  ASSERT_DB_OK(Exec(*statement, "insert into empty values (1)"));
  // CommitRetaining makes the work permanent but keeps the transaction going, so the statement
  // stays prepared. Commit ends the transaction and the preparation with it.
  ASSERT_DB_OK(c.transaction.CommitRetaining());
  EXPECT_TRUE(statement->Prepared());
  ASSERT_DB_OK(c.transaction.Commit());
  EXPECT_FALSE(statement->Prepared());
  // Nobody prepares the statement again by hand. ExecSQL does so itself and starts a new
  // transaction for it.
  ASSERT_DB_OK(statement->ExecSQL());
  EXPECT_TRUE(statement->Prepared());
}

// --- Failures ---

TEST_F(QueryTest, AnEmptyTextIsRefusedOnOpenAndExecute) {
  EXPECT_RAISES(c.query.Open(), "EIBClientError", "Empty SQL Statement");
  EXPECT_RAISES(c.query.ExecSQL(), "EIBClientError", "Empty SQL Statement");
  EXPECT_FALSE(c.query.Active());
}

TEST(Query, OpeningOnADatabaseThatCannotBeReachedLeavesAllClosed) {
  testsupport::TempDir dir;
  // Setting up the connection does not touch the file, so the missing database is noticed only
  // when the query opens.
  Connection c(dir.File("missing.fdb"));
  c.query.SetSQL("select * from empresas");
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.query.Open(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_EQ(raised.ibErrorCode, 335544344) << raised.message;
  // Connecting comes first, so its failure leaves no transaction started and no query open.
  EXPECT_FALSE(c.database.Connected());
  EXPECT_FALSE(c.transaction.InTransaction());
  EXPECT_FALSE(c.query.Active());
  EXPECT_EQ(c.query.RecordCount(), 0);
}

TEST_F(QueryTest, ExecutingAnOpenQueryIsRefused) {
  ASSERT_DB_OK(c.Select("select id from t"));
  EXPECT_RAISES(c.query.ExecSQL(), "EDatabaseError",
                "IBQuery1: Cannot perform this operation on an open dataset");
  // The refusal has no side effect: the query stays open with its rows.
  EXPECT_TRUE(c.query.Active());
}

TEST_F(QueryTest, ExecutingASelectIsRefusedWithoutRunningIt) {
  c.query.SetSQL("select id from t");
  EXPECT_RAISES(c.query.ExecSQL(), "EIBClientError", "use Open for a Select Statement");
  EXPECT_FALSE(c.query.Active());
}

TEST_F(QueryTest, ARefusedStatementLeavesTheQueryClosedAndTheConnectionOpen) {
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.Select("select id from nosuch"); });
  // Compares class, text and both codes at once. The parts of the server's message are joined by a
  // carriage return and a line feed. The parentheses around the expected value keep the commas
  // within its braces from splitting the macro's arguments.
  EXPECT_EQ(raised,
            (ibxtest::Raised{"EIBInterBaseError",
                             "Dynamic SQL Error\r\nSQL error code = -204\r\nTable unknown\r\n"
                             "NOSUCH\r\nAt line 1, column 16",
                             -204, 335544569}));
  EXPECT_FALSE(c.query.Active());
  EXPECT_FALSE(c.query.Prepared());
  EXPECT_EQ(c.query.RecordCount(), 0);
  // The connection and the transaction were ready before the server refused the statement, and
  // they stay so. The next select runs without connecting again.
  EXPECT_TRUE(c.database.Connected());
  EXPECT_TRUE(c.transaction.InTransaction());
  ASSERT_DB_OK(c.Select("select id from t"));
}

TEST_F(QueryTest, ARefusedRowIsTheDatabasesFailure) {
  auto statement = c.Statement();
  statement->SetSQL("insert into t (id) values (:ID)");
  // Id 1 is already in the table from the fixture, so the primary key refuses the row.
  statement->Params(0).SetAsInteger(1);
  EXPECT_EQ(ibxtest::RaisedBy([&] { statement->ExecSQL(); }),
            (ibxtest::Raised{"EIBInterBaseError",
                             "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table "
                             "\"T\"\r\nProblematic key value is (\"ID\" = 1)",
                             -803, 335544665}));
  // The same statement works again with a free id, so a refused row spoils neither it nor its
  // transaction.
  statement->Params(0).SetAsInteger(4);
  EXPECT_DB_OK(statement->ExecSQL());
}

// One operation to try on a closed query. It is a plain function pointer, so the lambdas that fill
// it must capture nothing; the query and the field reach them as arguments.
struct ClosedCase {
  const char* name;
  void (*operation)(TIBQuery& query, TField* field);
};

void PrintTo(const ClosedCase& c, std::ostream* out) {
  *out << c.name;
}

class ClosedDataset : public QueryTest, public testing::WithParamInterface<ClosedCase> {};

TEST_P(ClosedDataset, RefusesMovingAndReading) {
  ASSERT_DB_OK(c.Select("select id from t"));
  // Taken while the query is open. The test needs the field object to live on after Close, so that
  // reading through it raises the failure.
  TField* field = &c.query.Fields(0);
  c.query.Close();
  EXPECT_RAISES(GetParam().operation(c.query, field), "EDatabaseError",
                "IBQuery1: Cannot perform this operation on a closed dataset");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ClosedDataset,
    testing::Values(ClosedCase{"First", [](TIBQuery& q, TField*) { q.First(); }},
                    ClosedCase{"Next", [](TIBQuery& q, TField*) { q.Next(); }},
                    ClosedCase{"MoveTo", [](TIBQuery& q, TField*) { q.MoveTo(0); }},
                    ClosedCase{"IsNull", [](TIBQuery&, TField* f) { f->IsNull(); }},
                    ClosedCase{"AsString", [](TIBQuery&, TField* f) { f->AsString(); }},
                    ClosedCase{"AsInteger", [](TIBQuery&, TField* f) { f->AsInteger(); }},
                    ClosedCase{"AsFloat", [](TIBQuery&, TField* f) { f->AsFloat(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QueryTest, AQueryWithoutANameSaysTheTextAlone) {
  // The component's name and a colon normally stand before the text. With an empty name both are
  // left out.
  TIBQuery query("");
  EXPECT_RAISES(query.Next(), "EDatabaseError",
                "Cannot perform this operation on a closed dataset");
}

TEST_F(QueryTest, FieldsAndParametersOutOfRange) {
  // A query that was never opened has no fields, so even index 0 is out of range.
  EXPECT_RAISES(c.query.Fields(0), "EListError", "List index out of bounds (0)");
  EXPECT_RAISES(c.query.FieldByName("ID"), "EDatabaseError", "IBQuery1: Field 'ID' not found");
  ASSERT_DB_OK(c.Select("select id, name from t"));
  EXPECT_RAISES(c.query.Fields(2), "EListError", "List index out of bounds (2)");
  EXPECT_RAISES(c.query.Fields(-1), "EListError", "List index out of bounds (-1)");
  EXPECT_RAISES(c.query.FieldByName("nope"), "EDatabaseError", "IBQuery1: Field 'nope' not found");
  // The table has three rows, so row 5 does not exist. MoveTo raises here, while Next would stop
  // quietly at the last row.
  EXPECT_RAISES(c.query.MoveTo(5), "EListError", "List index out of bounds (5)");
  // The parameters exist as soon as the text is set, before anything is prepared. There are two,
  // so index 2 is the first one out of range.
  c.query.SetSQL("insert into t values (:A, :B)");
  EXPECT_RAISES(c.query.Params(2), "EListError", "List index out of bounds (2)");
}

TEST_F(QueryTest, AQueryWithoutConnectionOrTransactionIsRefused) {
  TIBQuery query("IBQuery9");
  query.SetSQL("select id from t");
  // The database is checked before the transaction. With neither set the first message is about
  // the database, and the second appears only once that is assigned.
  EXPECT_RAISES(query.Open(), "EIBClientError", "Database not assigned");
  query.SetDatabase(&c.database);
  EXPECT_RAISES(query.Open(), "EIBClientError", "Transaction not assigned");
}

}  // namespace
