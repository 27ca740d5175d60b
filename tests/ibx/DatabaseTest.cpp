// Connections and transactions: opening, closing, names, dialects, commits and their failures.

#include <gtest/gtest.h>

#include "IbxTestSupport.h"
#include "ibx/Handles.h"

namespace {

using ibxtest::Column;
using ibxtest::Connection;
using ibxtest::Exec;
using ibxtest::LocalDatabase;

// Runs TIBDatabase, TIBTransaction and TIBQuery against databases that LocalDatabase builds from
// SQL scripts, and checks the state the components report as well as the rows that are left.
// Connection groups a database, a transaction and a query; running a statement opens the
// connection and starts the transaction as needed, so many tests do neither by hand. Closing or
// destroying the connection commits pending work, or rolls it back when the commit fails, and
// releases the statements. What must outlast a connection is read through Column after that
// connection has gone out of scope.
const char* const kAccounts =
    "create table t (id integer not null, name varchar(20), constraint pk_t primary key (id));\n"
    "insert into t values (1, 'one');\ninsert into t values (2, 'two');\n"
    "insert into t values (3, 'three');\ninsert into t values (4, 'four');\n"
    "insert into t values (5, 'five');\n";

TEST(Connection, ClosingANeverOpenedConnectionDoesNothing) {
  TIBDatabase database("IBDatabase1");
  EXPECT_DB_OK(database.Close());
  EXPECT_FALSE(database.Connected());
}

TEST(Connection, OpeningAnOpenConnectionKeepsItsAttachment) {
  LocalDatabase db;
  Connection c(db.path);
  ASSERT_DB_OK(c.database.Open());
  // The handle's value is copied, so that a second Open which attached anew would show as a
  // different number.
  const isc_db_handle attachment = *c.database.Handle().get();
  ASSERT_DB_OK(c.database.Open());
  EXPECT_TRUE(c.database.Connected());
  EXPECT_EQ(*c.database.Handle().get(), attachment);
  EXPECT_EQ(c.database.DatabaseName(), db.path);
}

// Giving the name it already has is accepted even while open, as nothing would change. A different
// one is refused then, and the refusal must leave both the old name and the attachment as they
// were.
TEST(Connection, DatabaseNameChangesOnlyWhileClosed) {
  LocalDatabase db;
  Connection c(db.path);
  EXPECT_DB_OK(c.database.SetDatabaseName(db.path));
  EXPECT_DB_OK(c.database.SetDatabaseName("other.fdb"));
  EXPECT_EQ(c.database.DatabaseName(), "other.fdb");
  c.database.SetDatabaseName(db.path);
  ASSERT_DB_OK(c.database.Open());
  EXPECT_DB_OK(c.database.SetDatabaseName(db.path));
  EXPECT_RAISES(c.database.SetDatabaseName("other.fdb"), "EIBClientError",
                "Cannot perform operation -- DB is currently open");
  EXPECT_EQ(c.database.DatabaseName(), db.path);
  EXPECT_TRUE(c.database.Connected());
}

// The class tells who refused: EIBClientError comes from the components themselves,
// EIBInterBaseError reports a failure of the client library. Several tests below rely on this to
// show how far a call got.
TEST(Connection, AnEmptyNameIsMissing) {
  Connection c("");
  EXPECT_RAISES(c.database.Open(), "EIBClientError", "Database name is missing");
  EXPECT_FALSE(c.database.Connected());
}

TEST(Connection, AMissingDatabaseIsTheClientLibrarysFailureWithItsLinesJoined) {
  testsupport::TempDir dir;
  const std::string path = dir.File("missing.fdb");
  Connection c(path);
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.database.Open(); });
  // Class, whole message and both codes are compared at once. The library reports three lines,
  // which must arrive as one text joined by CR LF.
  EXPECT_EQ(raised, (ibxtest::Raised{"EIBInterBaseError",
                                     "I/O error during \"open\" operation for file \"" + path +
                                         "\"\r\nError while trying to open file\r\nNo such file "
                                         "or directory",
                                     -902, 335544344}));
  EXPECT_FALSE(c.database.Connected());
}

