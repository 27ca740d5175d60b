// The grid and its table model over a real query, with real widgets (offscreen).

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QVBoxLayout>
#include <optional>

#include "IbxTestSupport.h"
#include "core/Guard.h"
#include "forms/DBGrid.h"
#include "ibx/DataSetModel.h"
#include "ibx/DataSource.h"

namespace {

using ibxtest::Connection;
using ibxtest::LocalDatabase;

// Drives a real grid with simulated keys, mouse and scrolling, and compares what it shows with the
// state of the query beneath. Records travel from the query through the data source and the table
// model to the view, while the view's need for more rows and its current cell travel back to the
// query. The tests share one database, built once from this script and only read, but each gets
// its own connection, source and window. Most open a query through the fixture, let the event loop
// run, act, then compare row counts, current row and cell texts.
const char* const kSchema =
    "create table big (id integer not null primary key, code varchar(20), flag char(1),\n"
    "  amount numeric(15,2), description varchar(60));\n"
    "set term ^;\n"
    "execute block as declare i integer = 1; begin\n"
    "  while (i <= 10000) do begin\n"
    "    insert into big values (:i, 'C' || :i, 'S', :i * 0.25, 'Account ' || :i);\n"
    "    i = i + 1;\n"
    "  end\n"
    "end^\n"
    "set term ;^\n"
    "create table small (id integer, name varchar(10) character set win1252);\n"
    "insert into small values (1, 'A\xF1o');\ninsert into small values (2, 'two');\n"
    "insert into small values (3, 'three');\n";

// Ordering by id makes zero-based row n hold id n + 1, which the expected values rely on: row 9999
// holds id 10000.
const char* const kBig = "select id, code, flag, amount, description from big order by id";

// Members are destroyed in reverse order: the window goes first and takes the grid and the line
// edit, its children, with it, then the source, then the connection. Keep that order, so that the
// grid does not outlive the source and query it is wired to.
class Grid : public testing::Test {
 protected:
  // Filling 10000 rows is done once for the suite. This runs before the first fixture is
  // constructed, whose connection needs the path.
  static void SetUpTestSuite() { db_ = new LocalDatabase(kSchema); }
  static void TearDownTestSuite() { delete db_; }

  // The window is shown and exposed before any query opens, because the number of rows fetched at
  // opening is checked against the viewport's height. The exposure check is an EXPECT since a
  // fatal assertion cannot return from a constructor.
  Grid() : c(db_->path) {
    source.SetDataSet(&c.query);
    auto* layout = new QVBoxLayout(&window);
    grid = new TDBGrid(&window);
    other = new QLineEdit(&window);
    layout->addWidget(grid);
    layout->addWidget(other);
    grid->SetDataSource(&source);
    window.resize(640, 400);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    grid->setFocus();
    Settle();
  }

  ibx::DataSetModel& model() { return *grid->DataSetModel(); }

  // Lets the view take its pending fetches and repaints, as the event loop would.
  static void Settle() {
    // Handling one event can post another, so a single pass may not be enough; the fixed count
    // keeps the wait bounded.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
  }

  // A failure here ends only this function: the test is marked failed but goes on to its next
  // line.
  void Open(const std::string& sql) {
    ASSERT_DB_OK(c.Select(sql));
    Settle();
  }

