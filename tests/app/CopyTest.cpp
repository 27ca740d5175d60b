// "&Copiar": the destination's chart of accounts replaced by the origin's, all or nothing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDate>
#include <QEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QScrollBar>
#include <QTime>
#include <QTimer>
#include <QtTest/QTest>
#include <functional>
#include <optional>
#include <ostream>

#include "AppHarness.h"
#include "Desktop.h"
#include "core/LegacyText.h"
#include "forms/ComboBox.h"
#include "forms/DBGrid.h"
#include "ibx/IBDatabase.h"
#include "ibx/IBQuery.h"

using apptest::AccountInsert;
using apptest::Boxes;
using apptest::CatalogRows;
using apptest::Literal;
using apptest::Site;
using Answer = apptest::Boxes::Answer;

namespace {

const QString kConfirm = "Esta Seguro de Querer Ejecutar Este Proceso?";
const QString kDone = "Proceso ejecutado";
const QString kDestino = "Favor verificar la empresa DESTINO";

// The three arguments fill columns 0, 9 and 3; the rest is fixed. `nivel` goes in as a bare SQL
// number, while the other two are quoted here. No value is null, so a copied row can be compared
// directly with its origin.
std::string Account(const std::string& number, const std::string& description,
                    const std::string& nivel = "2") {
  return AccountInsert({Literal(number), "'1'",    "10",     nivel,  "'D'",
                        "'S'",           "100.25", "1200.5", "'A'",  Literal(description),
                        "'R1'",          "''",     "'N'",    "'AC'", "'11'",
                        "'N'",           "'F-1'",  "'N'",    "1",    "0"});
}

const std::string kFormerChart = Account("X1", "Vieja uno") + Account("X2", "Vieja dos");

// The usual catalogo with one or two column declarations replaced.
std::string SchemaWith(const std::string& from, const std::string& to,
                       const std::string& from2 = "", const std::string& to2 = "") {
  std::string schema = testsupport::CatalogoSchema();
  for (const auto& [old, now] : {std::pair{from, to}, std::pair{from2, to2}}) {
    // Skips the second pair when a test replaces one declaration only.
    if (old.empty()) continue;
    const auto at = schema.find(old);
    // A declaration that no longer matches the schema's text fails the test here; otherwise it
    // would run on with the column unchanged and test something else.
    EXPECT_NE(at, std::string::npos) << old;
    if (at != std::string::npos) schema.replace(at, old.size(), now);
  }
  return schema;
}

// Open creates the databases, the settings and then the window; LookUp loads an origin chart
// through Button1, and CopyTo chooses a destination and presses Button2. Tests call Close before
// they read the files with isql. Entries are positions in the two combo boxes, in the order Open
// lists the companies.
class CopyTest : public ::testing::Test {
 protected:
  // Companies DEST (entry 1) and ORIG (entry 2) after a null code (entry 0).
  void Open(const std::string& originSql, const std::string& destinationPath,
            const std::string& originCharset = "NONE") {
    origin = site.Company("origin", originSql, originCharset);
    destination = destinationPath;
    site.Companies({{"null", "'L'", "null", "'x.fdb'"},
                    Site::Local("DEST", destination),
                    Site::Local("ORIG", origin)});
    site.Settings();
    form = apptest::OpenWindow();
  }
  // A destination database whose catalogo follows `schema` and holds what `sql` inserts.
  std::string Destination(const std::string& sql = kFormerChart, const std::string& schema = "") {
    // The schema runs first because `sql` inserts into the table it creates.
    return testsupport::CreateDatabase(
        site.dir.File("destination.fdb"),
        (schema.empty() ? testsupport::CatalogoSchema() : schema) + sql);
  }
  // The click returns once the button's handler has ended, its boxes having been answered by the
  // timer inside their own loops. What they showed is copied to `seen` because the recorder ends
  // with this call.
  QStringList Press(QPushButton* button, std::vector<Answer> answers = {}) {
    Boxes boxes(std::move(answers));
    QTest::mouseClick(button, Qt::LeftButton);
    QApplication::processEvents();
    seen = boxes.seen();
    return boxes.texts();
  }
  QStringList LookUp(int entry = 2) {
    form->ComboBox1->setCurrentIndex(entry);
    return Press(form->Button1);
  }
  QStringList CopyTo(int entry, std::vector<Answer> answers = {}) {
    form->ComboBox2->setCurrentIndex(entry);
    return Press(form->Button2, std::move(answers));
  }
  // Closes the window (and every attachment), so isql may look at the databases.
  void Close() { form.reset(); }