// Lengths go into the client API as a short or a byte: one too long is refused, never cut (a name
// of 65,536 + n bytes would otherwise open the database named by its first n).
TEST(Connection, ANameOrValueTooLongForTheClientApiIsRefusedBeforeAttaching) {
  LocalDatabase db;
  // Lengthens the path of a real database with x up to the given size, so the start of the name
  // remains one that could be opened. The size must not be smaller than the path.
  const auto padded = [&](std::size_t size) {
    return db.path + std::string(size - db.path.size(), 'x');
  };
  const std::string nameLimit = "; la biblioteca cliente admite 32767 como mucho";
  // 32768 is the first length refused. The last one would wrap in 16 bits: with a path of 30
  // bytes, 65,566 becomes 30, exactly the existing database.
  for (const std::size_t size : {std::size_t{32768}, std::size_t{65535}, 65536 + db.path.size()}) {
    Connection c(padded(size));
    EXPECT_RAISES(
        c.database.Open(), "EIBClientError",
        "El nombre de la base de datos tiene " + std::to_string(size) + " bytes" + nameLimit);
    EXPECT_FALSE(c.database.Connected());
  }
  Connection longest(padded(32767));
  // The longest name allowed passes the components' own check and fails in the library, since no
  // such file can be opened. The class is what proves that it got there.
  EXPECT_EQ(ibxtest::RaisedBy([&] { longest.database.Open(); }).className, "EIBInterBaseError");

  // A login value has its length in one byte, so 256 is the first refused; as a byte it would
  // become 0.
  for (const std::string key : {"user_name", "password"}) {
    Connection c(db.path);
    c.database.SetParams({key + "=" + std::string(256, 'a')});
    EXPECT_RAISES(
        c.database.Open(), "EIBClientError",
        "El valor de " + key + " tiene 256 bytes; la biblioteca cliente admite 255 como mucho");
    EXPECT_FALSE(c.database.Connected());
    // 255 bytes reach the client library, which judges them itself.
    c.database.SetParams({"user_name=SYSDBA", key + "=" + std::string(255, 'a')});
    // An open that succeeds passes as well, since RaisedBy then returns an empty class name; what
    // counts is that the length check did not step in.
    EXPECT_NE(ibxtest::RaisedBy([&] { c.database.Open(); }).className, "EIBClientError");
  }
  // Sqlda takes its column count as a short too. The check is in its constructor, so no database
  // is needed to reach it.
  EXPECT_RAISES(ibx::Sqlda(32768), "EIBClientError",
                "La sentencia tiene 32768 columnas o par\xE1metros; la biblioteca cliente admite "
                "32767 como mucho");
}

// The client library ends a name or a login value at a NUL: '/x/real.fdb' NUL 'junk' would open
// /x/real.fdb. Such a value is refused, never cut.
TEST(Connection, ANameOrValueHoldingANulIsRefusedBeforeAttaching) {
  LocalDatabase db;
  // Built by count, because a string made from the literal "\0" would stop at the NUL and be
  // empty.
  const std::string nul(1, '\0');
  const std::string refusal =
      " contiene un byte nulo; la biblioteca cliente lo cortar\xED"
      "a all\xED";
  // The NUL stands inside, at the end and at the front. The one at the end matters as well:
  // nothing but the NUL would be lost, yet the name is still refused.
  for (const std::string& name : {db.path + nul + "junk", db.path + nul, nul + db.path}) {
    Connection c(name);
    EXPECT_RAISES(c.database.Open(), "EIBClientError", "El nombre de la base de datos" + refusal);
    EXPECT_FALSE(c.database.Connected());
  }
  for (const std::string key : {"user_name", "password"}) {
    Connection c(db.path);
    // Cut at the NUL, the value would read SYSDBA, a plausible login, so the cut would go
    // unnoticed if it were not refused.
    c.database.SetParams({"user_name=SYSDBA", key + "=SYSDBA" + nul + "junk"});
    EXPECT_RAISES(c.database.Open(), "EIBClientError", "El valor de " + key + refusal);
    EXPECT_FALSE(c.database.Connected());
  }
}

