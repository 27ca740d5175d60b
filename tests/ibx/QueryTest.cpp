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
  EXPECT_EQ(c.query.RecNo(), -1);

  ASSERT_DB_OK(c.Select("select id from t order by id"));
  EXPECT_EQ(c.query.RecordCount(), 1);
  EXPECT_FALSE(c.query.Eof());
  EXPECT_EQ(c.query.RecNo(), 0);
  while (!c.query.Eof()) c.query.Next();
  EXPECT_EQ(c.query.RecordCount(), 3);

  c.query.Close();
  EXPECT_EQ(c.query.RecordCount(), 0);
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  ASSERT_DB_OK(c.database.Close());
  EXPECT_EQ(c.query.RecordCount(), 0);
}

TEST_F(QueryTest, NextPastTheEndKeepsTheLastRowAndFirstFetchesNothing) {
  ASSERT_DB_OK(c.Select("select id, name from t order by id"));
  for (int i = 0; i < 5; ++i) ASSERT_DB_OK(c.query.Next());
  EXPECT_TRUE(c.query.Eof());
  EXPECT_EQ(c.query.RecNo(), 2);
  EXPECT_EQ(c.query.Fields(1).AsString(), "three");
  EXPECT_FALSE(c.query.CanFetchMore());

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
  EXPECT_EQ(c.query.FetchMore(1), 1);
  EXPECT_EQ(c.query.RecordCount(), 2);
  EXPECT_EQ(c.query.RecNo(), 0);
  EXPECT_EQ(c.query.FetchMore(10), 1);
  EXPECT_FALSE(c.query.CanFetchMore());
  EXPECT_EQ(c.query.DisplayText(2, 0), "3");
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 1);
}

TEST_F(QueryTest, TheCacheGrowsByBufferChunksAndKeepsEveryRow) {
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

TEST_F(QueryTest, AFailedFetchClosesTheCursorAndKeepsTheRowsFetched) {
  ASSERT_DB_OK(c.Select(kDivideAtFive));
  for (int i = 0; i < 3; ++i) ASSERT_DB_OK(c.query.Next());
  const ibxtest::Raised failure = ibxtest::RaisedBy([&] { c.query.Next(); });
  EXPECT_EQ(failure.className, "EIBInterBaseError");
  EXPECT_EQ(failure.message,
            "arithmetic exception, numeric overflow, or string truncation\r\nInteger divide by "
            "zero.  The code attempted to divide an integer value by an integer divisor of zero");
  EXPECT_TRUE(c.query.Active());
  EXPECT_FALSE(c.query.CanFetchMore());
  EXPECT_EQ(c.query.RecordCount(), 4);
  EXPECT_EQ(c.query.RecNo(), 3);
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 4);

  ASSERT_DB_OK(c.query.First());
  for (int i = 0; i < 3; ++i) ASSERT_DB_OK(c.query.Next());
  EXPECT_EQ(ibxtest::RaisedBy([&] { c.query.Next(); }), failure);
  EXPECT_EQ(c.query.RecNo(), 3);
}

