// The remote path: host/port:path through a Firebird server on loopback.

#include <gtest/gtest.h>

#include "IbxTestSupport.h"

namespace {

using ibxtest::Connection;
using ibxtest::Exec;

// The terminator is switched to ^ so that the semicolons inside the block do not end the statement
// early. Row i holds the name 'n' followed by i, so the last row by id is 2000 with "n2000". The
// lost-server test relies on the ids starting at 1 without gaps, and on there being more rows than
// the client holds when the server stops.
const char* const kNumbers =
    "create table t (id integer not null primary key, name varchar(20));\n"
    "set term ^;\n"
    "execute block as declare i integer = 1; begin\n"
    "  while (i <= 2000) do begin insert into t values (:i, 'n' || :i); i = i + 1; end\n"
    "end^\n"
    "set term ;^\n";

TEST(Remote, ReadsAndWritesThroughTheServer) {
  REQUIRE_LOOPBACK_SERVER(server);
  testsupport::TempDir dir;
  // The database is created by its plain path and afterwards opened under server.Name(path), so
  // the statements under test go through the server.
  const std::string path = testsupport::CreateDatabase(dir.File("remote.fdb"), kNumbers);
  {
    Connection c(server.Name(path), server.password);
    ASSERT_DB_OK(c.Select("select id, name from t order by id"));
    int rows = 0;
    for (; !c.query.Eof(); c.query.Next()) ++rows;
    EXPECT_EQ(rows, 2000);
    // Stepping past the last row leaves the fields on that row, so they can still be read once Eof
    // is true.
    EXPECT_EQ(c.query.Fields(1).AsString(), "n2000");

    auto statement = c.Statement();
    statement->SetSQL("insert into t values (:ID, :NAME)");
    // Ids 3000 to 3099 give 100 rows, clear of the 2000 already there. The statement is executed
    // again with new parameter values and its SQL is set only once.
    for (int id = 3000; id < 3100; ++id) {
      statement->Params(0).SetAsInteger(id);
      statement->Params(1).SetAsString("remote " + std::to_string(id));
      ASSERT_DB_OK(statement->ExecSQL());
    }
    // No commit is called before this. The count read afterwards shows that closing the database
    // kept the inserted rows.
    ASSERT_DB_OK(c.database.Close());
  }
  // All the new names have the same length, so the smallest as text is also the one with the
  // lowest id, "remote 3000".
  EXPECT_EQ(testsupport::QueryRows(server.Name(path),
                                   "select count(*), min(name) from t where id >= 3000"),
            (std::vector<std::vector<std::string>>{{"100", "remote 3000"}}));
}

TEST(Remote, ARefusedLoginIsTheServersTextWithoutThePassword) {
  REQUIRE_LOOPBACK_SERVER(server);
  testsupport::TempDir dir;
  const std::string path = testsupport::CreateDatabase(dir.File("remote.fdb"));
  // The prefix makes the password differ from the real one whatever that is. The real one must not
  // be empty, because searching for an empty string finds it at position 0 and the last search
  // below would fail.
  const std::string wrong = "Wr0ng-" + server.password;
  Connection c(server.Name(path), wrong);
  // RaisedBy turns the exception into a value, so class, message and both codes can be compared at
  // once and the test goes on to inspect the connection.
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.database.Open(); });
  EXPECT_EQ(raised, (ibxtest::Raised{"EIBInterBaseError",
                                     "Your user name and password are not defined. Ask your "
                                     "database administrator to set up a Firebird login",
                                     -902, 335544472}));
  EXPECT_EQ(raised.message.find(wrong), std::string::npos);
  EXPECT_EQ(raised.message.find(server.password), std::string::npos);
  EXPECT_FALSE(c.database.Connected());
}