  // Declared before `form` so that it is destroyed after it: the window lets go of its databases
  // before their directory is removed.
  Site site;
  std::string origin, destination;
  std::unique_ptr<TForm1> form;
  std::vector<Boxes::Seen> seen;
};

// The first origin row is mostly nulls and shows what each kind of column makes of one: a null
// text arrives as an empty text, a null integer as 0 and a null balance as 0.00. The second row
// carries a negative amount, a fraction below one and accented single-byte letters through
// unchanged. The string literals are split after \xed because the following "a" would be read as
// part of the hex escape.
TEST_F(CopyTest, ReplacesTheDestinationsChartValueByValueByTransferKind) {
  const std::string originSql =
      AccountInsert({"'1'",     "null", "null", "null", "'D'",  "'N'", "null",
                     "1234.56", "'A'",  "null", "''",   "null", "'N'", "'A'",
                     "'1'",     "'N'",  "''",   "'N'",  "null", "null"}) +
      AccountInsert({"'110202'",
                     "'1102'",
                     "20",
                     "4",
                     "'D'",
                     "'S'",
                     "-15000.75",
                     "0.05",
                     "'A'",
                     "'Cuentas por cobrar - Compa\xf1\xed"
                     "a'",
                     "'A12'",
                     "''",
                     "'S'",
                     "'AC'",
                     "'1122'",
                     "'N'",
                     "'F-02'",
                     "'S'",
                     "1",
                     "-7"});
  Open(originSql, Destination());
  EXPECT_EQ(LookUp(), QStringList{});
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].title, "Confirm");
  EXPECT_EQ(seen[0].buttons, (QStringList{"&Yes", "&No"}));
  EXPECT_TRUE(seen[0].icon);
  EXPECT_EQ(seen[1].title, "Velmarotindeca");
  // Two rows were copied, so the grid ends on index 1, the last row, with the query at its end.
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 1);
  EXPECT_TRUE(form->IBQuery1->Eof());
  Close();
  const std::vector<std::vector<std::string>> expected = {
      {"[1]", "[]", "[0]", "[0]",  "[D]", "[N]", "[0.00]", "[1234.56]", "[A]", "[]",
       "[]",  "[]", "[N]", "[A ]", "[1]", "[N]", "[]",     "[N]",       "[0]", "[0]"},
      {"[110202]",
       "[1102]",
       "[20]",
       "[4]",
       "[D]",
       "[S]",
       "[-15000.75]",
       "[0.05]",
       "[A]",
       "[Cuentas por cobrar - Compa\xf1\xed"
       "a]",
       "[A12]",
       "[]",
       "[S]",
       "[AC]",
       "[1122]",
       "[N]",
       "[F-02]",
       "[S]",
       "[1]",
       "[-7]"},
  };
  EXPECT_EQ(CatalogRows(destination), expected);
}

// RENGLON is a text in the origin and an integer in the destination. An empty text has no number
// to convert to and goes in as null, while ' 12' is converted to 12 in spite of its leading blank.
TEST_F(CopyTest, AnEmptyTextBecomesANullInANumericColumnAndOtherTextsAreConverted) {
  Open(Account("1", "uno") + Account("2", "dos") +
           "update catalogo set renglon = '' where cuenta_no = '1';\n"
           "update catalogo set renglon = ' 12' where cuenta_no = '2';\n",
       Destination("", SchemaWith("RENGLON varchar(10)", "RENGLON integer")));
  LookUp();
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone}));
  Close();
  const auto rows = CatalogRows(destination);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][10], "[<null>]");
  EXPECT_EQ(rows[1][10], "[12]");
}

