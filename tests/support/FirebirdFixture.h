#pragma once
// Test databases built and inspected with isql-fb, independent of the code under test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

// A fresh temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const noexcept { return path_; }
  // The path of a file inside the folder.
  std::string File(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

struct IsqlResult {
  int exitCode = 0;
  std::string output;  // standard output and standard error together
};

// Runs a script through isql-fb as SYSDBA against `database` (a path, or host/port:path with the
// loopback server's password), stopping at the first error.
IsqlResult RunIsql(const std::string& database, const std::string& script);

// As RunIsql, but a failure fails the running test with isql's own output. Gives the output.
std::string Isql(const std::string& database, const std::string& script);

// Creates a database file and runs `script` in it (committed). Gives the file's path.
std::string CreateDatabase(const std::string& file, const std::string& script = "", int dialect = 3,
                           const std::string& charset = "NONE");

// Rows of a select, each a list of values in select-list order as isql prints them in list mode:
// leading and trailing blanks of a value are lost and a null reads "<null>". Select
// '[' || col || ']' to see a value's exact bytes.
std::vector<std::vector<std::string>> QueryRows(const std::string& database,
                                                const std::string& select);

// The Firebird server on loopback that the test script starts.
struct LoopbackServer {
  std::string host;  // "127.0.0.1/port"
  std::string password;
  std::string Name(const std::string& path) const { return host + ":" + path; }
};

// From VELMAROTINDECA_TEST_SERVER and VELMAROTINDECA_TEST_PASSWORD; empty when no server runs.
std::optional<LoopbackServer> Server();

// A Firebird server of the test's own on loopback (scripts/test-server in a temporary folder),
// for faults such as a server that goes away; stopped at the latest when destroyed.
class PrivateServer {
 public:
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  // False where no server could be started here; Failure() then says why.
  bool Running() const noexcept { return server_.has_value(); }
  const std::string& Failure() const noexcept { return failure_; }
  const LoopbackServer& Server() const { return *server_; }
  // A file in a folder that both the server and the test process may use.
  std::string File(const std::string& name) const { return dir_.File(name); }
  // Stops the server (bounded wait, then kill); its clients lose their connections.
  void Stop();

 private:
  TempDir dir_;
  std::optional<LoopbackServer> server_;
  std::string failure_;
};

// An SQL string literal of `text` (quotes doubled).
std::string Literal(const std::string& text);

// Rows in catalogo as isql counts them; -1 when it gives no count.
int CatalogCount(const std::string& database);

// The text of a file in tests/fixtures/.
std::string Fixture(const std::string& name);

// A schema for catalogo with the 20 columns in their usual types (fixtures/catalogo.sql).
std::string CatalogoSchema();

}  // namespace testsupport

// Skips the running test with a clear message when no loopback server runs.
#define REQUIRE_LOOPBACK_SERVER(var)                                                      \
  auto var##_opt = ::testsupport::Server();                                               \
  if (!var##_opt) GTEST_SKIP() << "no Firebird server on loopback (scripts/test-server)"; \
  const ::testsupport::LoopbackServer& var = *var##_opt