// Leaves an open result and an uncommitted insert behind, then closes. The close has to commit
// before it detaches, and the query and the statement must both end up unprepared, since their
// handles belong to the attachment that is gone.
TEST(Connection, ClosingCommitsPendingWorkAndClosesItsQueries) {
  LocalDatabase db(kAccounts);
  {
    Connection c(db.path);
    auto statement = c.Statement();
    ASSERT_DB_OK(c.Select("select id from t order by id"));
    ASSERT_DB_OK(Exec(*statement, "insert into t values (6, 'six')"));
    ASSERT_TRUE(c.query.Active());
    ASSERT_TRUE(statement->Prepared());

    ASSERT_DB_OK(c.database.Close());
    EXPECT_FALSE(c.database.Connected());
    EXPECT_FALSE(c.transaction.InTransaction());
    EXPECT_FALSE(c.query.Active());
    EXPECT_EQ(c.query.RecordCount(), 0);
    EXPECT_FALSE(c.query.Prepared());
    EXPECT_FALSE(statement->Prepared());
  }
  // Read through a connection of its own after the first has been destroyed, so the row can be
  // there just because it was committed.
  EXPECT_EQ(Column(db.path, "select name from t where id = 6"), std::vector<std::string>{"six"});
}

TEST(Connection, DestroyingAnOpenConnectionCommitsAndDetaches) {
  LocalDatabase db(kAccounts);
  {
    Connection c(db.path);
    auto statement = c.Statement();
    // Nothing commits or closes explicitly here; leaving the block is what must do both.
    ASSERT_DB_OK(Exec(*statement, "update t set name = 'uno' where id = 1"));
  }
  EXPECT_EQ(Column(db.path, "select name from t where id = 1"), std::vector<std::string>{"uno"});
}