TEST_F(CopyTest, FixedLengthTextsOfAUtf8OriginAreTheirDeclaredCharacters) {
  // A UTF8 database gives every CHAR(n) padded to 4n bytes; a single-byte destination takes n.
  Open(Account("1101",
               "Compa\xC3\xB1\xC3\xAD"
               "a"),
       Destination(""), "UTF8");
  EXPECT_EQ(LookUp(), QStringList{});
  // The grid is checked as well as the copy, since padding left on a value would show here: ORIGEN
  // (4) must be "D" alone and TIPOCUENTA (13) "AC", with no blanks behind them. DESCRIPCION (9)
  // must be decoded from UTF-8 into its accented letters.
  const QAbstractItemModel* grid = form->DBGrid1->model();
  EXPECT_EQ(grid->index(0, 4).data().toString(), "D");
  EXPECT_EQ(grid->index(0, 13).data().toString(), "AC");
  EXPECT_EQ(grid->index(0, 9).data().toString(), QString::fromUtf8("Compa\xC3\xB1\xC3\xAD"
                                                                   "a"));
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone}));
  Close();
  const auto rows = CatalogRows(destination);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][4], "[D]");
  EXPECT_EQ(rows[0][5], "[S]");
  EXPECT_EQ(rows[0][13], "[AC]");
  // The description keeps its UTF-8 bytes: each accented letter still takes two.
  EXPECT_EQ(rows[0][9],
            "[Compa\xC3\xB1\xC3\xAD"
            "a]");
}

// A text at a text position whose destination column is a date or a timestamp: the system's short
// forms (as Qt writes them for the locale the program runs in) go in, as the program's own do.
TEST_F(CopyTest, DatesInTheSystemsShortFormsFillDateColumns) {
  const QLocale system = QLocale::system();
  const auto literal = [](const QString& text) {
    // A locale's short form may hold characters outside ASCII, so the text is stored in the
    // single-byte encoding before it is quoted for SQL.
    return Literal(core::Utf8ToWindows1252(text.toStdString()));
  };
  // The values expose a wrong reading: 31 cannot be a month, a two-digit year must become 2025,
  // and 13:05 depends on its afternoon mark where the locale has a 12-hour clock. The short time
  // has no seconds, so 0 is expected for them.
  const QString date = system.toString(QDate(2025, 12, 31), QLocale::ShortFormat);
  const QString time = system.toString(QTime(13, 5), QLocale::ShortFormat);
  // The second row holds year-first texts in the same columns, so one copy has to accept both
  // forms.
  Open(Account("1", "uno") + Account("2", "dos") +
           "update catalogo set cta_financiero = " + literal(date) +
           ", cuenta_nominal = " + literal(date + " " + time) + " where cuenta_no = '1';\n" +
           "update catalogo set cta_financiero = '2024-02-29', cuenta_nominal = "
           "'2024-02-29 10:11:12' where cuenta_no = '2';\n",
       Destination("", SchemaWith("CTA_FINANCIERO varchar(20)", "CTA_FINANCIERO date",
                                  "CUENTA_NOMINAL varchar(20)", "CUENTA_NOMINAL timestamp")));
  LookUp();
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone})) << date.toStdString();
  Close();
  const auto rows = CatalogRows(destination);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][16], "[2025-12-31]");
  EXPECT_EQ(rows[0][11], "[2025-12-31 13:05:00.0000]");
  EXPECT_EQ(rows[1][16], "[2024-02-29]");
  EXPECT_EQ(rows[1][11], "[2024-02-29 10:11:12.0000]");
}

// Alt+F4 or the close box while the copy runs: the window manager's request waits in Qt's queue
// until a box of the handler runs its loop, where Qt drops a close for a window that a box blocks.
// It is asked for as the copy starts (with the confirmation's answer) or while its last box is
// open.
class CloseDuringTheCopy : public CopyTest, public ::testing::WithParamInterface<int> {};

