/*
 * Runs SQL by starting isql-fb as a child process and reading back its text. CreateDatabase and
 * Isql both go through RunIsql, which writes each script to a short-lived folder of its own;
 * QueryRows and CatalogCount then parse what Isql returns. Server() reads the address and password
 * of an already running server from the environment, and RunIsql uses that password for remote
 * databases. PrivateServer instead starts a server through a shell script and keeps its address to
 * itself.
 */
#include "FirebirdFixture.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testsupport {
namespace {
// Inside single quotes the shell treats only the quote itself as special, so each one closes the
// string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

bool IsRemote(const std::string& database) {
  const auto colon = database.find(':');
  return colon != std::string::npos && colon > 1;
}
}  // namespace

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velmarotindeca-XXXXXX").string();
  // mkdtemp replaces the X's in place, so pattern names the real folder only after this call.
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  // A loopback server run as another user must be able to open the databases made here; sticky,
  // as /tmp is, so that no one else can replace what is in it (a settings file here is trusted).
  std::filesystem::permissions(path_,
                               std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const {
  return (path_ / name).string();
}

IsqlResult RunIsql(const std::string& database, const std::string& script) {
  TempDir dir;
  const std::string scriptFile = dir.File("script.sql");
  {
    // The inner block closes the stream, so the whole script is on disk before isql-fb opens it.
    std::ofstream out(scriptFile, std::ios::binary);
    out << script;
  }
  std::string command = "isql-fb -q -b -m -user SYSDBA";
  if (IsRemote(database)) {
    const auto server = Server();
    if (server) command += " -password " + ShellQuote(server->password);
  }
  // CreateDatabase passes an empty name because its script makes the database and connects to it.
  if (!database.empty()) command += " " + ShellQuote(database);
  command += " -i " + ShellQuote(scriptFile) + " 2>&1";
  IsqlResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("popen failed");
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, n);
  const int status = pclose(pipe);
  // A child ended by a signal has no exit code; -1 keeps it among the nonzero results that callers
  // treat as failure.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Isql(const std::string& database, const std::string& script) {
  const IsqlResult result = RunIsql(database, script);
  if (result.exitCode != 0) {
    // ADD_FAILURE does not stop the test, so the caller still receives the output, error text
    // included.
    ADD_FAILURE() << "isql-fb on " << database << " failed (" << result.exitCode << "):\n"
                  << result.output << "\nscript:\n"
                  << script;
  }
  return result.output;
}

std::string CreateDatabase(const std::string& file, const std::string& script, int dialect,
                           const std::string& charset) {
  std::ostringstream sql;
  // The dialect has to be set before the create statement, since the new database takes it from
  // the session.
  sql << "set sql dialect " << dialect << ";\n"
      << "create database '" << file << "' user 'SYSDBA' page_size 8192 default character set "
      << charset << ";\n"
      << script << "\ncommit;\n";
  const IsqlResult result = RunIsql("", sql.str());
  if (result.exitCode != 0) {
    ADD_FAILURE() << "creating " << file << " failed:\n" << result.output;
  }
  // A failed creation may leave no file to change, so an error here is dropped; the path is
  // returned either way.
  std::error_code ignored;
  std::filesystem::permissions(file, std::filesystem::perms::all, ignored);
  return file;
}

std::vector<std::vector<std::string>> QueryRows(const std::string& database,
                                                const std::string& select) {
  // The select comes without its semicolon. With the count left on, isql's record count line would
  // be parsed as a value.
  const std::string output = Isql(database, "set list on;\nset count off;\n" + select + ";\n");
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) {
      // A blank line ends a row, and several in a row add nothing. The clear() below gives the
      // moved-from vector a known empty state.
      if (!row.empty()) rows.push_back(std::move(row));
      row.clear();
      continue;
    }
    // List mode prints the column name, padding, then the value: "ID      7" gives "7". The name
    // ends at the first blank, so column aliases must not contain one.
    const auto nameEnd = line.find(' ');
    std::string value;
    if (nameEnd != std::string::npos) {
      const auto valueStart = line.find_first_not_of(' ', nameEnd);
      if (valueStart != std::string::npos) value = line.substr(valueStart);
    }
    while (!value.empty() && value.back() == ' ') value.pop_back();
    row.push_back(value);
  }
  // The last row may end with the output instead of a blank line.
  if (!row.empty()) rows.push_back(std::move(row));
  return rows;
}

std::optional<LoopbackServer> Server() {
  const char* host = std::getenv("VELMAROTINDECA_TEST_SERVER");
  const char* password = std::getenv("VELMAROTINDECA_TEST_PASSWORD");
  // An empty host counts as unset, whereas the password only has to be present.
  if (!host || !*host || !password) return std::nullopt;
  return LoopbackServer{host, password};
}

std::string Literal(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

int CatalogCount(const std::string& database) {
  const auto rows = QueryRows(database, "select count(*) from catalogo");
  // Text that is not a number makes stoi throw instead of giving -1.
  return rows.empty() || rows[0].empty() ? -1 : std::stoi(rows[0][0]);
}

std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(VELMAROTINDECA_FIXTURES) + "/" + name, std::ios::binary);
  if (!in) throw std::runtime_error("no fixture " + name);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

namespace {
std::string ServerScript() {
  return std::string(VELMAROTINDECA_SCRIPTS) + "/test-server";
}
}  // namespace

// A failed start does not throw: the reason goes to failure_ and server_ stays empty, so a test
// must check Running() before calling Server().
PrivateServer::PrivateServer() {
  const std::string command =
      ShellQuote(ServerScript()) + " start " + ShellQuote(dir_.File("server")) + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    failure_ = "popen failed";
    return;
  }
  std::string output;
  // Reading ends only when every process holding the pipe's write end has closed it, so a server
  // left in the background must not keep the script's output open.
  char buffer[4096];
  std::size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  const int status = pclose(pipe);
  LoopbackServer server;
  std::istringstream lines(output);
  std::string line;
  const std::string hostKey = "export VELMAROTINDECA_TEST_SERVER=";
  const std::string passwordKey = "export VELMAROTINDECA_TEST_PASSWORD=";
  while (std::getline(lines, line)) {
    // rfind with position 0 matches only at the start of the line; the rest of the line is taken
    // as it stands, without unquoting.
    if (line.rfind(hostKey, 0) == 0) server.host = line.substr(hostKey.size());
    if (line.rfind(passwordKey, 0) == 0) server.password = line.substr(passwordKey.size());
  }
  if (status != 0 || server.host.empty()) {
    failure_ = "scripts/test-server start failed:\n" + output;
    return;
  }
  server_ = server;
}

// The members outlive this body, so the server is stopped while its folder in dir_ still exists.
PrivateServer::~PrivateServer() {
  Stop();
}

void PrivateServer::Stop() {
  if (!server_) return;
  const std::string command =
      ShellQuote(ServerScript()) + " stop " + ShellQuote(dir_.File("server")) + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << "scripts/test-server stop failed";
  // Cleared even if the script failed, so a later call, such as the destructor's, does nothing.
  // References obtained from Server() are invalid from here on.
  server_.reset();
}

std::string CatalogoSchema() {
  return Fixture("catalogo.sql");
}

}  // namespace testsupport