TEST(Connection, AFailedDetachRaisesAndStaysConnected) {
  LocalDatabase db;
  Connection c(db.path);
  ASSERT_DB_OK(c.database.Open());
  // A transaction the connection does not know of keeps running, so the library refuses the
  // detach.
  TIBTransaction stranger("IBTransaction9");
  stranger.AddDatabase(&c.database);
  ASSERT_DB_OK(stranger.StartTransaction());
  // The exception reaches the caller and Connected stays true, so the failure isn't hidden and
  // Close can be called again.
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.database.Close(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_NE(raised.message.find("open transactions"), std::string::npos) << raised.message;
  EXPECT_TRUE(c.database.Connected());
  // The library has shut the attachment down; the next close lets it go.
  EXPECT_DB_OK(c.database.Close());
  EXPECT_FALSE(c.database.Connected());
}

struct DialectCase {
  // The dialect the database file is created with.
  int databaseDialect;
  // What SQLDialect must report while connected: the lower of the component's 3 and the database's
  // own, so 1 for a dialect 1 database and 3 for a dialect 3 one.
  int whileOpen;
};

void PrintTo(const DialectCase& d, std::ostream* out) {
  *out << "dialect " << d.databaseDialect;
}

class Dialect : public testing::TestWithParam<DialectCase> {};

// DBSQLDialect is 0 until the connection opens, as the database's dialect isn't known before. The
// lowered value lasts as long as the connection: after Close, SQLDialect is back at 3, so the
// component could next open a database of another dialect.
TEST_P(Dialect, TheConnectionWorksInTheLowerOfItsOwnAndTheDatabases) {
  LocalDatabase db("", GetParam().databaseDialect);
  Connection c(db.path);
  EXPECT_EQ(c.database.SQLDialect(), 3);
  EXPECT_EQ(c.database.DBSQLDialect(), 0);
  ASSERT_DB_OK(c.database.Open());
  EXPECT_EQ(c.database.DBSQLDialect(), GetParam().databaseDialect);
  EXPECT_EQ(c.database.SQLDialect(), GetParam().whileOpen);
  // Double quotes delimit a string in dialect 1 and an identifier in dialect 3.
  const ibxtest::Raised raised =
      ibxtest::RaisedBy([&] { c.Select("select \"abc\" from rdb$database"); });
  // With dialect 1, "abc" is a text and the select returns it. With dialect 3 it names a column
  // that rdb$database does not have, so the library refuses the statement.
  if (GetParam().whileOpen == 1) {
    EXPECT_EQ(raised, ibxtest::Raised{});
    EXPECT_EQ(c.query.Fields(0).AsString(), "abc");
  } else {
    EXPECT_EQ(raised.className, "EIBInterBaseError");
  }
  ASSERT_DB_OK(c.database.Close());
  EXPECT_EQ(c.database.SQLDialect(), 3);
}

INSTANTIATE_TEST_SUITE_P(Databases, Dialect, testing::Values(DialectCase{1, 1}, DialectCase{3, 3}),
                         [](const auto& info) {
                           return "Dialect" + std::to_string(info.param.databaseDialect);
                         });

TEST(Transaction, StartsWithTheFirstQueryAndSeesItsSnapshot) {
  LocalDatabase db(kAccounts);
  Connection origin(db.path);
  Connection destination(db.path, "", "2");
  ASSERT_DB_OK(origin.Select("select id from t order by id"));
  EXPECT_TRUE(origin.transaction.InTransaction());

  auto statement = destination.Statement();
  ASSERT_DB_OK(Exec(*statement, "delete from t"));
  // Makes the delete visible to transactions that start from now on. The origin's has already
  // started, so it must go on seeing all five rows.
  ASSERT_DB_OK(destination.transaction.CommitRetaining());

  // Fetched after the other attachment's committed delete: the origin's snapshot still has them.
  int rows = 0;
  for (; !origin.query.Eof(); origin.query.Next()) ++rows;
  EXPECT_EQ(rows, 5);
  // Rows of the first select might have been fetched before the delete; a new statement in the
  // same transaction shows that it is the snapshot that holds, not a buffer.
  ASSERT_DB_OK(origin.Select("select count(*) from t"));
  EXPECT_EQ(origin.query.Fields(0).AsInteger(), 5);

  // Closing ends the old transaction. The next select opens the connection again and starts a new
  // one, whose snapshot is taken after the delete and so counts 0.
  ASSERT_DB_OK(origin.database.Close());
  ASSERT_DB_OK(origin.Select("select count(*) from t"));
  EXPECT_EQ(origin.query.Fields(0).AsInteger(), 0);
}

TEST(Transaction, CommitRetainingKeepsAnOpenResultOnItsRow) {
  LocalDatabase db(kAccounts);
  Connection c(db.path);
  auto statement = c.Statement();
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  // Opening puts the query on the first row, so two steps lead to id 3, where RecNo gives 2.
  c.query.Next();
  c.query.Next();
  ASSERT_DB_OK(Exec(*statement, "insert into t values (10, 'ten')"));
  // The commit makes the insert visible to others but keeps the transaction's context, so the
  // cursor can go on from its row. A plain Commit would close the query.
  ASSERT_DB_OK(c.transaction.CommitRetaining());

  EXPECT_TRUE(c.transaction.InTransaction());
  EXPECT_TRUE(c.query.Active());
  EXPECT_EQ(c.query.RecNo(), 2);
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 3);
  ASSERT_DB_OK(c.query.Next());
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 4);

  // A second attachment reads the row while the first still has its transaction open, which shows
  // that the commit really took place.
  Connection other(db.path, "", "2");
  ASSERT_DB_OK(other.Select("select name from t where id = 10"));
  EXPECT_EQ(other.query.Fields(0).AsString(), "ten");
  // The next execute runs in the same transaction, whose statement is still prepared.
  ASSERT_DB_OK(Exec(*statement, "insert into t values (11, 'eleven')"));
  EXPECT_TRUE(statement->Prepared());
}

