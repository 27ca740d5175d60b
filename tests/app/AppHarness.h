#pragma once
// The window under test with real databases: a site (companies database, company databases and a
// settings file) built with isql-fb, and a recorder that answers the modal boxes.

#include <QString>
#include <QStringList>
#include <QTimer>
#include <memory>
#include <string>
#include <vector>

#include "FirebirdFixture.h"
#include "Unit1.h"

namespace apptest {

struct CompanyRow {
  std::string codigo;     // an SQL literal: "'ALFA'", "null", "7"
  std::string conexion;   // an SQL literal
  std::string remota;     // an SQL literal
  std::string basedatos;  // an SQL literal
};

using testsupport::CatalogCount;
using testsupport::Literal;

// The insert of one account row into catalogo; values are SQL literals in column order.
std::string AccountInsert(const std::vector<std::string>& values);
// `count` generated accounts "A000001".. with every column filled.
std::string GeneratedAccounts(int count, const std::string& descriptionPrefix = "Cuenta");

class Site {
 public:
  Site();
  testsupport::TempDir dir;

  // A company database with the usual catalogo and the given SQL run in it; gives its path.
  std::string Company(const std::string& name, const std::string& sql = "",
                      const std::string& charset = "NONE");
  // The companies database with `empresas` (default schema unless given) and these rows.
  void Companies(const std::vector<CompanyRow>& rows, const std::string& schema = "");
  // A local company row pointing at `path`.
  static CompanyRow Local(const std::string& code, const std::string& path);
  // Writes the settings file, readable by its owner only (so a password in it is taken), and
  // points XDG_CONFIG_HOME at it; extra lines are appended.
  void Settings(const std::string& extra = "");
  std::string CompaniesPath() const { return dir.File("empresas.fdb"); }
  std::string companiesDatabase;  // the setting written; the companies path unless changed
};

// Builds the window as start-up does (settings read, components created) and shows it.
std::unique_ptr<TForm1> OpenWindow();

// Answers every modal box that opens while it lives and remembers what each one showed. One at a
// time: two alive at once would share the boxes between them.
class Boxes {
 public:
  enum class Answer { Enter, Escape, Close, TabEnter };
  struct Seen {
    QString title;
    QString text;
    bool icon = false;  // a picture beside the text
    QStringList buttons;
  };
  explicit Boxes(std::vector<Answer> answers = {});
  ~Boxes();
  const std::vector<Seen>& seen() const { return seen_; }
  // The texts of the boxes seen, in order.
  QStringList texts() const;

 private:
  void Poll();
  std::vector<Answer> answers_;
  std::vector<Seen> seen_;
  QTimer timer_;
};

// The rows of the destination's catalogo as isql sees them, each value in brackets so blanks and
// nulls show: "[110101]", "[<null>]".
std::vector<std::vector<std::string>> CatalogRows(const std::string& database);

}  // namespace apptest