// Uses its own timer instead of Boxes because the close must be asked for at a chosen box. With 1
// the request follows the answer to the confirmation, so it is pending while the copy runs; with 2
// it comes while the final box is open. In both cases the copy must finish with the window still
// visible, and the window must close afterwards.
TEST_P(CloseDuringTheCopy, IsTakenOnceTheHandlerReturns) {
  const int askedAtBox = GetParam();
  Open(apptest::GeneratedAccounts(300), Destination());
  LookUp();
  form->ComboBox2->setCurrentIndex(1);
  QStringList texts;
  bool visibleAtTheLastBox = false;
  const auto askToClose = [&] { testsupport::AskToClose(form.get()); };
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    QWidget* box = testsupport::OpenBox();
    if (!box || !box->isVisible() || box->property("answered").toBool()) return;
    // Two marks are kept because a box can last several ticks: "seen" records its text once, and
    // "answered" sends its key once.
    if (!box->property("seen").toBool()) {
      box->setProperty("seen", true);
      texts << box->findChild<QLabel*>("text")->text();
      if (texts.size() == 2) visibleAtTheLastBox = form->isVisible();
      if (texts.size() == askedAtBox && askedAtBox == 2) {
        askToClose();  // the box answers at the next tick, after its loop took the request
        return;
      }
    }
    box->setProperty("answered", true);
    QTest::keyClick(box, Qt::Key_Return);
    if (texts.size() == askedAtBox && askedAtBox == 1) askToClose();
  });
  answerer.start(5);
  // Blocks until the handler has returned, so the timer and the variables it captures by reference
  // stay alive for as long as boxes can open.
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  answerer.stop();
  EXPECT_EQ(texts, (QStringList{kConfirm, kDone}));
  EXPECT_TRUE(visibleAtTheLastBox) << "the close overtook the copy";
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible()) << "the close was dropped";
  Close();
  // The charts can be compared as they are because the generated accounts hold no nulls, which the
  // copy may turn into 0 or an empty text.
  EXPECT_EQ(CatalogRows(destination), CatalogRows(origin));
}

INSTANTIATE_TEST_SUITE_P(AskedAtBox, CloseDuringTheCopy, ::testing::Values(1, 2));

// A close asked for while a box that is not the copy's waits: one of a look-up's refusals, which
// its handler runs, and the failure box of a fetch the grid runs on its own (Ctrl+End, the scroll
// bar's end), which no handler runs.
struct BoxClose {
  // Becomes the end of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Has to open exactly one box and return once that box has been answered.
  std::function<void(TForm1&)> act;
  // The start of the box's text; the rest of a database error is not compared.
  QString box;
};
// googletest finds this by its name and argument type, and prints the case's name in place of the
// object's bytes.
void PrintTo(const BoxClose& value, std::ostream* os) {
  *os << value.name;
}

class CloseDuringABox : public CopyTest, public ::testing::WithParamInterface<BoxClose> {};

// IT1 is computed as 1 / (n - 250) from the account number: 'A000249' gives 1 / -1, and 'A000250'
// divides by zero. Reading that row is what raises the error.
TEST_P(CloseDuringABox, IsTakenOnceTheBoxIsAnswered) {
  // The 250th account cannot be read: the first screen can, the rest cannot.
  Open(apptest::GeneratedAccounts(400) +
           "alter table catalogo drop IT1;\n"
           "alter table catalogo add IT1 computed by "
           "(1 / (cast(substring(CUENTA_NO from 2) as integer) - 250));\n",
       Destination());
  LookUp();
  // The look-up must have stopped short of the bad row; otherwise the error would already have
  // been met there and not in the action under test.
  ASSERT_LT(form->IBQuery1->RecordCount(), 250);
  QStringList texts;
  bool visibleAtTheAnswer = false;
  QTimer answerer;
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    QWidget* box = testsupport::OpenBox();
    if (!box || box->property("answered").toBool()) return;
    // The first tick on a box records it and asks for the close, then leaves it open; a later tick
    // answers it.
    if (!box->property("seen").toBool()) {
      box->setProperty("seen", true);
      texts << box->findChild<QLabel*>("text")->text();
      testsupport::AskToClose(form.get());
      return;
    }
    // Lets events run for a while with the box still open, so the close request is delivered
    // before the window's visibility is read.
    QTest::qWait(50);
    visibleAtTheAnswer = form->isVisible();
    box->setProperty("answered", true);
    QTest::keyClick(box, Qt::Key_Return);
  });
  answerer.start(5);
  GetParam().act(*form);
  answerer.stop();
  // Checked before texts[0] is used, and fatal, because an action that opened no box would leave
  // the list empty.
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0].startsWith(GetParam().box)) << texts[0].toStdString();
  EXPECT_TRUE(visibleAtTheAnswer) << "the close overtook the box";
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible()) << "the close was dropped";
}