TEST(Transaction, RollbackRetainingUndoesExecutedRowsAndKeepsTheOpenResult) {
  // kAccounts is a plain char pointer, so the other text must be a std::string for the + to join
  // them.
  LocalDatabase db(kAccounts + std::string("create table u (id integer);\n"));
  Connection c(db.path);
  auto statement = c.Statement();
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  c.query.Next();
  statement->SetSQL("insert into u values (:ID)");
  // The statement runs three times with a new value for its one parameter, so the rollback has to
  // undo several executions and not just the last.
  for (int id = 1; id <= 3; ++id) {
    statement->Params(0).SetAsInteger(id);
    ASSERT_DB_OK(statement->ExecSQL());
  }
  ASSERT_DB_OK(c.transaction.RollbackRetaining());

  EXPECT_TRUE(c.transaction.InTransaction());
  EXPECT_TRUE(c.query.Active());
  // One step from the first row led to id 2. The open result must neither move nor close when the
  // inserts into the other table are undone.
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 2);
  ASSERT_DB_OK(c.query.Next());
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 3);
  auto count = c.Statement("IBQuery2");
  count->SetSQL("select count(*) from u");
  ASSERT_DB_OK(count->Open());
  // The query runs after the rollback, so a 0 shows that all three rows are gone.
  EXPECT_EQ(count->Fields(0).AsInteger(), 0);
}

TEST(Transaction, CommitAndRollbackEndItAndReleaseItsStatements) {
  LocalDatabase db(kAccounts);
  Connection c(db.path);
  auto statement = c.Statement();
  ASSERT_DB_OK(c.Select("select id from t"));
  ASSERT_DB_OK(Exec(*statement, "insert into t values (7, 'seven')"));
  ASSERT_DB_OK(c.transaction.Commit());
  EXPECT_FALSE(c.transaction.InTransaction());
  EXPECT_FALSE(c.query.Active());
  EXPECT_FALSE(statement->Prepared());

  // The commit left the statement unprepared, so this run has to prepare it again and start a new
  // transaction; the rollback then undoes just this delete.
  ASSERT_DB_OK(Exec(*statement, "delete from t"));
  ASSERT_DB_OK(c.transaction.Rollback());
  EXPECT_FALSE(c.transaction.InTransaction());
  ASSERT_DB_OK(c.Select("select count(*) from t"));
  // The five rows of the script and the committed seventh make 6: the insert has lasted and the
  // delete has not.
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 6);
}

struct InactiveCase {
  const char* name;
  // A pointer to a member function, so one test body can call each of the four operations on its
  // own transaction.
  void (TIBTransaction::*operation)();
};

void PrintTo(const InactiveCase& c, std::ostream* out) {
  *out << c.name;
}

class InactiveTransaction : public testing::TestWithParam<InactiveCase> {};

TEST_P(InactiveTransaction, IsRefused) {
  LocalDatabase db;
  Connection c(db.path);
  // The connection is opened first, so the missing transaction is the one thing left that can
  // cause the refusal.
  ASSERT_DB_OK(c.database.Open());
  // The call needs the inner parentheses, because .* binds less tightly than the call operator.
  EXPECT_RAISES((c.transaction.*GetParam().operation)(), "EIBClientError",
                "Transaction is not active");
}

INSTANTIATE_TEST_SUITE_P(
    Operations, InactiveTransaction,
    testing::Values(InactiveCase{"Commit", &TIBTransaction::Commit},
                    InactiveCase{"CommitRetaining", &TIBTransaction::CommitRetaining},
                    InactiveCase{"Rollback", &TIBTransaction::Rollback},
                    InactiveCase{"RollbackRetaining", &TIBTransaction::RollbackRetaining}),
    [](const auto& info) { return std::string(info.param.name); });