TEST(Remote, NoServerIsTheClientLibrarysText) {
  // Nothing listens on port 1 of the loopback interface.
  Connection c("127.0.0.1/1:/nowhere/x.fdb", "secret-password");
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.database.Open(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  // rfind with position 0 matches only at the start of the message, so whatever text follows the
  // host name is left open.
  EXPECT_EQ(raised.message.rfind("Unable to complete network request to host \"127.0.0.1\"", 0), 0u)
      << raised.message;
  EXPECT_EQ(raised.message.find("secret-password"), std::string::npos);
  EXPECT_FALSE(c.database.Connected());
}

TEST(Remote, AServerThatGoesAwayFailsTheFetchAndTheConnectionStillCloses) {
  // The test stops its server midway, so it starts one of its own and leaves the one that other
  // tests use running.
  testsupport::PrivateServer server;
  if (!server.Running()) GTEST_SKIP() << server.Failure();
  const std::string path = testsupport::CreateDatabase(server.File("lost.fdb"), kNumbers);
  Connection c(server.Server().Name(path), server.Server().password);
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  server.Stop();

  // Rows the client library had already received still come; then the fetch fails.
  ibxtest::Raised failure;
  // The loop ends at the first error or at the end of the rows. If the end came without an error,
  // className would still be empty and the next check would fail.
  while (failure.className.empty() && !c.query.Eof()) {
    failure = ibxtest::RaisedBy([&] { c.query.Next(); });
  }
  EXPECT_EQ(failure.className, "EIBInterBaseError");
  EXPECT_NE(failure.message.find("connection"), std::string::npos) << failure.message;
  EXPECT_FALSE(c.query.CanFetchMore());
  // A failed fetch stops further fetching but does not close the query, so the rows already
  // received stay readable.
  EXPECT_TRUE(c.query.Active());
  const int fetched = c.query.RecordCount();
  EXPECT_LT(fetched, 2000);
  // Record positions count from 0 and ids from 1. With 500 rows fetched, for example, position 499
  // must show "500".
  EXPECT_EQ(c.query.DisplayText(fetched - 1, 0), std::to_string(fetched));

  // The client library lets a lost attachment go: ending the transaction fails quietly and the
  // detach succeeds.
  EXPECT_DB_OK(c.database.Close());
  EXPECT_FALSE(c.database.Connected());
  // Closing the database also ends the transaction and closes the query, even though the server
  // can no longer answer.
  EXPECT_FALSE(c.transaction.InTransaction());
  EXPECT_FALSE(c.query.Active());
}

// The explicit release step reports a statement that its lost connection keeps; the ending that
// follows stays quiet. (The client library defers a drop and sends it without waiting, so the
// first statement's may still seem to go; the second finds the connection broken.)
TEST(Remote, AStatementOfALostConnectionCannotBeReleasedAndSaysSo) {
  testsupport::PrivateServer server;
  if (!server.Running()) GTEST_SKIP() << server.Failure();
  const std::string path = testsupport::CreateDatabase(server.File("lost.fdb"), kNumbers);
  Connection c(server.Server().Name(path), server.Server().password);
  ASSERT_DB_OK(c.Select("select id from t order by id"));
  // This gives the connection a second statement beside the open query, so there are two handles
  // to release after the server is gone.
  auto statement = c.Statement();
  statement->SetSQL("insert into t values (:ID, :NAME)");
  statement->Params(0).SetAsInteger(5000);
  statement->Params(1).SetAsString("x");
  ASSERT_DB_OK(statement->ExecSQL());
  server.Stop();

  // The result is dropped on purpose, since this release may raise or not. It has to come before
  // the query's release, which is then the one certain to meet the broken connection.
  static_cast<void>(ibxtest::RaisedBy([&] { statement->ReleaseHandles(); }));
  const ibxtest::Raised raised = ibxtest::RaisedBy([&] { c.query.ReleaseHandles(); });
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  EXPECT_NE(raised.message.find("connection"), std::string::npos) << raised.message;
  // The query counts as closed although releasing it raised, so the Close that follows has nothing
  // left to report.
  EXPECT_FALSE(c.query.Active());
  EXPECT_DB_OK(c.database.Close());
  EXPECT_FALSE(c.transaction.InTransaction());
}

}  // namespace
