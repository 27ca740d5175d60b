/*
 * Composes SQL scripts and hands them to isql-fb to build the benchmark's databases, then prepares
 * the settings the program will read. GeneratedAccounts only returns script text; CreateCompany
 * appends such text to the catalogo schema and CreateCompanies appends rows to the empresas
 * fixture, and both end in CreateDatabase. A failed isql run or row count becomes a runtime_error.
 * WriteSettings also changes the process environment, so it has to run before the program looks
 * for its settings.
 */
#include "Site.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace bench {
namespace {

using testsupport::Literal;

void RunOrThrow(const std::string& database, const std::string& script) {
  const testsupport::IsqlResult result = testsupport::RunIsql(database, script);
  if (result.exitCode != 0) {
    throw std::runtime_error("isql-fb on '" + database + "' failed:\n" + result.output);
  }
}

void CreateDatabase(const std::string& file, const std::string& sql) {
  std::error_code ignored;
  // A file left by an earlier run would make create database fail. The error_code overload keeps
  // this removal from throwing, and a missing file is no error.
  std::filesystem::remove(file, ignored);
  // The empty database name lets isql start unattached, because the script's own create database
  // supplies the attachment.
  RunOrThrow("", "set sql dialect 3;\ncreate database " + Literal(file) +
                     " user 'SYSDBA' page_size 8192 default character set NONE;\n" + sql +
                     "\ncommit;\n");
  // The loopback server may run as another user.
  std::filesystem::permissions(file, std::filesystem::perms::all, ignored);
}

}  // namespace

std::string GeneratedAccounts(int count, const std::string& prefix) {
  // Descriptions as the legacy sites hold them: Windows-1252 bytes.
  const char* descriptions[] = {
      "Caja general",
      "Bancos - cuenta corriente",
      "Cuentas por cobrar - Compa\xf1\xed"
      "a",
      "Inventario de mercanc\xed"
      "as",
      "Depreciaci\xf3n acumulada de veh\xed"
      "culos",
      "Pr\xe9stamos por pagar a largo plazo",
      "Capital social suscrito y pagado",
      "Ventas de contado",
      "Gastos de administraci\xf3n",
      "Sueldos y salarios del a\xf1o",
      "Impuestos retenidos por pagar",
      "Otros ingresos financieros",
  };
  // Grows into "decode(mod(:i, 12), 0, '...', 1, '...')", so account 14 takes the description at
  // index 2. The 12 here, the loop's bound and the array's length must stay equal.
  std::ostringstream description;
  description << "decode(mod(:i, 12)";
  for (int k = 0; k < 12; ++k) description << ", " << k << ", " << Literal(descriptions[k]);
  description << ")";

  // Every value derives from i, so equal arguments give equal rows. For i = 100 the parent is the
  // prefix plus "5.8.01" and the account adds ".000100"; the control account is null because 100
  // divides by 5. The six-digit tail keeps accounts distinct up to 999999. For i = 1 the month's
  // balance is (7919 - 10000000) / 100 = -99920.81. The terminator becomes ^ so that the
  // semicolons inside the block do not end it.
  std::ostringstream sql;
  sql << "set term ^;\n"
      << "execute block as\n"
      << "  declare i integer = 1;\n"
      << "  declare parent varchar(20);\n"
      << "begin\n"
      << "  while (i <= " << count << ") do begin\n"
      << "    parent = " << Literal(prefix) << " || (1 + mod(:i, 6)) || '.' || (1 + mod(:i / 6, 9))"
      << " || '.' || lpad(mod(:i / 54, 100), 2, '0');\n"
      << "    insert into catalogo values (\n"
      << "      :parent || '.' || lpad(:i, 6, '0'),\n"
      << "      iif(mod(:i, 5) = 0, null, :parent),\n"
      << "      iif(mod(:i, 7) = 0, null, 1 + mod(:i, 40)),\n"
      << "      1 + mod(:i, 5),\n"
      << "      iif(mod(:i, 3) = 0, 'C', 'D'),\n"
      << "      iif(mod(:i, 5) = 0, 'N', 'S'),\n"
      << "      iif(mod(:i, 11) = 0, null,\n"
      << "          cast((mod(:i * 7919, 20000001) - 10000000) / 100.00 as numeric(15, 2))),\n"
      << "      cast((mod(:i * 104729, 900000007) - 450000000) / 100.00 as numeric(15, 2)),\n"
      << "      iif(mod(:i, 29) = 0, 'I', 'A'),\n"
      << "      iif(mod(:i, 97) = 0, null, " << description.str() << " || ' ' || :i),\n"
      << "      'R' || lpad(mod(:i, 120), 3, '0'),\n"
      << "      iif(mod(:i, 13) = 0, null, iif(mod(:i, 4) = 0, '', '7.' || mod(:i, 300))),\n"
      << "      iif(mod(:i, 9) = 0, 'S', 'N'),\n"
      << "      decode(mod(:i, 7), 0, 'AC', 1, 'PA', 2, 'CA', 3, 'IN', 4, 'GA', 5, 'CO', 'A'),\n"
      << "      mod(:i, 1000),\n"
      << "      iif(mod(:i, 6) = 0, 'S', 'N'),\n"
      << "      iif(mod(:i, 8) = 0, null, 'F-' || lpad(mod(:i, 250), 3, '0')),\n"
      << "      iif(mod(:i, 10) = 0, 'S', 'N'),\n"
      << "      iif(mod(:i, 19) = 0, null, mod(:i, 3)),\n"
      << "      iif(mod(:i, 23) = 0, null, mod(:i, 2)));\n"
      << "    i = i + 1;\n"
      << "  end\n"
      << "end^\n"
      << "set term ;^\n";
  return sql.str();
}

