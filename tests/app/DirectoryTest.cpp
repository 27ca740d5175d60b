// The company directory: both pickers filled from empresas, the company search and the company
// database name.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QtTest/QTest>

#include "AppHarness.h"
#include "core/LegacyText.h"
#include "forms/ComboBox.h"
#include "ibx/IBDatabase.h"
#include "ibx/IBQuery.h"

using apptest::Boxes;
using apptest::CompanyRow;
using apptest::Literal;
using apptest::Site;

namespace {

// Stores small company directories in databases, opens the main window on them and checks what the
// two pickers list and which company's chart a search reaches. The order matters: the companies
// path and the settings must be in place before the window opens, because opening it fills the
// pickers. The CompanySearch tests then press the search button; their charts carry the company's
// name as a description, so LookUp can answer with a name or with the text of a refusal. A Boxes
// object has to exist before the action whose message boxes it records.
QStringList Entries(const TComboBox* picker) {
  QStringList out;
  for (int i = 0; i < picker->count(); ++i) out << picker->itemText(i);
  return out;
}

// One directory and the list it must produce; the same entries are expected in both pickers.
struct ListingCase {
  const char* name;
  const char* schema;              // empty: the usual empresas
  // Kept as SQL text, quotes included, so that a case can also store null, or bare numbers in an
  // integer column.
  std::vector<const char*> codes;  // SQL literals
  QStringList entries;
};

TEST(CompanyPickers, ListEveryCodeInTheCompaniesQueryOrder) {
  // The expected lists fix the order: a null code comes first as an empty entry, upper case
  // precedes lower case, and duplicates stay separate entries. Integers sort by value, so 7 comes
  // before 12, which sorting their digits as text would reverse.
  const ListingCase table[] = {
      {"no companies", "", {}, {}},
      {"duplicates and a null, unsorted input",
       "",
       {"'B'", "'A'", "null", "'A'"},
       {"", "A", "A", "B"}},
      {"letter case kept", "", {"'alfa'", "'ALFA'"}, {"ALFA", "alfa"}},
      {"fixed-length codes keep their padding",
       "create table empresas (codigo char(6), conexion char(1), remota varchar(60), "
       "basedatos varchar(250));",
       {"'ALFA'"},
       {"ALFA  "}},
      {"integer codes as their digits",
       "create table empresas (codigo integer, conexion char(1), remota varchar(60), "
       "basedatos varchar(250));",
       {"12", "7", "-3"},
       {"-3", "7", "12"}},
      {"a Windows-1252 code read as such", "", {"'A\xf1o'"}, {QString::fromUtf8("A\xc3\xb1o")}},
      {"a column of a type that cannot be read, not used",
       "create table empresas (codigo varchar(10), logo integer[4], conexion char(1), "
       "remota varchar(60), basedatos varchar(250));",
       {"'B'", "'A'"},
       {"A", "B"}},
  };
  for (const ListingCase& c : table) {
    SCOPED_TRACE(c.name);
    // A new site for each case, since the cases create empresas with different column types.
    Site site;
    std::vector<CompanyRow> rows;
    // Only the code varies. The database x.fdb need not exist, because listing the companies does
    // not open it.
    for (const char* code : c.codes) rows.push_back({code, "'L'", "null", "'x.fdb'"});
    site.Companies(rows, c.schema);
    site.Settings();
    // Created before the window so that a box raised while the pickers fill is recorded and fails
    // the case.
    Boxes boxes;
    auto form = apptest::OpenWindow();
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_EQ(Entries(form->ComboBox1), c.entries);
    EXPECT_EQ(Entries(form->ComboBox2), c.entries);
    // Filling the pickers must not select an entry, even when there is only one.
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
    EXPECT_EQ(form->ComboBox2->currentIndex(), -1);
  }
}

// The stored code holds the single byte F1. The list shows it as a Unicode letter, but Text() must
// give back that same byte, not its two-byte UTF-8 form.
TEST(CompanyPickers, KeepTheDirectorysBytesBesideTheShownText) {
  Site site;
  site.Companies({{"'A\xf1o'", "'L'", "null", "'x.fdb'"}});
  site.Settings();
  auto form = apptest::OpenWindow();
  form->ComboBox1->setCurrentIndex(0);
  EXPECT_EQ(form->ComboBox1->Text(), "A\xf1o");
}

// Each company's chart has one account whose description names the company, so the grid shows
// which company a look-up reached.
class CompanySearch : public ::testing::Test {
 protected:
  // Creates a database holding the single account '1', with `name` in the tenth value,
  // DESCRIPCION, and returns the path to store as the company's basedatos.
  std::string Chart(const std::string& name) {
    return site.Company(
        name, apptest::AccountInsert({"'1'", "''",  "0",           "1",   "'D'", "'S'", "0",
                                      "0",   "'A'", Literal(name), "''",  "''",  "'N'", "'AC'",
                                      "'1'", "'N'", "''",          "'N'", "0",   "0"}));
  }
  // Chooses the entry at `index` (-1: nothing) in the origin picker, presses "&Buscar" and gives
  // the company whose chart the grid shows, or the box shown.
  std::string LookUp(TForm1& form, int index) {
    form.ComboBox1->setCurrentIndex(index);
    Boxes boxes;
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    // Checked before the grid's query is read: after a refusal the query may hold an earlier
    // company's chart or no open chart at all.
    if (!boxes.seen().empty()) return "box: " + boxes.texts().join(" | ").toStdString();
    // The chart has one row, so the query's current record is the one that names the company.
    return form.IBQuery1->FieldByName("DESCRIPCION").AsString();
  }
  Site site;
};

TEST_F(CompanySearch, FindsTheFirstRowWhoseCodeMatches) {
  const std::string alfa = Chart("alfa"), alfa2 = Chart("alfa2"), alfa3 = Chart("alfa3"),
                    lower = Chart("lower"), tab = Chart("tab"), blank = Chart("blank");
  // The null code points at alfa's database, so a search that wrongly matched it would answer
  // "alfa" where "blank" is expected.
  site.Companies({
      Site::Local("ALFA", alfa),
      Site::Local("ALFA  ", alfa2),
      Site::Local("ALFA", alfa3),
      Site::Local("alfa", lower),
      {"'BETA' || ascii_char(9)", "'L'", "null", Literal(tab)},
      {"'   '", "'L'", "null", Literal(blank)},
      {"null", "'L'", "null", Literal(alfa)},
  });
  site.Settings();
  // The three ALFA codes are equal to the database's sort; which comes first is its affair.
  const auto order = testsupport::QueryRows(site.CompaniesPath(),
                                            "select basedatos from empresas order by codigo");
  // Guards the fixed index below: with seven rows, order[0] is the null code, order[1] the blank
  // one and order[2] the first of the three ALFA codes.
  ASSERT_EQ(order.size(), 7u);
  // A chart's file is named after its company, so a path ending in alfa2.fdb gives "alfa2", the
  // same text its description holds.
  const std::string firstAlfa = std::filesystem::path(order[2][0]).stem().string();
  auto form = apptest::OpenWindow();
  // Listed in code order: null, "   ", the three ALFA, "BETA\t", "alfa".
  const struct {
    int index;
    std::string reached;
  } table[] = {
      {2, firstAlfa},                // equal codes all find the first of them,
      {3, firstAlfa},                // trailing blanks being no part of a code
      {4, firstAlfa}, {6, "lower"},  // letter case is
      {5, "tab"},                    // a trailing control character is dropped on both sides
      {1, "blank"},                  // a blank code is found by its blank entry,
      {0, "blank"},                  // by the empty entry of a null code,
      {-1, "blank"},                 // and by choosing nothing
  };
  // One window serves all the look-ups, so each must also replace the chart left by the one before
  // it.
  for (const auto& c : table) {
    EXPECT_EQ(LookUp(*form, c.index), c.reached) << "entry " << c.index;
  }
}

// With no entry chosen the search text is empty, and it matches the stored empty string rather
// than being refused.
TEST_F(CompanySearch, NothingChosenFindsACompanyWithAnEmptyCode) {
  site.Companies({Site::Local("", Chart("empty")), Site::Local("B", Chart("b"))});
  site.Settings();
  auto form = apptest::OpenWindow();
  EXPECT_EQ(LookUp(*form, -1), "empty");
}

// The null company has a usable chart, so the refusal can only come from its code not matching and
// not from a failed connection. Entry 0 is that null code, listed ahead of "B".
TEST_F(CompanySearch, ANullCodeIsNeverFound) {
  site.Companies({{"null", "'L'", "null", Literal(Chart("null"))}, Site::Local("B", Chart("b"))});
  site.Settings();
  auto form = apptest::OpenWindow();
  EXPECT_EQ(LookUp(*form, 0), "box: Favor verificar la empresa ORIGEN");
  EXPECT_EQ(LookUp(*form, -1), "box: Favor verificar la empresa ORIGEN");
}

// One code is the beginning of the other, so matching by prefix instead of by the whole code could
// confuse 7 with 70.
TEST_F(CompanySearch, AnIntegerCodeIsFoundByItsDigits) {
  site.Companies({{"7", "'L'", "null", Literal(Chart("seven"))},
                  {"70", "'L'", "null", Literal(Chart("seventy"))}},
                 "create table empresas (codigo integer, conexion char(1), remota varchar(60), "
                 "basedatos varchar(250));");
  site.Settings();
  auto form = apptest::OpenWindow();
  EXPECT_EQ(LookUp(*form, 0), "seven");
  EXPECT_EQ(LookUp(*form, 1), "seventy");
}

// conexion decides between the local path and server:path, compared exactly with "R".
TEST_F(CompanySearch, ReachesTheDatabaseByTheCompanyDatabaseName) {
  const std::string local = Chart("local");
  const struct {
    const char* conexion;
    const char* remota;
    // nullptr stands for the path of the local chart, filled in below; the text "null" is instead
    // stored as an SQL null.
    const char* basedatos;
    const char* reached;
  } table[] = {
      {"'r'", "'127.0.0.1/1'", nullptr, "local"},
      {"'R '", "'127.0.0.1/1'", nullptr, "local"},
      {"' R'", "'127.0.0.1/1'", nullptr, "local"},
      {"null", "'127.0.0.1/1'", nullptr, "local"},
      {"'R'", "'127.0.0.1/1'", nullptr, "box: Favor verificar la empresa ORIGEN"},
      {"'L'", "null", "null", "box: Favor verificar la empresa ORIGEN"},
      {"'L'", "null", "'/nonexistent/folder/x.fdb'", "box: Favor verificar la empresa ORIGEN"},
  };
  for (const auto& c : table) {
    Site rowSite;
    // conexion is widened to varchar(3) so that 'R ' and ' R' can be stored with their blanks.
    rowSite.Companies({{"'X'", c.conexion, c.remota, c.basedatos ? c.basedatos : Literal(local)}},
                      "create table empresas (codigo varchar(10), conexion varchar(3), "
                      "remota varchar(60), basedatos varchar(250));");
    rowSite.Settings();
    auto form = apptest::OpenWindow();
    EXPECT_EQ(LookUp(*form, 0), c.reached) << c.conexion << " " << c.remota;
  }
}

TEST_F(CompanySearch, ARemoteCompanyIsReachedOnItsServer) {
  REQUIRE_LOOPBACK_SERVER(server);
  const std::string path = Chart("remote");
  site.Companies({{"'REM'", "'R'", Literal(server.host), Literal(path)}});
  // The server asks for a password, which the window takes from its settings, so it has to be
  // written before the window opens.
  site.Settings("password = " + server.password + "\n");
  auto form = apptest::OpenWindow();
  EXPECT_EQ(LookUp(*form, 0), "remote");
  // A remote name is the host, a colon and the path as stored in basedatos.
  EXPECT_EQ(form->IBDatabase1->DatabaseName(), server.host + ":" + path);
}

TEST(CompanyDirectory, AnUnreachableCompaniesDatabaseLeavesThePickersEmptyAndSearchesFailing) {
  Site site;
  // The folder does not exist, so opening the database fails. The path is replaced before
  // Settings() so that the window is given this one.
  site.companiesDatabase = site.dir.File("missing/empresas.fdb");
  site.Settings();
  // Declared outside the block so that the window outlives the first recorder; the boxes of each
  // later click are then counted separately.
  std::unique_ptr<TForm1> form;
  {
    Boxes boxes;
    form = apptest::OpenWindow();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Velmarotindeca");
    const QString text = boxes.seen()[0].text;
    EXPECT_TRUE(text.contains("missing/empresas.fdb")) << text.toStdString();
    // The failure text is shown with a full stop added at its end.
    EXPECT_TRUE(text.endsWith(".")) << text.toStdString();
  }
  EXPECT_EQ(form->ComboBox1->count(), 0);
  // The failure is reported but does not stop the window from opening.
  EXPECT_TRUE(form->isVisible());

  // The search button reports the companies query that could not be opened, while the copy button
  // gives its own refusal because no chart has been looked up.
  for (QPushButton* button : {form->Button1, form->Button2}) {
    Boxes press;
    if (button == form->Button2) {
      QTest::mouseClick(button, Qt::LeftButton);
      EXPECT_EQ(press.texts(), QStringList{"Debe buscar los datos antes de COPIAR"});
      continue;
    }
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(press.texts(),
              QStringList{"IBQuery3: Cannot perform this operation on a closed dataset."});
  }
}

// A NUL in a settings value would end it there: the companies database before it would open, or a
// login be cut. The value is refused with a box saying so, and no company is listed.
TEST(CompanyDirectory, ASettingsValueHoldingANulIsRefusedAndNothingOpened) {
  const std::string nul(1, '\0');
  const std::string refusal =
      " contiene un byte nulo; la biblioteca cliente lo cortar\xED"
      "a all\xED.";
  struct Case {
    std::string companiesTail, extra, text;
  };
  const Case cases[] = {
      {nul + "junk", "", "El nombre de la base de datos" + refusal},
      {"", "password = secreto" + nul + "junk\n", "El valor de password" + refusal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Site site;
    site.Companies({Site::Local("ALFA", site.dir.File("alfa.fdb"))});
    site.companiesDatabase = site.CompaniesPath() + c.companiesTail;
    site.Settings(c.extra);
    Boxes boxes;
    auto form = apptest::OpenWindow();
    EXPECT_EQ(boxes.texts(), QStringList{QString::fromLatin1(c.text)});
    EXPECT_EQ(form->ComboBox1->count(), 0);
  }
}

}  // namespace