  static LocalDatabase* db_;
  Connection c;
  TDataSource source{"DataSource1"};
  QWidget window;
  TDBGrid* grid = nullptr;
  QLineEdit* other = nullptr;
};

LocalDatabase* Grid::db_ = nullptr;

TEST_F(Grid, ShowsFarFewerRowsThanTheResultHoldsButFillsItsViewport) {
  Open(kBig);
  const int shown = model().rowCount();
  // The division gives the whole rows that fit, so being strictly greater demands at least one row
  // beyond them. The 500 below is a loose ceiling, far under the 10000 rows of the table.
  EXPECT_GT(shown, grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize());
  EXPECT_LT(shown, 500);
  EXPECT_LT(c.query.RecordCount(), 500);
  EXPECT_EQ(model().columnCount(), 5);
  EXPECT_EQ(model().headerData(3, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(),
            "AMOUNT");
  // Row 0 is id 1, and its amount is 1 * 0.25.
  EXPECT_EQ(model().data(model().index(0, 3), Qt::DisplayRole).toString().toStdString(), "0.25");
}

TEST_F(Grid, OpeningFetchesAtOnceTheRowsTheGridShows) {
  // Selects directly instead of through Open, which would run the event loop: the count taken next
  // is then what the opening alone fetched.
  ASSERT_DB_OK(c.Select(kBig));
  const int fetched = c.query.RecordCount();
  EXPECT_EQ(model().rowCount(), fetched);
  // Every row that shows, even in part, and one below them, which does not show.
  const int rowHeight = grid->verticalHeader()->defaultSectionSize();
  // Division rounded up, plus one. With a viewport of 310 and rows of 30, (310 + 29) / 30 is 11
  // rows showing, the last in part, and 12 are fetched; at exactly 300 it is 10 and 11.
  EXPECT_EQ(fetched, (grid->viewport()->height() + rowHeight - 1) / rowHeight + 1);
  EXPECT_FALSE(
      grid->viewport()->rect().intersects(grid->visualRect(model().index(fetched - 1, 0))));
  Settle();
  EXPECT_EQ(c.query.RecordCount(), fetched) << "the view asked for more after the open";

  // A query that no control shows fetches its first row only.
  auto unshown = c.Statement("IBQuery2");
  unshown->SetSQL(kBig);
  ASSERT_DB_OK(unshown->Open());
  EXPECT_EQ(unshown->RecordCount(), 1);
}

TEST_F(Grid, ARowOfTheFirstScreenThatCannotBeReadFailsTheOpening) {
  std::optional<std::string> handled;
  // The handler captures a local by reference, so it has to be removed before the test returns.
  core::SetFailureHandler([&](const Exception& failure) { handled = failure.Message(); });
  // The divisor is zero at id 3, inside the first screen, so the error must come out of the
  // opening call itself and not go to the failure handler. Ids 1 and 2 are read before it, giving
  // 100 / -2 = -50 and 100 / -1 = -100, and stay available.
  const ibxtest::Raised raised =
      ibxtest::RaisedBy([&] { c.Select("select id, 100 / (id - 3) from big order by id"); });
  Settle();
  core::SetFailureHandler(nullptr);
  EXPECT_EQ(raised.className, "EIBInterBaseError");
  // rfind with position 0 matches only at the start, so this checks a prefix and leaves the rest
  // of the message free.
  EXPECT_EQ(raised.message.rfind("arithmetic exception", 0), 0u) << raised.message;
  EXPECT_FALSE(handled.has_value()) << *handled;
  EXPECT_TRUE(c.query.Active());
  EXPECT_EQ(c.query.RecordCount(), 2);
  EXPECT_EQ(c.query.RecNo(), 0);
  EXPECT_EQ(model().rowCount(), 2);
  EXPECT_EQ(model().data(model().index(1, 1), Qt::DisplayRole).toString().toStdString(), "-100");
}

struct KeyStep {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  int row;    // the current row afterwards
  int slack;  // how far the row may lie from it: a page is the rows shown, one more in part
};

TEST_F(Grid, CtrlEndAndCtrlHomeGoToTheEndsAndPagesMoveByAScreen) {
  Open(kBig);
  // Column 2 is neither the first nor the last, so a key that also moved the column sideways would
  // be noticed.
  grid->setCurrentIndex(model().index(0, 2));
  const int page = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
  // The steps build on each other: each starts from the row where the previous one ended, so
  // PageUp returns to 0 only because PageDown came just before it. With 10 whole rows to a page,
  // PageDown may land on 9 to 11 and the last PageUp on 9988 to 9990.
  const KeyStep steps[] = {
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, 9999, 0},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, 0, 0},
      {"PageDown", Qt::Key_PageDown, Qt::NoModifier, page, 1},
      {"PageUp", Qt::Key_PageUp, Qt::NoModifier, 0, 0},
      {"Ctrl+End again", Qt::Key_End, Qt::ControlModifier, 9999, 0},
      {"PageUp from the end", Qt::Key_PageUp, Qt::NoModifier, 9999 - page, 1},
  };
  for (const KeyStep& step : steps) {
    SCOPED_TRACE(step.name);
    QTest::keyClick(grid, step.key, step.modifiers);
    Settle();
    const int row = grid->currentIndex().row();
    // A slack of 0 makes this an exact comparison.
    EXPECT_NEAR(row, step.row, step.slack);
    EXPECT_EQ(grid->currentIndex().column(), 2);
    EXPECT_EQ(c.query.RecNo(), row);
    EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
  }
  // Going back to the top does not discard rows: all that the first Ctrl+End fetched are still
  // held.
  EXPECT_EQ(c.query.RecordCount(), 10000);
  EXPECT_EQ(model().rowCount(), 10000);
}

// Where the vertical scroll bar draws its thumb.
QRect Thumb(const QScrollBar* bar) {
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.subControls = QStyle::SC_All;
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  option.sliderPosition = option.sliderValue = bar->value();
  option.singleStep = bar->singleStep();
  option.pageStep = bar->pageStep();
  return bar->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider,
                                      bar);
}