void CreateCompany(const std::string& file, const std::string& sql) {
  CreateDatabase(file, testsupport::CatalogoSchema() + sql);
}

void CreateCompanies(const std::string& file, const std::vector<Company>& companies) {
  std::string sql = testsupport::Fixture("empresas.sql");
  for (const Company& company : companies) {
    // The server alone decides the kind of row: empty gives 'L' with a null remota, anything else
    // gives 'R' with the server in remota.
    const bool remote = !company.server.empty();
    sql += "insert into empresas (codigo, nombre, conexion, remota, basedatos) values (" +
           Literal(company.code) + ", " + Literal("Empresa " + company.code) + ", " +
           (remote ? "'R'" : "'L'") + ", " + (remote ? Literal(company.server) : "null") + ", " +
           Literal(company.path) + ");\n";
  }
  CreateDatabase(file, sql);
}

int CatalogCount(const std::string& database) {
  // The helper signals failure with a negative number; throwing here keeps that from being
  // compared as a row count.
  const int rows = testsupport::CatalogCount(database);
  if (rows < 0) throw std::runtime_error("cannot count " + database);
  return rows;
}

void WriteSettings(const std::string& folder, const std::string& companiesDatabase,
                   const std::optional<std::string>& password) {
  const std::string dir = folder + "/velmarotindeca";
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/velmarotindeca.ini";
  {
    // The inner block closes the stream, so the text is on file before the permissions change.
    // Truncating drops the lines of an earlier run, including a password that is no longer wanted.
    std::ofstream ini(file, std::ios::trunc);
    ini << "companies_database = " << companiesDatabase << "\nuser_name = SYSDBA\n";
    if (password) ini << "password = " << *password << "\n";
  }
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
  // The Firebird client falls back on this variable when no password is passed, so a leftover
  // value could stand in for the one under test.
  unsetenv("ISC_PASSWORD");
}

void FreshCopy(const std::string& source, const std::string& target) {
  // This is a plain file copy, which no server coordinates, so neither database should be attached
  // while it runs.
  std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::permissions(target, std::filesystem::perms::all);
}

}  // namespace bench
