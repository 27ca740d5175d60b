// The main window as the operator meets it: layout, focus order, keys.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest/QTest>

#include "AppHarness.h"
#include "forms/ComboBox.h"
#include "forms/DBGrid.h"

using apptest::Boxes;
using apptest::Site;

namespace {

// Each test gets a site with one local company and an opened, active window. SetUp fails fatally
// if the window does not become active, so GoogleTest then skips the test body and no focus check
// runs on an inactive window.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    site.Companies({Site::Local("ALFA", site.Company("alfa"))});
    site.Settings();
    form = apptest::OpenWindow();
    // QApplication::focusWidget() looks only in the active window. Without this activation and the
    // wait after it, the focus checks would read null.
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  }
  // Declared before form because members are destroyed in reverse order: the window goes first,
  // while the site it was opened on still exists.
  Site site;
  std::unique_ptr<TForm1> form;
};

// One expected control. The position is relative to the control's parent, and text is compared
// only for push buttons, so the empty text of the other rows checks nothing.
struct Placed {
  const char* name;
  int x, y, w, h;
  const char* text;
};

TEST_F(WindowTest, ControlsStandWhereTheFormDefinitionPutsThem) {
  EXPECT_EQ(form->windowTitle(), "Tilvar PLURAN- Copiar catalogo de cuentas");
  EXPECT_EQ(form->size(), QSize(688, 446));
  const Placed table[] = {
      {"Panel1", 0, 0, 688, 121, ""},          {"DBGrid1", 0, 121, 688, 325, ""},
      {"ComboBox1", 129, 29, 213, 21, ""},     {"ComboBox2", 128, 65, 213, 21, ""},
      {"Button1", 376, 61, 75, 25, "&Buscar"}, {"Button2", 480, 61, 75, 25, "&Copiar"},
      {"Button3", 584, 61, 75, 25, "&Salir"},
  };
  // findChild() searches all levels by object name, so controls inside Panel1 are found too. The
  // ASSERT stops the test at a missing name, before the null pointer is used.
  for (const Placed& p : table) {
    auto* widget = form->findChild<QWidget*>(p.name);
    ASSERT_NE(widget, nullptr) << p.name;
    EXPECT_EQ(widget->geometry(), QRect(p.x, p.y, p.w, p.h)) << p.name;
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
      EXPECT_EQ(button->text(), p.text);
    }
  }
  EXPECT_EQ(form->Label1->text(), "Empresa ORIGEN");
  EXPECT_EQ(form->Label2->text(), "Empresa DESTINO");
  EXPECT_EQ(form->Label1->pos(), QPoint(24, 32));
  EXPECT_EQ(form->Label2->pos(), QPoint(24, 68));
  EXPECT_EQ(form->Label1->parentWidget(), form->Panel1);
  EXPECT_EQ(form->Panel1->frameShadow(), QFrame::Raised);
}

// The panel keeps its height of 121 and the grid takes what is left: 900 - 121 = 779, then 300 -
// 121 = 179. At width 500 Button3 still stands at x 584, beyond the edge, because the buttons do
// not move with the window.
TEST_F(WindowTest, ResizingKeepsThePanelAndGivesTheRestToTheGrid) {
  for (const QSize size : {QSize(1200, 900), QSize(500, 300)}) {
    form->resize(size);
    QApplication::processEvents();
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, size.width(), 121));
    EXPECT_EQ(form->DBGrid1->geometry(), QRect(0, 121, size.width(), size.height() - 121));
    EXPECT_EQ(form->Button3->pos(), QPoint(584, 61));
  }
}

// An index of -1 means that nothing is chosen yet. The blank grid still has one untitled column.
// Tab pressed in the grid leaves the focus there, which is why the tab order test begins at
// ComboBox1.
TEST_F(WindowTest, StartsWithEmptyPickersABlankGridAndTheFocusInTheGrid) {
  EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(form->ComboBox2->currentIndex(), -1);
  EXPECT_EQ(form->ComboBox1->Text(), "");
  EXPECT_FALSE(form->ComboBox1->isEditable());
  EXPECT_EQ(form->ComboBox1->maxVisibleItems(), 8);
  QAbstractItemModel* model = form->DBGrid1->model();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->columnCount(), 1);
  EXPECT_TRUE(model->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString().isEmpty());
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
  QTest::keyClick(form->DBGrid1, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->DBGrid1);
}

