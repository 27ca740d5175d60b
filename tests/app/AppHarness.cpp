/*
 * Builds the databases and settings file that a window under test works on, opens the window, and
 * answers its modal boxes from a timer. The companies database and the settings must be in place
 * before OpenWindow, and the Site must outlive the window, whose files lie in its temporary
 * directory. Boxes can act while a button's handler is still blocked in a box, because the box's
 * own event loop delivers the timer's ticks. CatalogRows then reads the outcome straight from the
 * database.
 */
#include "AppHarness.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QtTest/QTest>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Desktop.h"
#include "forms/Application.h"

namespace apptest {

// The values are pasted in as they are, so quoting is the caller's work. The insert names no
// columns, so there must be one value for each column of catalogo.
std::string AccountInsert(const std::vector<std::string>& values) {
  std::string sql = "insert into catalogo values (";
  for (std::size_t i = 0; i < values.size(); ++i) sql += (i ? ", " : "") + values[i];
  return sql + ");\n";
}

// A loop in the server makes the rows, with ^ as isql's terminator while the block holds
// semicolons. Numbers are padded to six digits so that text order equals numeric order; i = 2
// gives 'A000002', control 'C2', level 3, origin 'D' and balances 2.5 and 21.
std::string GeneratedAccounts(int count, const std::string& descriptionPrefix) {
  std::ostringstream sql;
  sql << "set term ^;\nexecute block as declare i integer = 1; begin\n"
      << "while (i <= " << count << ") do begin\n"
      << "insert into catalogo values ('A' || lpad(:i, 6, '0'), 'C' || mod(:i, 97), mod(:i, 13),\n"
      << " 1 + mod(:i, 4), iif(mod(:i, 2) = 0, 'D', 'C'), 'S', :i * 1.25, :i * 10.5, 'A',\n"
      << " '" << descriptionPrefix << " ' || :i, 'R' || mod(:i, 9), 'N' || :i, 'N', 'GA',\n"
      << " mod(:i, 999), 'S', 'F' || mod(:i, 7), 'N', mod(:i, 2), mod(:i, 3));\n"
      << "i = i + 1; end end^\nset term ;^\n";
  return sql.str();
}

Site::Site() : companiesDatabase(dir.File("empresas.fdb")) {}

std::string Site::Company(const std::string& name, const std::string& sql,
                          const std::string& charset) {
  return testsupport::CreateDatabase(dir.File(name + ".fdb"), testsupport::CatalogoSchema() + sql,
                                     3, charset);
}

CompanyRow Site::Local(const std::string& code, const std::string& path) {
  return {Literal(code), "'L'", "null", Literal(path)};
}

void Site::Companies(const std::vector<CompanyRow>& rows, const std::string& schema) {
  std::string sql = schema.empty() ? testsupport::Fixture("empresas.sql") : schema;
  for (const CompanyRow& row : rows) {
    sql += "insert into empresas (codigo, conexion, remota, basedatos) values (" + row.codigo +
           ", " + row.conexion + ", " + row.remota + ", " + row.basedatos + ");\n";
  }
  testsupport::CreateDatabase(CompaniesPath(), sql);
}

void Site::Settings(const std::string& extra) {
  const std::string folder = dir.File("config/velmarotindeca");
  std::filesystem::create_directories(folder);
  std::ofstream ini(folder + "/velmarotindeca.ini");
  ini << "companies_database = " << companiesDatabase << "\nuser_name = SYSDBA\n" << extra;
  ini.close();
  std::filesystem::permissions(
      folder + "/velmarotindeca.ini",
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // The variable holds for the whole process, so the Site whose Settings ran last decides what the
  // next window reads. ISC_PASSWORD is removed so that the runner's environment cannot supply a
  // password.
  setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
  unsetenv("ISC_PASSWORD");
}

std::unique_ptr<TForm1> OpenWindow() {
  Application->Initialize();
  Application->SetTitle("Velmarotindeca");
  auto form = std::make_unique<TForm1>();
  form->ShowFirst(Qt::WindowNoState);
  QApplication::processEvents();
  return form;
}

Boxes::Boxes(std::vector<Answer> answers) : answers_(std::move(answers)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(5);
}

Boxes::~Boxes() {
  timer_.stop();
}

QStringList Boxes::texts() const {
  QStringList out;
  for (const Seen& s : seen_) out << s.text;
  return out;
}

void Boxes::Poll() {
  QWidget* box = testsupport::OpenBox();
  // A new box may take the address of the last one, so the mark is on the box itself.
  if (!box || !box->isVisible() || box->property("apptestAnswered").toBool()) return;
  // Marked before it is answered, so a later tick that still finds this box open neither records
  // nor answers it again.
  box->setProperty("apptestAnswered", true);
  Seen seen;
  seen.title = box->windowTitle();
  QStringList texts;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
    if (!label->pixmap().isNull()) seen.icon = true;
  }
  seen.text = texts.join(" ");
  for (QPushButton* button : box->findChildren<QPushButton*>()) seen.buttons << button->text();
  const std::size_t index = seen_.size();
  seen_.push_back(seen);
  // Answers go by order of opening, and Enter serves once they run out: with {Escape}, the first
  // box gets Escape and the second Return.
  const Answer answer = index < answers_.size() ? answers_[index] : Answer::Enter;
  switch (answer) {
    case Answer::Enter:
      QTest::keyClick(box, Qt::Key_Return);
      break;
    case Answer::Escape:
      QTest::keyClick(box, Qt::Key_Escape);
      break;
    case Answer::Close:
      box->close();
      break;
    case Answer::TabEnter:
      testsupport::PressKey(box, Qt::Key_Tab);
      testsupport::PressKey(box, Qt::Key_Return);
      break;
  }
}

// A value's place in `columns` is the index the tests use: RENGLON is 10, IT1 is 19. The coalesce
// is needed because || with a null gives null, brackets included.
std::vector<std::vector<std::string>> CatalogRows(const std::string& database) {
  std::string select = "select ";
  const char* columns[] = {"CUENTA_NO",      "CUENTA_CONTROL", "DEPARTAMENTO", "NIVEL",
                           "ORIGEN",         "ACEPTA_POSTEO",  "BALANCE_MES",  "BALANCE_ANO",
                           "ESTATUS",        "DESCRIPCION",    "RENGLON",      "CUENTA_NOMINAL",
                           "ANEXOS",         "TIPOCUENTA",     "POSICION",     "CENTROCOSTOSN",
                           "CTA_FINANCIERO", "AUXILIAR",       "IR17",         "IT1"};
  for (std::size_t i = 0; i < std::size(columns); ++i) {
    select += std::string(i ? ", " : "") + "'[' || coalesce(cast(" + columns[i] +
              " as varchar(100)), '<null>') || ']'";
  }
  return testsupport::QueryRows(database, select + " from catalogo order by cuenta_no");
}

}  // namespace apptest