TEST_F(Grid, DraggingTheScrollBarToItsEndGoesToTheLastRow) {
  Open(kBig);
  QScrollBar* bar = grid->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const QRect handle = Thumb(bar);
  // The press has to land on the thumb, since a press on the groove beside it would page instead
  // of starting a drag. The single move then jumps 50 pixels below the bar, past any position the
  // thumb can take.
  QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
  QTest::mouseMove(bar, QPoint(handle.center().x(), bar->height() + 50));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(handle.center().x(), bar->height() + 50));
  Settle();
  EXPECT_EQ(c.query.RecordCount(), 10000);
  EXPECT_EQ(model().rowCount(), 10000);
  EXPECT_EQ(grid->currentIndex().row(), 9999);
  EXPECT_EQ(c.query.RecNo(), 9999);
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 10000);
  EXPECT_EQ(bar->value(), bar->maximum());
}

// As a hand drags: the thumb is pressed and moved down a little at a time, and the mouse goes on
// moving after the thumb has reached the end. The rest is fetched inside one of those moves and
// the thumb shrinks under the mouse; the moves after it must not take the view back up.
TEST_F(Grid, DraggingTheThumbPastTheEndLeavesTheLastRowInView) {
  Open(kBig);
  QScrollBar* bar = grid->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  const QRect handle = Thumb(bar);
  const int x = handle.center().x();
  QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
  int y = handle.center().y();
  int movesAfterTheFetch = 0;
  // The bound on y ends the loop when the rows never arrive, and the assertion after it then fails
  // instead of the test hanging.
  while (movesAfterTheFetch < 5 && y < bar->height() + 100) {
    y += 2;
    QTest::mouseMove(bar, QPoint(x, y));
    Settle();
    // The move that brings in the last rows is counted too, so five means that move and four more
    // after it.
    if (model().rowCount() == 10000) ++movesAfterTheFetch;
  }
  ASSERT_EQ(movesAfterTheFetch, 5);
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(x, y));
  Settle();
  EXPECT_EQ(model().rowCount(), 10000);
  EXPECT_EQ(grid->currentIndex().row(), 9999);
  EXPECT_EQ(c.query.RecNo(), 9999);
  EXPECT_EQ(bar->value(), bar->maximum());
  const QRect last = grid->visualRect(model().index(9999, 0));
  // Asks for the whole row to be inside the viewport, where other tests accept a row that shows in
  // part.
  EXPECT_TRUE(grid->viewport()->rect().contains(last)) << "the last row is at " << last.y();
}

TEST_F(Grid, ScrollingToTheEndFetchesTheRest) {
  Open(kBig);
  // Each pass scrolls to the end of the rows known so far, which makes the view ask for the next
  // batch. The limit of 5000 passes stops the loop if fetching makes no progress.
  for (int i = 0; i < 5000 && model().canFetchMore({}); ++i) {
    grid->scrollToBottom();
    QCoreApplication::processEvents();
  }
  EXPECT_FALSE(model().canFetchMore({}));
  EXPECT_EQ(c.query.RecordCount(), 10000);
  EXPECT_EQ(model().rowCount(), 10000);
  EXPECT_EQ(model().data(model().index(9999, 4), Qt::DisplayRole).toString().toStdString(),
            "Account 10000");
}

TEST_F(Grid, TheCurrentRowIsKeptInStepBothWays) {
  Open(kBig);
  EXPECT_EQ(grid->currentIndex().row(), 0);
  // Row 5 counts from zero, so it is the sixth record and holds id 6.
  const QModelIndex fifth = model().index(5, 1);
  // visualRect is in viewport coordinates, so the click goes to the viewport and not to the grid
  // around it.
  QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(fifth).center());
  EXPECT_EQ(c.query.RecNo(), 5);
  EXPECT_EQ(c.query.Fields(0).AsInteger(), 6);
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(c.query.RecNo(), 6);

  // A walk without the event loop, as the copy makes: the grid follows once it comes to rest.
  c.query.First();
  // Events are not processed during the walk, so the grid has to catch up from row 6 to row 3000
  // in one go, fetching and scrolling as needed. Column 1, chosen by the click above, must survive
  // the jump.
  for (int i = 0; i < 3000; ++i) c.query.Next();
  Settle();
  EXPECT_EQ(model().currentRow(), 3000);
  EXPECT_EQ(grid->currentIndex().row(), 3000);
  EXPECT_EQ(grid->currentIndex().column(), 1);
  EXPECT_GT(grid->verticalScrollBar()->value(), 0);
  EXPECT_TRUE(grid->viewport()->rect().intersects(grid->visualRect(grid->currentIndex())));
  EXPECT_EQ(c.query.RecNo(), 3000);
}

