// "&Buscar": the origin company's chart of accounts shown in the grid, one message for each
// refusal.

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QtTest/QTest>

#include "AppHarness.h"
#include "IbxTestSupport.h"
#include "forms/ComboBox.h"
#include "forms/DBGrid.h"
#include "ibx/IBDatabase.h"
#include "ibx/IBQuery.h"

using apptest::Boxes;
using apptest::Literal;
using apptest::Site;

namespace {

// The order matters: tests use these positions as column numbers, 0 for CUENTA_NO, 4 for ORIGEN
// and 9 for DESCRIPCION. The literals passed to AccountInsert below follow the same order.
const QStringList kColumns = {"CUENTA_NO",      "CUENTA_CONTROL", "DEPARTAMENTO", "NIVEL",
                              "ORIGEN",         "ACEPTA_POSTEO",  "BALANCE_MES",  "BALANCE_ANO",
                              "ESTATUS",        "DESCRIPCION",    "RENGLON",      "CUENTA_NOMINAL",
                              "ANEXOS",         "TIPOCUENTA",     "POSICION",     "CENTROCOSTOSN",
                              "CTA_FINANCIERO", "AUXILIAR",       "IR17",         "IT1"};

// Reads titles by the model's own column numbers, so a column dragged elsewhere in the header
// doesn't change the result.
QStringList Titles(const TDBGrid* grid) {
  QStringList out;
  const QAbstractItemModel* model = grid->model();
  for (int c = 0; c < model->columnCount(); ++c) {
    out << model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
  }
  return out;
}

// Row and column count from 0 and refer to the model, not to where the cell is on screen.
QString Cell(const TDBGrid* grid, int row, int column) {
  return grid->model()->index(row, column).data().toString();
}

// A test normally calls Open, then Buscar as often as needed, and afterwards inspects the grid,
// query and connection through form. Tests that need a server password or a fresh site for each
// case do the steps of Open themselves.
class LookupTest : public ::testing::Test {
 protected:
  // Opens the window on these companies; the first entry is chosen in the origin picker.
  void Open(const std::vector<apptest::CompanyRow>& companies) {
    // The companies and settings must exist before the window opens, because the pickers are
    // filled while it opens. Index 0 is the first entry in code order, which need not be the first
    // row given here.
    site.Companies(companies);
    site.Settings();
    form = apptest::OpenWindow();
    form->ComboBox1->setCurrentIndex(0);
  }
  QStringList Buscar() {
    // The collector has to exist before the click to catch what the click shows. An empty result
    // means that the look-up ended without a message.
    Boxes boxes;
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QApplication::processEvents();
    return boxes.texts();
  }
  Site site;
  // Declared after site, so it is destroyed first and the window is gone before the site it reads
  // from.
  std::unique_ptr<TForm1> form;
};

// The accounts are inserted as 2101, 1, 110101, which is not the order expected on screen. Sorted
// as text they become 1, 110101, 2101, whereas a numeric sort would put 110101 last. Their NIVEL
// values, 2, 1 and 4, matter to the division case further down.
const std::string kThreeAccounts =
    apptest::AccountInsert({"'2101'", "'2'",     "50",     "2",    "'C'",
                            "'S'",    "31000.5", "290400", "'A'",  "'Cuentas por pagar'",
                            "'P11'",  "''",      "'S'",    "'PA'", "'211'",
                            "'N'",    "'F-05'",  "'S'",    "0",    "1"}) +
    apptest::AccountInsert({"'1'", "''",  "0",         "1",   "'D'", "'N'", "0",
                            "0",   "'A'", "'ACTIVOS'", "'A'", "''",  "'N'", "'AC'",
                            "'1'", "'N'", "''",        "'N'", "0",   "0"}) +
    apptest::AccountInsert({"'110101'", "'1101'", "10",       "4",    "'D'",
                            "'S'",      "12500",  "98340.55", "'A'",  "'Caja general'",
                            "'A11'",    "''",     "'N'",      "'AC'", "'1111'",
                            "'N'",      "'F-01'", "'N'",      "0",    "0"});

TEST_F(LookupTest, ShowsTheChartInAccountOrderWithTheStatementsColumns) {
  Open({Site::Local("ALFA", site.Company("alfa", kThreeAccounts))});
  EXPECT_EQ(Buscar(), QStringList{});
  EXPECT_EQ(Titles(form->DBGrid1), kColumns);
  ASSERT_EQ(form->DBGrid1->model()->rowCount(), 3);
  EXPECT_EQ(Cell(form->DBGrid1, 0, 0), "1");
  EXPECT_EQ(Cell(form->DBGrid1, 1, 0), "110101");
  EXPECT_EQ(Cell(form->DBGrid1, 2, 0), "2101");
  EXPECT_EQ(Cell(form->DBGrid1, 1, 9), "Caja general");
  // RecordCount counts the rows fetched so far, not those in the table, so it can only show that
  // there is something to copy.
  EXPECT_GE(form->IBQuery1->RecordCount(), 1);
  EXPECT_EQ(form->IBQuery1->RecNo(), 0);
  EXPECT_TRUE(form->IBDatabase1->Connected());
  // Widths follow the columns' sizes: a 60-character description is wider than a 1-character flag.
  EXPECT_GT(form->DBGrid1->columnWidth(9), form->DBGrid1->columnWidth(4));
  // The flag holds one character, so its title sets the minimum width: the six letters of ORIGEN
  // plus 4 pixels.
  EXPECT_GE(form->DBGrid1->columnWidth(4),
            form->DBGrid1->horizontalHeader()->fontMetrics().horizontalAdvance("ORIGEN") + 4);
}

// What each way of ending leaves: the one box shown, the grid, and what "&Copiar" would see.
struct Outcome {
  const char* name;
  std::string second;  // SQL run in the second company's database; "missing" makes no file
  QStringList boxes;
  QStringList titles;  // the grid's titles afterwards
  int rows;            // the grid's rows afterwards
  bool connected;      // the origin connection afterwards
  // This can be true even though a box was shown: in the unreadable row case two accounts were
  // already fetched when the third failed.
  bool copyable;       // the origin query's row count is at least 1
};

// In the division case, rows arrive in account order: account 1 computes 1 / (1 - 2), account
// 110101 computes 1 / (4 - 2), and 2101 then fails, leaving two rows in the grid.
TEST_F(LookupTest, EachOutcomeLeavesTheStateTheCopyRelies) {
  // A grid without an open chart still has one column, with an empty title. An empty chart
  // differs: its query opened, so all its titles stay.
  const QStringList blank = {""};
  const Outcome table[] = {
      {"chart loaded", kThreeAccounts, {}, kColumns, 3, true, true},
      {"connecting fails",
       "missing",
       {"Favor verificar la empresa ORIGEN"},
       blank,
       0,
       false,
       false},
      {"no catalogo table",
       "drop table catalogo;",
       {"Error en catalogo de empresa ORIGEN"},
       blank,
       0,
       true,
       false},
      {"a column missing",
       "alter table catalogo drop IT1;",
       {"Error en catalogo de empresa ORIGEN"},
       blank,
       0,
       true,
       false},
      {"chart empty", "", {"Error en catalogo de empresa ORIGEN"}, kColumns, 0, true, false},
      // The third account of the first screen divides by zero (its NIVEL is 2).
      {"a row of the first screen unreadable",
       kThreeAccounts + "alter table catalogo drop IT1;\n"
                        "alter table catalogo add IT1 computed by (1 / (NIVEL - 2));\n",
       {"Error en catalogo de empresa ORIGEN"},
       kColumns,
       2,
       true,
       true},
  };
  for (const Outcome& o : table) {
    SCOPED_TRACE(o.name);
    // Each case needs its own site. In a shared one, the second.fdb made by the first case would
    // still exist when "missing" relies on there being no such file.
    Site s;
    const std::string first = s.Company("first", kThreeAccounts);
    std::string second = s.dir.File("second.fdb");
    if (o.second != "missing") second = s.Company("second", o.second);
    s.Companies({Site::Local("A", first), Site::Local("B", second)});
    s.Settings();
    auto window = apptest::OpenWindow();
    // A successful look-up first, so that what the second one leaves is seen.
    window->ComboBox1->setCurrentIndex(0);
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    window->ComboBox1->setCurrentIndex(1);
    // Created after the first look-up, so only messages from the second are compared.
    Boxes boxes;
    QTest::mouseClick(window->Button1, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(boxes.texts(), o.boxes);
    EXPECT_EQ(Titles(window->DBGrid1), o.titles);
    EXPECT_EQ(window->DBGrid1->model()->rowCount(), o.rows);
    EXPECT_EQ(window->IBDatabase1->Connected(), o.connected);
    // The first look-up fetched rows, so a false here also proves that their count did not survive
    // the failed one.
    EXPECT_EQ(window->IBQuery1->RecordCount() >= 1, o.copyable);
  }
}

// The client library would end the name at the NUL and open the real company before it.
TEST_F(LookupTest, ACompanyNameHoldingANulIsRefusedAndTheFileBeforeItNotOpened) {
  const std::string real = site.Company("real", kThreeAccounts);
  // The row's values are SQL expressions, so the NUL is produced by the database with
  // ascii_char(0).
  Open({{"'ALFA'", "'L'", "null", Literal(real) + " || ascii_char(0) || 'junk'"}});
  EXPECT_EQ(Buscar(), QStringList{"Favor verificar la empresa ORIGEN"});
  // The NUL is added as a one-character std::string because a plain literal would end at it,
  // dropping "junk" as well.
  EXPECT_EQ(form->IBDatabase1->DatabaseName(), real + std::string(1, '\0') + "junk");
  EXPECT_FALSE(form->IBDatabase1->Connected());
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 0);
  // Opening directly gives the underlying message, which the button replaces with its own. The
  // literal is split after \xED because the following "a" is a hex digit and would be read as part
  // of the escape.
  EXPECT_EQ(ibxtest::RaisedBy([&] { form->IBDatabase1->Open(); }).message,
            "El nombre de la base de datos contiene un byte nulo; la biblioteca cliente lo "
            "cortar\xED"
            "a all\xED");
}

// The message is the same as for a failed connection, but here the search fails before the origin
// database is touched, so its name, rows and count remain those of alfa.
TEST_F(LookupTest, ACompanyNotFoundLeavesTheEarlierChartShownAndCopyable) {
  Open({{"null", "'L'", "null", "'x.fdb'"},
        Site::Local("ALFA", site.Company("alfa", kThreeAccounts))});
  // The null code sorts first and is entry 0, which puts ALFA at entry 1.
  form->ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(Buscar(), QStringList{});
  form->ComboBox1->setCurrentIndex(0);
  EXPECT_EQ(Buscar(), QStringList{"Favor verificar la empresa ORIGEN"});
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
  EXPECT_GE(form->IBQuery1->RecordCount(), 1);
  EXPECT_EQ(form->IBDatabase1->DatabaseName(), site.dir.File("alfa.fdb"));
}

TEST_F(LookupTest, PressingBuscarAgainReadsTheChartAsItIsNow) {
  REQUIRE_LOOPBACK_SERVER(server);
  const std::string path = site.Company("alfa", kThreeAccounts);
  site.Companies({{"'ALFA'", "'R'", Literal(server.host), Literal(path)}});
  // Open isn't used here because it writes the settings without a password.
  site.Settings("password = " + server.password + "\n");
  form = apptest::OpenWindow();
  form->ComboBox1->setCurrentIndex(0);
  EXPECT_EQ(Buscar(), QStringList{});
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
  testsupport::Isql(server.Name(path), "delete from catalogo where cuenta_no = '1';\ncommit;\n");
  // The delete was committed by another connection, yet the grid keeps the rows it already
  // fetched. Only the next press runs the query again and drops account 1, so 110101 moves up to
  // row 0.
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 3);
  EXPECT_EQ(Buscar(), QStringList{});
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 2);
  EXPECT_EQ(Cell(form->DBGrid1, 0, 0), "110101");
}