INSTANTIATE_TEST_SUITE_P(Boxes, CloseDuringABox,
                         ::testing::Values(BoxClose{"LookUpRefused",
                                                    [](TForm1& w) {
                                                      // Entry 0 is the company with the null code, which
                                                      // the look-up refuses.
                                                      w.ComboBox1->setCurrentIndex(0);
                                                      QTest::mouseClick(w.Button1, Qt::LeftButton);
                                                    },
                                                    "Favor verificar la empresa ORIGEN"},
                                           BoxClose{"GridCtrlEnd",
                                                    [](TForm1& w) {
                                                      // Going to the last row makes the grid fetch the
                                                      // remaining rows, and so reach the 250th.
                                                      QTest::keyClick(w.DBGrid1, Qt::Key_End,
                                                                      Qt::ControlModifier);
                                                    },
                                                    "arithmetic exception"},
                                           BoxClose{"GridScrollBarEnd",
                                                    [](TForm1& w) {
                                                      // The same fetch, started by the scroll bar and not
                                                      // by a key.
                                                      w.DBGrid1->verticalScrollBar()->triggerAction(
                                                          QAbstractSlider::SliderToMaximum);
                                                    },
                                                    "arithmetic exception"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Far more rows than a first screen needs, so the copy has to go on fetching past what the look-up
// loaded.
TEST_F(CopyTest, AnEmptyDestinationReceivesEveryOriginRow) {
  Open(apptest::GeneratedAccounts(1500), Destination(""));
  LookUp();
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone}));
  Close();
  EXPECT_EQ(CatalogRows(destination), CatalogRows(origin));
}

struct Refusal {
  const char* name;
  // Whether the origin is looked up before the copy is tried.
  bool lookUp;
  // The entry set in the destination picker; -1 leaves none chosen and 0 is the null code.
  int destinationEntry;
  std::vector<Answer> answers;
  QStringList boxes;
};

// The cases share one window and their order matters: "nothing looked up" has to come first, since
// any later case leaves a chart loaded. Esc, Tab then Enter, and closing the box must each count
// as No.
TEST_F(CopyTest, RefusalsLeaveTheDestinationUntouched) {
  const Refusal table[] = {
      {"nothing looked up", false, 1, {}, {"Debe buscar los datos antes de COPIAR"}},
      {"no destination chosen", true, -1, {}, {kDestino}},
      {"a destination code never found", true, 0, {}, {kDestino}},
      {"answered No with Esc", true, 1, {Answer::Escape}, {kConfirm}},
      {"answered No with Tab and Enter", true, 1, {Answer::TabEnter}, {kConfirm}},
      {"the confirmation closed", true, 1, {Answer::Close}, {kConfirm}},
  };
  Open(Account("1", "uno"), Destination());
  for (const Refusal& r : table) {
    SCOPED_TRACE(r.name);
    if (r.lookUp) LookUp();
    EXPECT_EQ(CopyTo(r.destinationEntry, r.answers), r.boxes);
    // A refusal must come before the destination is even connected.
    EXPECT_FALSE(form->IBDatabase2->Connected());
  }
  Close();
  // The two rows of kFormerChart.
  EXPECT_EQ(apptest::CatalogCount(destination), 2);
}

// A look-up that finds no accounts counts as no look-up, so the copy stops before its confirmation
// and an empty chart cannot wipe the destination's.
TEST_F(CopyTest, AnEmptyOriginChartIsNotCopied) {
  Open("", Destination());
  EXPECT_EQ(LookUp(), QStringList{"Error en catalogo de empresa ORIGEN"});
  EXPECT_EQ(CopyTo(1), QStringList{"Debe buscar los datos antes de COPIAR"});
  Close();
  EXPECT_EQ(apptest::CatalogCount(destination), 2);
}

// A window on the companies DEST (entry 0) and ORIG (entry 1), ORIG's chart looked up and DEST
// chosen as the destination.
std::unique_ptr<TForm1> ReadyToCopy(Site& site, const std::string& from, const std::string& to) {
  site.Companies({Site::Local("DEST", to), Site::Local("ORIG", from)});
  site.Settings();
  auto window = apptest::OpenWindow();
  window->ComboBox1->setCurrentIndex(1);
  // The callers start their recorder after this function, so the look-up has to succeed without a
  // box: one opened here would wait with nobody to answer it.
  QTest::mouseClick(window->Button1, Qt::LeftButton);
  window->ComboBox2->setCurrentIndex(0);
  return window;
}

struct DestinationFault {
  const char* name;
  std::optional<std::string> sql;  // the destination database's content; none: no file at all
  // Whether the destination's connection stays open after the refusal: it does once the database
  // could be opened, even if its table could not be used.
  bool connectedAfter;
  int formerRows;  // the rows the destination's catalogo keeps, -1 for no catalogo
};