TEST_F(Grid, RefusesEveryEditSilently) {
  Open("select id, name from small order by id");
  const QModelIndex cell = model().index(1, 1);
  EXPECT_FALSE(model().flags(cell) & Qt::ItemIsEditable);
  EXPECT_FALSE(model().setData(cell, "changed", Qt::EditRole));
  grid->setCurrentIndex(cell);
  // Typing, Insert, F2 and Enter are tried as ways to start an edit or add a row, followed by
  // Ctrl+Delete and plain text.
  for (int key : {int(Qt::Key_X), int(Qt::Key_Insert), int(Qt::Key_F2), int(Qt::Key_Enter)}) {
    QTest::keyClick(grid, Qt::Key(key));
  }
  QTest::keyClick(grid, Qt::Key_Delete, Qt::ControlModifier);
  QTest::keyClicks(grid, "abc");
  // Item views create their cell editors as children of the viewport, so having none there means
  // that no editor is open.
  EXPECT_TRUE(grid->viewport()->findChildren<QWidget*>().isEmpty()) << "an editor opened";
  EXPECT_EQ(c.query.RecNo(), 1);
  EXPECT_EQ(c.query.RecordCount(), 3);
  EXPECT_EQ(model().data(cell, Qt::DisplayRole).toString().toStdString(), "two");

  // Down on the last row must stay there and not append an empty record.
  grid->setCurrentIndex(model().index(2, 1));
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->currentIndex().row(), 2);
  EXPECT_EQ(c.query.RecNo(), 2);
  EXPECT_EQ(model().rowCount(), 3);
}

TEST_F(Grid, AClosedQueryShowsOneUntitledColumnAndKeysDoNothing) {
  // The end of the first pass opens a query and closes the database, which leaves the closed query
  // that the second pass examines.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "never opened" : "closed after opening");
    EXPECT_FALSE(model().isActive());
    EXPECT_EQ(model().columnCount(), 1);
    EXPECT_EQ(model().rowCount(), 0);
    EXPECT_EQ(model().headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().toStdString(), "");
    grid->setFocus();
    for (int key : {int(Qt::Key_Tab), int(Qt::Key_Down), int(Qt::Key_Right)}) {
      QTest::keyClick(grid, Qt::Key(key));
    }
    QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
    // The line edit beside the grid gives Tab somewhere to go, so this would fail if the grid let
    // the focus leave.
    EXPECT_EQ(QApplication::focusWidget(), grid);
    EXPECT_FALSE(grid->currentIndex().isValid());
    Open("select id, name from small");
    ASSERT_DB_OK(c.database.Close());
    Settle();
  }
}

TEST_F(Grid, ColumnsAreRebuiltOnEveryOpen) {
  Open(kBig);
  const QFontMetrics cells(grid->font());
  const QFontMetrics titles(grid->horizontalHeader()->font());
  // A title is read whole: the header's margins around it count.
  QHeaderView* header = grid->horizontalHeader();
  // Fixed room of 4 pixels plus the style's header margin on both sides of the title.
  const int titleRoom =
      4 + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
  std::vector<int> widths;
  for (int column = 0; column < 5; ++column) {
    const QString title = model().headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    const int characters = c.query.Fields(column).DisplayWidth();
    // The wider of two needs wins: the field's display width counted in zeros of the cell font, or
    // the title in the header font. Neither depends on the values in the rows, so the same widths
    // can be expected again after the second query.
    widths.push_back(std::max(characters * cells.horizontalAdvance('0') + 4,
                              titles.horizontalAdvance(title) + titleRoom));
    EXPECT_EQ(grid->columnWidth(column), widths.back()) << title.toStdString();
  }
  // Narrow columns take their title's width: FLAG is CHAR(1).
  EXPECT_EQ(widths[2], titles.horizontalAdvance("FLAG") + titleRoom);
  // DESCRIPTION is varchar(60), so here the 60 characters outweigh the title.
  EXPECT_EQ(widths[4], 60 * cells.horizontalAdvance('0') + 4);

  // Moves one column and resizes another, so that the reopening has a changed order and a changed
  // width to undo.
  grid->horizontalHeader()->moveSection(0, 3);
  grid->setColumnWidth(1, 333);
  Open("select id, code, flag, amount, description from big where id < 10");
  for (int column = 0; column < 5; ++column) {
    EXPECT_EQ(grid->horizontalHeader()->visualIndex(column), column);
    EXPECT_EQ(grid->columnWidth(column), widths[column]);
  }
}