TEST_F(QueryTest, AFailedFirstFetchLeavesTheQueryOpenWithoutRows) {
  const ibxtest::Raised raised =
      ibxtest::RaisedBy([&] { c.Select("select 100 / (id - 1) from t order by id"); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_TRUE(c.query.Active());
  EXPECT_EQ(c.query.RecordCount(), 0);
  EXPECT_FALSE(c.query.CanFetchMore());
}

TEST_F(QueryTest, SettingTheTextClosesAndUnpreparesEvenForTheSameText) {
  const std::string select = "select id from t";
  ASSERT_DB_OK(c.Select(select));
  ASSERT_TRUE(c.query.Prepared());
  c.query.SetSQL(select);
  EXPECT_FALSE(c.query.Active());
  EXPECT_FALSE(c.query.Prepared());
  EXPECT_EQ(c.query.RecordCount(), 0);
  EXPECT_EQ(c.query.SQL(), select);
}

struct MarkerCase {
  const char* sql;
  std::vector<std::string> names;
};

void PrintTo(const MarkerCase& m, std::ostream* out) {
  for (const char* p = m.sql; *p; ++p) *out << (*p == '\n' ? ' ' : *p);
}

class Markers : public QueryTest, public testing::WithParamInterface<MarkerCase> {};

TEST_P(Markers, GiveOneParameterEachInOrderOutsideQuotesAndComments) {
  c.query.SetSQL(GetParam().sql);
  std::vector<std::string> names;
  for (int i = 0; i < c.query.ParamCount(); ++i) names.push_back(c.query.Params(i).Name());
  EXPECT_EQ(names, GetParam().names);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Markers,
    testing::Values(MarkerCase{"select id from t", {}},
                    MarkerCase{"insert into t values (:ID, :NAME)", {"ID", "NAME"}},
                    MarkerCase{"select :A, :B, :A from rdb$database", {"A", "B", "A"}},
                    MarkerCase{"select ':X', 'it''s :Y', \"Q:Z\" from t where id=:ID", {"ID"}},
                    MarkerCase{"select id -- :NOT\nfrom t /* :NOR\n:THIS */ where id = :K", {"K"}},
                    MarkerCase{"update t set name=:name_2 where id=:$id", {"name_2", "$id"}}));

TEST_F(QueryTest, MarkersAreSentAsPositionsAndQuotedColonsUntouched) {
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
  ASSERT_DB_OK(c.query.Open());
  EXPECT_EQ(c.query.RecordCount(), 1);
}

TEST_F(QueryTest, FieldsAreNamedByTheirAliasAndFoundWithoutRegardToCase) {
  ASSERT_DB_OK(c.Select("select id as \"Number\", name, id + 1 from t where id = 1"));
  EXPECT_EQ(c.query.Fields(0).FieldName(), "Number");
  EXPECT_EQ(c.query.Fields(1).FieldName(), "NAME");
  EXPECT_EQ(c.query.Fields(2).FieldName(), "ADD");
  EXPECT_EQ(c.query.FieldByName("number").AsInteger(), 1);
  EXPECT_EQ(c.query.FieldByName("Name").AsString(), "one");
  EXPECT_EQ(&c.query.FieldByName("NAME"), &c.query.Fields(1));
}

TEST_F(QueryTest, APreparedInsertRunsManyTimesWithNewValues) {
  auto statement = c.Statement();
  statement->SetSQL("insert into t (id, name) values (:ID, :NAME)");
  for (int id = 100; id < 1100; ++id) {
    statement->Params(0).SetAsInteger(id);
    statement->Params(1).SetAsString("n" + std::to_string(id));
    ASSERT_DB_OK(statement->ExecSQL());
    ASSERT_TRUE(statement->Prepared());
  }
  ASSERT_DB_OK(c.database.Close());
  EXPECT_FALSE(statement->Prepared());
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
  ASSERT_DB_OK(statement->ExecSQL());
  statement->Params(0).Clear();
  EXPECT_TRUE(statement->Params(0).IsNull());
  ASSERT_DB_OK(statement->ExecSQL());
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
  Connection other(db.path, "", "2");
  ASSERT_DB_OK(other.Select("select count(*) from empty"));
  EXPECT_EQ(other.query.Fields(0).AsInteger(), 0);
}

TEST_F(QueryTest, TheStatementStaysPreparedUntilItsTransactionEnds) {
  auto statement = c.Statement();
  ASSERT_DB_OK(Exec(*statement, "insert into empty values (1)"));
  ASSERT_DB_OK(c.transaction.CommitRetaining());
  EXPECT_TRUE(statement->Prepared());
  ASSERT_DB_OK(c.transaction.Commit());
  EXPECT_FALSE(statement->Prepared());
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
  Connection c(dir.File("missing.fdb"));
  c.query.SetSQL("select * from empresas");
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.query.Open(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_EQ(raised.ibErrorCode, 335544344) << raised.message;
  EXPECT_FALSE(c.database.Connected());
  EXPECT_FALSE(c.transaction.InTransaction());
  EXPECT_FALSE(c.query.Active());
  EXPECT_EQ(c.query.RecordCount(), 0);
}

TEST_F(QueryTest, ExecutingAnOpenQueryIsRefused) {
  ASSERT_DB_OK(c.Select("select id from t"));
  EXPECT_RAISES(c.query.ExecSQL(), "EDatabaseError",
                "IBQuery1: Cannot perform this operation on an open dataset");
  EXPECT_TRUE(c.query.Active());
}

TEST_F(QueryTest, ExecutingASelectIsRefusedWithoutRunningIt) {
  c.query.SetSQL("select id from t");
  EXPECT_RAISES(c.query.ExecSQL(), "EIBClientError", "use Open for a Select Statement");
  EXPECT_FALSE(c.query.Active());
}

TEST_F(QueryTest, ARefusedStatementLeavesTheQueryClosedAndTheConnectionOpen) {
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.Select("select id from nosuch"); });
  EXPECT_EQ(raised,
            (ibxtest::Raised{"EIBInterBaseError",
                             "Dynamic SQL Error\r\nSQL error code = -204\r\nTable unknown\r\n"
                             "NOSUCH\r\nAt line 1, column 16",
                             -204, 335544569}));
  EXPECT_FALSE(c.query.Active());
  EXPECT_FALSE(c.query.Prepared());
  EXPECT_EQ(c.query.RecordCount(), 0);
  EXPECT_TRUE(c.database.Connected());
  EXPECT_TRUE(c.transaction.InTransaction());
  ASSERT_DB_OK(c.Select("select id from t"));
}

TEST_F(QueryTest, ARefusedRowIsTheDatabasesFailure) {
  auto statement = c.Statement();
  statement->SetSQL("insert into t (id) values (:ID)");
  statement->Params(0).SetAsInteger(1);
  EXPECT_EQ(ibxtest::RaisedBy([&] { statement->ExecSQL(); }),
            (ibxtest::Raised{"EIBInterBaseError",
                             "violation of PRIMARY or UNIQUE KEY constraint \"PK_T\" on table "
                             "\"T\"\r\nProblematic key value is (\"ID\" = 1)",
                             -803, 335544665}));
  statement->Params(0).SetAsInteger(4);
  EXPECT_DB_OK(statement->ExecSQL());
}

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
  TIBQuery query("");
  EXPECT_RAISES(query.Next(), "EDatabaseError",
                "Cannot perform this operation on a closed dataset");
}

