#pragma once
// The benchmark's databases, built and inspected with isql-fb: origin charts of generated
// accounts, a former chart for the destination, and the companies database that names them.

#include <optional>
#include <string>
#include <vector>

#include "FirebirdFixture.h"

namespace bench {

// A company as a row of empresas: local when `server` is empty, else reached as server:path.
struct Company {
  std::string code;
  std::string path;
  std::string server;  // "127.0.0.1/port" or empty
};

// The catalogo inserts of `count` accounts numbered with `prefix`: every column filled with
// plausible values, a few of them null, some descriptions with Windows-1252 letters.
std::string GeneratedAccounts(int count, const std::string& prefix);

// Creates `file` with the usual catalogo and `sql` run in it; throws with isql's output on failure.
void CreateCompany(const std::string& file, const std::string& sql);

// Creates the companies database `file` listing `companies`.
void CreateCompanies(const std::string& file, const std::vector<Company>& companies);

// Rows in catalogo, as isql counts them (a path, or host/port:path through the loopback server).
int CatalogCount(const std::string& database);

// Writes the program's settings file in `folder`/velmarotindeca/ (owner-only, so that a password
// is taken) and points XDG_CONFIG_HOME at `folder`.
void WriteSettings(const std::string& folder, const std::string& companiesDatabase,
                   const std::optional<std::string>& password);

// Replaces `target` with a byte copy of `source`.
void FreshCopy(const std::string& source, const std::string& target);

}  // namespace bench