// StartTransaction does not open the connection by itself, unlike running a query, so the library
// gets one that is not attached. The component must not count itself as running after the failure.
TEST(Transaction, AStartTheClientLibraryRefusesLeavesItNotRunning) {
  LocalDatabase db;
  Connection c(db.path);
  // Spanning a connection that is not open: the library refuses the start.
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.transaction.StartTransaction(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_FALSE(raised.message.empty());
  EXPECT_FALSE(c.transaction.InTransaction());
}

// A database whose commits fail while table refuse holds a row.
const char* const kRefusingCommits =
    "create table t (id integer);\n"
    "create table refuse (id integer);\n"
    "create exception refused 'commit refused';\n"
    "set term ^;\n"
    "create trigger refuse_commit on transaction commit as\n"
    "begin\n"
    "  if (exists(select * from refuse)) then exception refused;\n"
    "end^\n"
    "set term ;^\n";

// The failed commit must leave the transaction running with both inserts pending. Once the row in
// refuse is deleted the trigger has nothing to object to, so the commit made by Close goes through
// and the row in t is kept.
TEST(Transaction, AFailedCommitRetainingLeavesTheChangePendingForTheClose) {
  LocalDatabase db(kRefusingCommits);
  {
    Connection c(db.path);
    auto statement = c.Statement();
    ASSERT_DB_OK(Exec(*statement, "insert into t values (1)"));
    ASSERT_DB_OK(Exec(*statement, "insert into refuse values (1)"));
    const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.transaction.CommitRetaining(); });
    EXPECT_EQ(raised.className, "EIBInterBaseError");
    EXPECT_NE(raised.message.find("commit refused"), std::string::npos) << raised.message;
    // Still running: had the component given up the transaction here, the delete would start a new
    // one and the insert into t would be lost.
    EXPECT_TRUE(c.transaction.InTransaction());
    // Removing the cause inside the transaction lets the close commit the rest.
    ASSERT_DB_OK(Exec(*statement, "delete from refuse"));
    EXPECT_DB_OK(c.database.Close());
  }
  EXPECT_EQ(Column(db.path, "select count(*) from t"), std::vector<std::string>{"1"});
}

TEST(Transaction, AConnectionWhoseCommitFailsRollsBackQuietlyOnClose) {
  LocalDatabase db(kRefusingCommits);
  {
    Connection c(db.path);
    auto statement = c.Statement();
    ASSERT_DB_OK(Exec(*statement, "insert into t values (1)"));
    ASSERT_DB_OK(Exec(*statement, "insert into refuse values (1)"));
    // The cause is still there, so the commit inside Close fails again. Close must not pass that
    // on: it rolls back and detaches, and the row in t is lost, as the count of 0 shows.
    EXPECT_DB_OK(c.database.Close());
    EXPECT_FALSE(c.database.Connected());
    EXPECT_FALSE(c.transaction.InTransaction());
  }
  EXPECT_EQ(Column(db.path, "select count(*) from t"), std::vector<std::string>{"0"});
}

// Put together by hand instead of through Connection, because the transaction has to be destroyed
// while the database lives on.
TEST(Transaction, DestroyedWhileRunningItCommits) {
  LocalDatabase db(kAccounts);
  TIBDatabase database("IBDatabase1");
  database.SetParams({"user_name=SYSDBA"});
  database.SetDatabaseName(db.path);
  {
    TIBTransaction transaction("IBTransaction1");
    transaction.SetDefaultDatabase(&database);
    // Declared after the transaction, so it is destroyed first, and the transaction is left to
    // commit with no statement using it.
    TIBQuery statement("IBQuery22");
    statement.SetDatabase(&database);
    statement.SetTransaction(&transaction);
    ASSERT_DB_OK(Exec(statement, "delete from t where id = 5"));
  }
  // A new transaction on the same open connection. It counts 4 of the 5 rows, so the delete was
  // committed when the first transaction was destroyed, not by a close of the database.
  TIBTransaction transaction("IBTransaction2");
  transaction.SetDefaultDatabase(&database);
  TIBQuery query("IBQuery2");
  query.SetDatabase(&database);
  query.SetTransaction(&transaction);
  query.SetSQL("select count(*) from t");
  ASSERT_DB_OK(query.Open());
  EXPECT_EQ(query.Fields(0).AsInteger(), 4);
}

}  // namespace