// The copy gets past its confirmation in each case and then fails before any row is written, so
// the box asks to check the destination. Each fault has its own Site, declared before the window
// so that the files outlast it.
TEST_F(CopyTest, ADestinationThatCannotBeClearedKeepsItsChart) {
  const std::string former = testsupport::CatalogoSchema() + kFormerChart;
  const DestinationFault table[] = {
      {"unreachable", std::nullopt, false, -1},
      {"no catalogo table", "create table otra (a integer);", true, -1},
      {"a column missing", former + "alter table catalogo drop IT1;", true, 2},
      {"the delete refused",
       former + "create exception no_borrar 'No se puede borrar';\nset term ^;\n"
                "create trigger t for catalogo before delete as begin exception no_borrar; end^\n"
                "set term ;^\n",
       true, 2},
  };
  for (const DestinationFault& f : table) {
    SCOPED_TRACE(f.name);
    Site s;
    const std::string from = s.Company("origin", Account("1", "uno"));
    const std::string to = s.dir.File("destination.fdb");
    // Without content no file is made, and connecting to the path fails.
    if (f.sql) testsupport::CreateDatabase(to, *f.sql);
    auto window = ReadyToCopy(s, from, to);
    Boxes boxes;
    QTest::mouseClick(window->Button2, Qt::LeftButton);
    EXPECT_EQ(boxes.texts(), (QStringList{kConfirm, kDestino}));
    EXPECT_EQ(window->IBDatabase2->Connected(), f.connectedAfter);
    // The origin's rows stay loaded after the failure.
    EXPECT_GE(window->IBQuery1->RecordCount(), 1);
    window.reset();
    // With -1 there is no catalogo to count.
    if (f.formerRows >= 0) {
      EXPECT_EQ(apptest::CatalogCount(to), f.formerRows);
    }
  }
}

struct RowFault {
  const char* name;
  std::string destination;  // the destination database's content
  // The two rows before the refused one are there to be written first, so the failure strikes a
  // half-done copy.
  std::string origin;       // five origin rows, of which the third is refused
  std::string text;         // a part of the failure box's text
};

// Former rows must fit the altered column too. The nine letters of "Vieja uno" fit varchar(10),
// while the third origin text has 45. The integer RENGLON gets its own inserts, because Account's
// 'R1' could not be stored in it. In the conversion case each origin row is first set to '7', so
// that 'siete' in the third is the sole bad value.
TEST_F(CopyTest, ARowTheDestinationRefusesLeavesItExactlyAsItWas) {
  const auto origin = [](const std::string& third, const std::string& after = "") {
    return Account("1", "uno") + Account("2", "dos") + third + Account("4", "cuatro") +
           Account("5", "cinco") + after;
  };
  const RowFault table[] = {
      {"a text longer than its column",
       SchemaWith("DESCRIPCION varchar(60)", "DESCRIPCION varchar(10)") + kFormerChart,
       origin(Account("3", "Una descripcion de cuarenta y cinco letras xx")),
       "Trying to store a string of length 45 into a field that can only contain 10."},
      {"a check constraint",
       SchemaWith("NIVEL smallint", "NIVEL smallint check (NIVEL < 9)") + kFormerChart,
       origin(Account("3", "tres", "9")), "CHECK"},
      {"a text the column cannot convert",
       SchemaWith("RENGLON varchar(10)", "RENGLON integer") +
           "insert into catalogo (cuenta_no, renglon) values ('X1', 1);\n"
           "insert into catalogo (cuenta_no, renglon) values ('X2', 2);\n",
       origin(Account("3", "tres"),
              "update catalogo set renglon = '7';\n"
              "update catalogo set renglon = 'siete' where cuenta_no = '3';\n"),
       "conversion"},
  };
  for (const RowFault& f : table) {
    SCOPED_TRACE(f.name);
    Site s;
    const std::string from = s.Company("origin", f.origin);
    const std::string to =
        testsupport::CreateDatabase(s.dir.File("destination.fdb"), f.destination);
    const auto before = CatalogRows(to);
    auto window = ReadyToCopy(s, from, to);
    Boxes boxes;
    QTest::mouseClick(window->Button2, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[1].title, "Velmarotindeca");
    EXPECT_TRUE(boxes.seen()[1].icon);
    EXPECT_TRUE(boxes.seen()[1].text.contains(QString::fromStdString(f.text)))
        << boxes.seen()[1].text.toStdString();
    // Cursor and grid stay at index 2, the third row, so the user sees which account was refused.
    EXPECT_EQ(window->IBQuery1->RecNo(), 2);
    EXPECT_EQ(window->DBGrid1->currentIndex().row(), 2);
    EXPECT_TRUE(window->IBDatabase2->Connected());
    window.reset();
    // Compares contents and not a count: the former rows must be back, and the two already written
    // must be gone.
    EXPECT_EQ(CatalogRows(to), before);
  }
}