TEST_F(LookupTest, ALargeChartOpensWithoutFetchingEveryRow) {
  Open({Site::Local("BIG", site.Company("big", apptest::GeneratedAccounts(50000)))});
  EXPECT_EQ(Buscar(), QStringList{});
  EXPECT_LT(form->IBQuery1->RecordCount(), 200);
  // The grid's row count follows what has been fetched, not the size of the table.
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), form->IBQuery1->RecordCount());
  QScrollBar* bar = form->DBGrid1->verticalScrollBar();
  // Each jump to the bottom makes the grid fetch more, which also moves the bottom. The limit of
  // 100000 passes, twice the number of rows, makes a stalled fetch fail the checks below instead
  // of looping forever.
  for (int i = 0; i < 100000 && form->DBGrid1->model()->canFetchMore({}); ++i) {
    bar->setValue(bar->maximum());
    QApplication::processEvents();
  }
  EXPECT_EQ(form->IBQuery1->RecordCount(), 50000);
  EXPECT_EQ(form->DBGrid1->model()->rowCount(), 50000);
  // Rows count from 0, so 49999 is the last. The number in the code is zero-padded, which keeps
  // text order equal to numeric order; unpadded, A9999 would sort after A50000.
  EXPECT_EQ(Cell(form->DBGrid1, 49999, 0), "A050000");
}

TEST_F(LookupTest, MovingAColumnChangesOnlyTheDisplay) {
  Open({Site::Local("ALFA", site.Company("alfa", kThreeAccounts))});
  Buscar();
  // Moves DESCRIPCION to the front of the header only. Field 9 of the query is still DESCRIPCION,
  // and the next look-up puts the column back in its place.
  form->DBGrid1->horizontalHeader()->moveSection(9, 0);
  EXPECT_EQ(form->IBQuery1->Fields(9).FieldName(), "DESCRIPCION");
  Buscar();
  EXPECT_EQ(form->DBGrid1->horizontalHeader()->visualIndex(9), 9);
}

}  // namespace