TEST_F(WindowTest, TabRunsThroughPickersAndButtonsBackToTheGrid) {
  const std::vector<QWidget*> order = {form->ComboBox1, form->ComboBox2, form->Button1,
                                       form->Button2,   form->Button3,   form->DBGrid1};
  form->ComboBox1->setFocus();
  // The bound i + 1 keeps the look-ahead inside the list. The last step, i = 4, goes from Button3
  // to the grid.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), order[i + 1]) << "after " << i;
  }
  form->Button3->setFocus();
  // Walks back from Button3, index 4: i = 4 expects Button2 and i = 1 expects ComboBox1.
  for (int i = 4; i > 0; --i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), order[i - 1]);
  }
}

struct KeyCase {
  const char* focus;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  const char* pressed;  // the button that must click, or "" for none
};

// All rows share one window. A plain letter presses a button only while another button has the
// focus; from a picker or the grid it needs Alt. Enter presses the focused button but nothing from
// a picker or the grid, and Escape neither presses a button nor closes the window.
TEST_F(WindowTest, KeysPressTheButtonsTheLegacyWindowDid) {
  const KeyCase table[] = {
      {"DBGrid1", Qt::Key_B, Qt::AltModifier, "Button1"},
      {"ComboBox1", Qt::Key_C, Qt::AltModifier, "Button2"},
      {"ComboBox2", Qt::Key_B, Qt::AltModifier, "Button1"},
      {"Button1", Qt::Key_C, Qt::NoModifier, "Button2"},
      {"Button2", Qt::Key_B, Qt::ShiftModifier, "Button1"},
      {"Button2", Qt::Key_Return, Qt::NoModifier, "Button2"},
      {"Button1", Qt::Key_Enter, Qt::KeypadModifier, "Button1"},
      {"Button2", Qt::Key_Space, Qt::NoModifier, "Button2"},
      {"ComboBox1", Qt::Key_Return, Qt::NoModifier, ""},
      {"DBGrid1", Qt::Key_Return, Qt::NoModifier, ""},
      {"Button1", Qt::Key_Escape, Qt::NoModifier, ""},
      {"DBGrid1", Qt::Key_Escape, Qt::NoModifier, ""},
  };
  for (const KeyCase& c : table) {
    auto* focus = form->findChild<QWidget*>(c.focus);
    // The offscreen platform gives the activation back to no window after a box closes.
    QApplication::setActiveWindow(form.get());
    focus->setFocus();
    // New spies for each row, so that the counts start at zero.
    QSignalSpy one(form->Button1, &QPushButton::clicked);
    QSignalSpy two(form->Button2, &QPushButton::clicked);
    Boxes boxes;
    QTest::keyClick(focus, c.key, c.modifiers);
    // An accelerator presses its button as a visible click, which takes a moment.
    QTest::qWait(250);
    // If both buttons fired, this would name only Button1. The sum checked below would then be 2
    // and fail the row.
    const std::string pressed = one.count() ? "Button1" : two.count() ? "Button2" : "";
    EXPECT_EQ(pressed, c.pressed) << c.focus << " key " << c.key;
    EXPECT_EQ(one.count() + two.count(), pressed.empty() ? 0 : 1) << c.focus;
    EXPECT_TRUE(form->isVisible()) << c.focus << " key " << c.key;
  }
}

// The S goes to Button1, so this covers the plain letter pressed on another button, and the empty
// list shows that no box was opened on the way out.
TEST_F(WindowTest, SalirClosesTheWindowFromItsLetterWithoutAQuestion) {
  form->Button1->setFocus();
  Boxes boxes;
  QTest::keyClick(form->Button1, Qt::Key_S);
  QApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
  EXPECT_TRUE(boxes.seen().empty());
}

}  // namespace