// Origin and destination are the same table, so the copy deletes the very rows it is reading. The
// look-up has fetched fewer than 3000 of them, and the rest must still come from the chart as it
// was before the delete.
TEST_F(CopyTest, CopyingACompanyOntoItselfWritesBackTheRowsOfTheLookUp) {
  Open(apptest::GeneratedAccounts(3000), Destination());
  const auto before = CatalogRows(origin);
  LookUp();
  ASSERT_LT(form->IBQuery1->RecordCount(), 3000);
  EXPECT_EQ(CopyTo(2), (QStringList{kConfirm, kDone}));
  EXPECT_EQ(form->IBQuery1->RecordCount(), 3000);
  Close();
  EXPECT_EQ(CatalogRows(origin), before);
}

// The first copy leaves the query at its end, so the second has to go back to the first row or it
// would write nothing. It copies the rows already loaded, whatever the origin picker shows by
// then.
TEST_F(CopyTest, ASecondCopyWithoutANewLookUpWritesTheSameRowsAgain) {
  Open(Account("1", "uno") + Account("2", "dos") + Account("3", "tres"), Destination());
  LookUp();
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone}));
  form->ComboBox1->setCurrentIndex(0);  // the origin picker changed without a look-up
  EXPECT_EQ(CopyTo(1), (QStringList{kConfirm, kDone}));
  Close();
  EXPECT_EQ(CatalogRows(destination), CatalogRows(origin));
}

// Counts the grid's paintings while the copy walks the origin rows.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  // Returning false lets the event go on to the grid, so counting does not change what is painted.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The bounds allow the grid to be painted during the copy but less than once per ten rows: under
// 2000 paintings for 20000 accounts.
TEST_F(CopyTest, TheGridFollowsTheCopyWithoutPaintingEveryRow) {
  Open(apptest::GeneratedAccounts(20000), Destination(""));
  LookUp();
  PaintCounter counter;
  // A scroll area paints on its viewport, so the filter belongs there and not on the grid itself.
  form->DBGrid1->viewport()->installEventFilter(&counter);
  form->ComboBox2->setCurrentIndex(1);
  Boxes boxes;
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  EXPECT_EQ(boxes.texts(), (QStringList{kConfirm, kDone}));
  EXPECT_GT(counter.paints, 0);
  EXPECT_LT(counter.paints, 2000);
  QApplication::processEvents();
  // Pending events are run first; the grid must then stand on the last row, 20000 - 1.
  EXPECT_EQ(form->DBGrid1->currentIndex().row(), 19999);
}

// Does the work of Open by hand, because the destination's row needs 'R', a host and a password in
// the settings. DEST is entry 0 and ORIG entry 1 here, one lower than in Open, hence LookUp(1) and
// CopyTo(0).
TEST_F(CopyTest, ARemoteDestinationIsReplacedOnItsServer) {
  REQUIRE_LOOPBACK_SERVER(server);
  origin = site.Company("origin", apptest::GeneratedAccounts(300));
  destination = Destination();
  site.Companies(
      {{"'DEST'", "'R'", Literal(server.host), Literal(destination)}, Site::Local("ORIG", origin)});
  site.Settings("password = " + server.password + "\n");
  form = apptest::OpenWindow();
  LookUp(1);
  EXPECT_EQ(CopyTo(0), (QStringList{kConfirm, kDone}));
  // The server holds the file; isql reads it there while the window is still connected.
  EXPECT_EQ(CatalogRows(server.Name(destination)).size(), 300u);
  // Ends the window's connections before the destination is read again, this time by its file path
  // and not through the server.
  Close();
  EXPECT_EQ(CatalogRows(destination), CatalogRows(origin));
}

}  // namespace