TEST_F(QueryTest, FieldsAndParametersOutOfRange) {
  EXPECT_RAISES(c.query.Fields(0), "EListError", "List index out of bounds (0)");
  EXPECT_RAISES(c.query.FieldByName("ID"), "EDatabaseError", "IBQuery1: Field 'ID' not found");
  ASSERT_DB_OK(c.Select("select id, name from t"));
  EXPECT_RAISES(c.query.Fields(2), "EListError", "List index out of bounds (2)");
  EXPECT_RAISES(c.query.Fields(-1), "EListError", "List index out of bounds (-1)");
  EXPECT_RAISES(c.query.FieldByName("nope"), "EDatabaseError", "IBQuery1: Field 'nope' not found");
  EXPECT_RAISES(c.query.MoveTo(5), "EListError", "List index out of bounds (5)");
  c.query.SetSQL("insert into t values (:A, :B)");
  EXPECT_RAISES(c.query.Params(2), "EListError", "List index out of bounds (2)");
}

TEST_F(QueryTest, AQueryWithoutConnectionOrTransactionIsRefused) {
  TIBQuery query("IBQuery9");
  query.SetSQL("select id from t");
  EXPECT_RAISES(query.Open(), "EIBClientError", "Database not assigned");
  query.SetDatabase(&c.database);
  EXPECT_RAISES(query.Open(), "EIBClientError", "Transaction not assigned");
}

}  // namespace