TEST_F(Grid, TabMovesAcrossCellsAndRowsWithoutLeavingTheGrid) {
  Open("select id, name from small order by id");
  grid->setFocus();
  // The last cell of row 0: Tab has to wrap to the first cell of row 1, and Shift+Tab has to come
  // back. The very first and very last cells have nowhere to wrap to, so there the current cell
  // stays.
  grid->setCurrentIndex(model().index(0, 1));
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(grid->currentIndex(), model().index(1, 0));
  EXPECT_EQ(c.query.RecNo(), 1);
  QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(grid->currentIndex(), model().index(0, 1));
  grid->setCurrentIndex(model().index(0, 0));
  QTest::keyClick(grid, Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(grid->currentIndex(), model().index(0, 0));
  grid->setCurrentIndex(model().index(2, 1));
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(grid->currentIndex(), model().index(2, 1));
  EXPECT_EQ(QApplication::focusWidget(), grid);
}

TEST_F(Grid, TabOnTheLastShownRowFetchesTheNext) {
  Open(kBig);
  // The last row fetched so far, not the last of the result: row last + 1 is unknown to the model
  // until Tab makes it fetch. No events are processed before the check, so the fetch has to happen
  // within the key press.
  const int last = model().rowCount() - 1;
  grid->setCurrentIndex(model().index(last, 4));
  QTest::keyClick(grid, Qt::Key_Tab);
  EXPECT_EQ(grid->currentIndex(), model().index(last + 1, 0));
  EXPECT_EQ(c.query.RecNo(), last + 1);
}

TEST_F(Grid, AFailedFetchReachesTheFailureHandlerAndKeepsTheRowsShown) {
  for (const bool ctrlEnd : {false, true}) {
    SCOPED_TRACE(ctrlEnd ? "Ctrl+End" : "scrolling");
    std::optional<std::string> handled;
    core::SetFailureHandler([&](const Exception& failure) {
      handled = std::string(failure.ClassName()) + ": " + failure.Message();
    });
    // The divisor is zero at id 500, far below the first screen, so the opening succeeds and the
    // error strikes in a later fetch that has no caller to raise to. Ids 1 to 499 are read before
    // it, hence the 499 rows expected.
    Open("select id, 100 / (id - 500) from big order by id");
    // A row away from both ends, so that a jump to the top or to the last row read, 498, would
    // show.
    grid->setCurrentIndex(model().index(3, 0));
    if (ctrlEnd) QTest::keyClick(grid, Qt::Key_End, Qt::ControlModifier);
    for (int i = 0; i < 1000 && !ctrlEnd && model().canFetchMore({}); ++i) {
      grid->scrollToBottom();
      Settle();
    }
    core::SetFailureHandler(nullptr);
    ASSERT_TRUE(handled.has_value());
    EXPECT_EQ(handled->rfind("EIBInterBaseError: arithmetic exception", 0), 0u) << *handled;
    EXPECT_EQ(c.query.RecordCount(), 499);
    EXPECT_EQ(model().rowCount(), 499);
    EXPECT_TRUE(model().isActive());
    EXPECT_EQ(c.query.RecNo(), 3) << "the current row moved";
  }
}

TEST_F(Grid, ADestroyedDataSourceLeavesTheGridBlank) {
  auto shortLived = std::make_unique<TDataSource>("DataSource2");
  shortLived->SetDataSet(&c.query);
  grid->SetDataSource(shortLived.get());
  Open("select id, name from small");
  EXPECT_EQ(model().columnCount(), 2);
  // The test does not close the query, so the grid must go blank because its source is gone, and
  // must drop its pointer to it.
  shortLived.reset();
  EXPECT_EQ(grid->DataSource(), nullptr);
  EXPECT_FALSE(model().isActive());
  EXPECT_EQ(model().columnCount(), 1);
  EXPECT_EQ(model().rowCount(), 0);
}

TEST_F(Grid, ShowsTextsDecodedByTheirCharacterSet) {
  Open("select id, name from small order by id");
  // The name is stored as the single byte F1, which is ñ in win1252; toStdString gives UTF-8, so
  // the comparison passes only if the model decoded the column by its own character set.
  EXPECT_EQ(model().data(model().index(0, 1), Qt::DisplayRole).toString().toStdString(), "Año");
}

}  // namespace

// The platform has to be chosen before QApplication is constructed, and the application must exist
// before a fixture creates widgets. A platform already set in the environment is kept, so the
// tests can also be run on a visible display.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
