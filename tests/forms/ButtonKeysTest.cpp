// The buttons' plain-letter accelerators and Enter, while one of the buttons has the focus.

#include <gtest/gtest.h>

#include <ostream>

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include "forms/ButtonKeys.h"

namespace {

// One key press and the captions expected to be clicked, in order; an empty list means none.
struct Press {
  const char* name;
  const char* focus;  // "edit" or a button's caption
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  QStringList pressed;
};
// GoogleTest finds this by argument type and prints the case's name in its messages instead of raw
// bytes.
void PrintTo(const Press& value, std::ostream* os) {
  *os << value.name;
}

// A window with one edit and three buttons. Every click adds the button's caption to pressed_, so
// a test sees which buttons fired and how often.
class ButtonKeysTest : public ::testing::TestWithParam<Press> {
 protected:
  void SetUp() override {
    auto* layout = new QHBoxLayout(&window_);
    edit_ = new QLineEdit(&window_);
    layout->addWidget(edit_);
    for (const char* caption : {"&Buscar", "&Copiar", "&Salir"}) {
      auto* button = new QPushButton(caption, &window_);
      layout->addWidget(button);
      // Capturing the pointer is enough, since string literals last as long as the program.
      QObject::connect(button, &QPushButton::clicked, [this, caption] { pressed_ << caption; });
      buttons_ << button;
    }
    forms::InstallButtonKeys(buttons_);
    window_.show();
    window_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window_));
  }

  // Any name that is no button's caption gives the edit, so "edit" needs no case of its own.
  QWidget* Widget(const QString& name) {
    for (QPushButton* button : buttons_) {
      if (button->text() == name) return button;
    }
    return edit_;
  }

  QWidget window_;
  QLineEdit* edit_ = nullptr;
  QList<QPushButton*> buttons_;
  QStringList pressed_;
};

TEST_P(ButtonKeysTest, PressesTheButtonOfTheKey) {
  QWidget* focus = Widget(GetParam().focus);
  focus->setFocus();
  ASSERT_TRUE(focus->hasFocus());
  QTest::keyClick(focus, GetParam().key, GetParam().modifiers);
  // Qt's own mnemonic animates the click before it fires.
  if (!GetParam().pressed.isEmpty()) (void)QTest::qWaitFor([&] { return !pressed_.isEmpty(); });
  // The result of the wait is ignored because a timeout leaves pressed_ empty and fails here.
  // Comparing the whole list also catches a button that was pressed twice.
  EXPECT_EQ(pressed_, GetParam().pressed);
}

// Plain letters work from a button, with Shift too but not with Control. In the edit only Alt and
// the letter press a button. The last argument turns each name into part of the test's name, so
// names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, ButtonKeysTest,
    ::testing::Values(
        Press{"LetterOfAnotherButton", "&Buscar", Qt::Key_S, Qt::NoModifier, {"&Salir"}},
        Press{"UpperCaseLetter", "&Buscar", Qt::Key_C, Qt::ShiftModifier, {"&Copiar"}},
        Press{"OwnLetter", "&Salir", Qt::Key_S, Qt::NoModifier, {"&Salir"}},
        Press{"LetterOfNoButton", "&Buscar", Qt::Key_X, Qt::NoModifier, {}},
        Press{"ControlLetter", "&Buscar", Qt::Key_S, Qt::ControlModifier, {}},
        Press{"EnterPressesTheFocused", "&Copiar", Qt::Key_Enter, Qt::NoModifier, {"&Copiar"}},
        Press{"ReturnPressesTheFocused", "&Buscar", Qt::Key_Return, Qt::NoModifier, {"&Buscar"}},
        Press{"SpacePressesTheFocused", "&Salir", Qt::Key_Space, Qt::NoModifier, {"&Salir"}},
        Press{"LetterInAnEdit", "edit", Qt::Key_S, Qt::NoModifier, {}},
        Press{"EnterInAnEdit", "edit", Qt::Key_Return, Qt::NoModifier, {}},
        Press{"AltLetterInAnEdit", "edit", Qt::Key_S, Qt::AltModifier, {"&Salir"}},
        Press{"AltLetterOnAButton", "&Buscar", Qt::Key_C, Qt::AltModifier, {"&Copiar"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ButtonKeys, LetterInAnEditIsTyped) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* edit = new QLineEdit(&window);
  auto* button = new QPushButton("&Salir", &window);
  layout->addWidget(edit);
  layout->addWidget(button);
  forms::InstallButtonKeys({button});
  window.show();
  edit->setFocus();
  // The s is the button's letter, yet it must arrive in the edit as text; b belongs to no button
  // here.
  QTest::keyClicks(edit, "sb");
  EXPECT_EQ(edit->text(), "sb");
}

}  // namespace
