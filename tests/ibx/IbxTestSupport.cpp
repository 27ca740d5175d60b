/*
 * Wires a database, a transaction and a query together for the tests and runs SQL through them.
 * Constructing a connection only sets it up; opening its query is what connects and starts the
 * transaction. Both ways of running a text close the query first, then set the text, then open or
 * execute, since an open query refuses to be executed.
 */
#include "IbxTestSupport.h"

namespace ibxtest {

void PrintTo(const Raised& raised, std::ostream* out) {
  if (raised.className.empty()) {
    *out << "(nothing raised)";
  } else {
    *out << raised.className << " \"" << raised.message << "\"";
  }
}

Connection::Connection(const std::string& databaseName, const std::string& password,
                       const std::string& suffix)
    : database("IBDatabase" + suffix),
      transaction("IBTransaction" + suffix),
      query("IBQuery" + suffix) {
  std::vector<std::string> login = {"user_name=SYSDBA"};
  // An empty password is left out of the parameters and not sent as an empty value.
  if (!password.empty()) login.push_back("password=" + password);
  database.SetParams(login);
  database.SetLoginPrompt(false);
  database.SetSQLDialect(3);
  database.SetDatabaseName(databaseName);
  database.SetDefaultTransaction(&transaction);
  query.SetDatabase(&database);
  query.SetTransaction(&transaction);
  query.SetBufferChunks(1000);
}

std::unique_ptr<TIBQuery> Connection::Statement(const std::string& name) {
  auto statement = std::make_unique<TIBQuery>(name);
  statement->SetDatabase(&database);
  statement->SetTransaction(&transaction);
  return statement;
}

void Connection::Select(const std::string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.Open();
}

void Exec(TIBQuery& query, const std::string& sql) {
  query.Close();
  query.SetSQL(sql);
  query.ExecSQL();
}

LocalDatabase::LocalDatabase(const std::string& schema, int dialect)
    : path(testsupport::CreateDatabase(dir.File("test.fdb"), schema, dialect)) {}

std::vector<std::string> Column(const std::string& database, const std::string& select) {
  std::vector<std::string> values;
  for (const auto& row : testsupport::QueryRows(database, select)) {
    // A row without columns gives an empty string, so the result keeps one entry for each row.
    values.push_back(row.empty() ? std::string() : row.front());
  }
  return values;
}

}  // namespace ibxtest
