// The operator's boxes, answered by the keys and clicks an operator would use.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <ostream>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QStyle>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <string>

#include "BoxAnswer.h"
#include "Desktop.h"
#include "core/Exceptions.h"
#include "core/Guard.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"

namespace {

using formstest::BoxAnswer;
using formstest::SeenBox;

// name becomes part of the generated test's name, so it must be a plain identifier and unique
// within its suite; act is handed to a BoxAnswer.
struct Answer {
  const char* name;
  std::function<void(QWidget*)> act;
};
// GoogleTest finds this overload by argument-dependent lookup; without it, a failing test would
// print the raw bytes of the struct.
void PrintTo(const Answer& value, std::ostream* os) {
  *os << value.name;
}

const Answer kEnter{"Enter", [](QWidget* b) { formstest::PressKey(b, Qt::Key_Return); }};
const Answer kEsc{"Esc", [](QWidget* b) { formstest::PressKey(b, Qt::Key_Escape); }};
const Answer kCloseBox{"CloseBox", formstest::CloseBox};
// In a box with only OK, Tab has no other button to move to; in the confirmation it moves from Yes
// to No, so the Enter after it declines.
const Answer kTabEnter{"TabEnter", formstest::TabThenEnter};

// The boxes with one OK button: the message box and the failure box.
struct OneButtonBox {
  const char* name;
  std::function<void()> show;
  const char* text;
  bool icon;
};
void PrintTo(const OneButtonBox& value, std::ostream* os) {
  *os << value.name;
}

const OneButtonBox kMessage{"Message", [] { forms::MessageBox("Proceso ejecutado"); },
                            "Proceso ejecutado", false};
// The expected text ends in a full stop that the exception's message lacks: the failure box adds
// it, while the message box shows its text without one.
const OneButtonBox kFailure{
    "Failure", [] { forms::FailureBox(EIBInterBaseError("violation of PRIMARY or UNIQUE", 0, 1)); },
    "violation of PRIMARY or UNIQUE.", true};

class OneButtonBoxAnswered : public ::testing::TestWithParam<std::tuple<OneButtonBox, Answer>> {};

TEST_P(OneButtonBoxAnswered, ClosesWithItsOkButton) {
  const auto& [kind, way] = GetParam();
  // The answer has to be in place first, since show() returns only once the box is closed; the
  // timer does its work while show() waits.
  BoxAnswer answer(way.act);
  kind.show();
  ASSERT_EQ(answer.seen().size(), 1u);
  const SeenBox& box = answer.seen()[0];
  EXPECT_EQ(box.caption, "Velmarotindeca");
  EXPECT_EQ(box.text, kind.text);
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_EQ(box.focused, "OK");
  EXPECT_EQ(box.icon, kind.icon);
  EXPECT_FALSE(box.othersEnabled);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, OneButtonBoxAnswered,
    ::testing::Combine(::testing::Values(kMessage, kFailure),
                       ::testing::Values(kEnter, kEsc, kCloseBox, kTabEnter,
                                         Answer{"ClickOk",
                                                [](QWidget* b) { formstest::Click(b, "OK"); }})),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

TEST(MessageBox, ShowsWindows1252TextWithItsLineBreaks) {
  BoxAnswer answer(kEnter.act);
  // The literal is split because a hex escape takes every hex digit that follows: \xED joined to
  // the next a would read as \xEDa, too large for a char. In l\xEDnea the n ends the escape. Byte
  // 80 is the euro sign in Windows-1252, and the CR LF comes back as a single line feed.
  forms::MessageBox(
      "Compa\xF1\xED"
      "a \x80\r\nsegunda l\xEDnea");
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, QString::fromUtf8("Compañía €\nsegunda línea"));
}

TEST(MessageBox, WrapsLongTextWithinHalfTheScreenWidth) {
  int boxWidth = 0;
  BoxAnswer answer([&](QWidget* box) {
    boxWidth = box->width();
    formstest::PressKey(box, Qt::Key_Return);
  });
  std::string text;
  for (int i = 0; i < 200; ++i) text += "palabra ";
  forms::MessageBox(text);
  // On a screen 1920 pixels wide, half is 960, so the box must be wider than 480 and narrower than
  // 1060. The 1600 characters of text would not fit that on one line.
  const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
  EXPECT_GT(boxWidth, half / 2);
  EXPECT_LT(boxWidth, half + 100);
}

struct Captioned {
  const char* name;
  std::function<void()> show;
};
void PrintTo(const Captioned& value, std::ostream* os) {
  *os << value.name;
}

class BoxWidth : public ::testing::TestWithParam<Captioned> {};

// Sized to a short text alone, a window manager would cut the caption to "V...". Window managers
// draw the caption in bold, beside the frame's icon and its buttons: openbox draws minimise,
// maximise and close on every box, whatever the box asks for.
TEST_P(BoxWidth, HoldsItsWholeCaptionInBoldBesideTheIconAndThreeButtons) {
  int width = 0;
  QString caption;
  int titleBar = 0;
  BoxAnswer answer([&](QWidget* box) {
    width = box->frameGeometry().width();
    caption = box->windowTitle();
    titleBar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight);
    formstest::PressKey(box, Qt::Key_Escape);
  });
  GetParam().show();
  ASSERT_EQ(answer.seen().size(), 1u);
  // Qt's font for the title bar of an MDI subwindow stands in for the window manager's own, which
  // Qt does not report.
  QFont bold = QApplication::font("QMdiSubWindowTitleBar");
  bold.setBold(true);
  const QFontMetrics title(bold);
  // The icon and the three buttons are counted as squares as tall as the bar, or as the caption's
  // line where that is taller. Five squares leave one over: a caption 100 pixels long with
  // 24-pixel squares needs a box at least 220 wide.
  const int square = std::max(titleBar, title.height());
  EXPECT_GE(width, title.horizontalAdvance(caption) + 5 * square) << caption.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxWidth,
    ::testing::Values(Captioned{"Message", [] { forms::MessageBox("Proceso ejecutado"); }},
                      Captioned{"Failure", [] { forms::FailureBox(Exception("x")); }},
                      Captioned{"Confirmation", [] { forms::ConfirmationBox("?"); }},
                      Captioned{"LastChance", [] { forms::LastChanceBox(Exception("")); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Each box, shown over a window of the program, with what it tells the window system.
struct Owned {
  const char* name;
  std::function<void()> show;
  bool owned;  // the last-chance box belongs to no window
};
void PrintTo(const Owned& value, std::ostream* os) {
  *os << value.name;
}

class BoxWindow : public ::testing::TestWithParam<Owned> {};

// A box with a minimise button could be minimised alone, leaving its window dead to the operator;
// one that Qt makes modal has the window manager's close of its window dropped. The box is
// transient for its window (WM_TRANSIENT_FOR on X), its caption bar holds a close box only
// (_MOTIF_WM_HINTS on X), the window is disabled and still receives its close, which it takes once
// the box is answered.
TEST_P(BoxWindow, HasACloseBoxOnlyStaysWithItsWindowAndLetsItsCloseThrough) {
  // Bits of the Motif hints property. The functions and the decorations number their bits
  // differently: 32 is close among the functions but minimise among the decorations, so each set
  // must be tested against its own field.
  constexpr std::uint32_t kFunctionMinimize = 8, kFunctionMaximize = 16, kFunctionClose = 32;
  constexpr std::uint32_t kDecorationMinimize = 32, kDecorationMaximize = 64;
  TForm window;
  window.resize(300, 200);
  window.show();
  window.activateWindow();
  // The box must open over a window that is really active; activateWindow() only asks for that,
  // and the window manager may grant it later.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const auto windowId = static_cast<std::uint32_t>(window.winId());
  Qt::WindowFlags flags;
  const QWindow* transientParent = nullptr;
  // These three start at the values the test rejects, so an answer that never set them could not
  // pass for a good one.
  bool windowEnabled = true, visibleAtTheAnswer = false, boxActiveAgain = false;
  std::vector<std::uint32_t> transientFor, motif;
  BoxAnswer answer([&](QWidget* box) {
    flags = box->windowHandle()->flags();
    transientParent = box->windowHandle()->transientParent();
    windowEnabled = window.isEnabled();
    if (testsupport::OnX()) {
      transientFor = testsupport::XProperty(box, "WM_TRANSIENT_FOR");
      motif = testsupport::XProperty(box, "_MOTIF_WM_HINTS");
    }
    // Clicked, the disabled window hands the activation on to the box, which is never lost
    // behind it.
    window.activateWindow();
    QTest::qWait(50);
    boxActiveAgain = QApplication::activeWindow() == box;
    // The close is asked for while the box is open. The window must still be visible 100 ms later,
    // and gone by the time show() has returned: the close is held back, neither acted on at once
    // nor lost.
    testsupport::AskToClose(&window);
    QTest::qWait(100);
    visibleAtTheAnswer = window.isVisible();
    formstest::PressKey(box, Qt::Key_Escape);
  });
  GetParam().show();
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Dialog);
  // Qt gives a window with a close box its window menu as well (Alt+Space: move, close).
  const Qt::WindowFlags hints = flags & ~Qt::WindowType_Mask & ~Qt::WindowSystemMenuHint;
  EXPECT_EQ(hints, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  EXPECT_FALSE(windowEnabled);
  EXPECT_TRUE(boxActiveAgain);
  EXPECT_TRUE(visibleAtTheAnswer) << "the close overtook the box";
  EXPECT_FALSE(window.isVisible()) << "the close was dropped";
  if (GetParam().owned) {
    EXPECT_EQ(transientParent, window.windowHandle());
  } else {
    EXPECT_EQ(transientParent, nullptr);
  }
  if (!testsupport::OnX()) return;
  if (GetParam().owned) {
    EXPECT_EQ(transientFor, std::vector<std::uint32_t>{windowId});
  }
  ASSERT_EQ(motif.size(), 5u);  // flags, functions, decorations, input mode, status
  // Only three bits are compared, so others, such as move, may be set or not. The mask is 8 + 16 +
  // 32 = 56 and the result must be 32: close offered, minimise and maximise not.
  EXPECT_EQ(motif[1] & (kFunctionMinimize | kFunctionMaximize | kFunctionClose), kFunctionClose);
  EXPECT_EQ(motif[2] & (kDecorationMinimize | kDecorationMaximize), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, BoxWindow,
    ::testing::Values(Owned{"Message", [] { forms::MessageBox("Proceso ejecutado"); }, true},
                      Owned{"Failure", [] { forms::FailureBox(Exception("x")); }, true},
                      Owned{"Confirmation", [] { forms::ConfirmationBox("?"); }, true},
                      Owned{"LastChance", [] { forms::LastChanceBox(Exception("")); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

struct Confirmation {
  Answer answer;
  int code;
};
void PrintTo(const Confirmation& value, std::ostream* os) {
  *os << value.answer.name;
}

class ConfirmationAnswered : public ::testing::TestWithParam<Confirmation> {};

TEST_P(ConfirmationAnswered, GivesTheCodeOfTheAnswer) {
  BoxAnswer answer(GetParam().answer.act);
  const int code = forms::ConfirmationBox("Esta Seguro de Querer Ejecutar Este Proceso?");
  EXPECT_EQ(code, GetParam().code);
  ASSERT_EQ(answer.seen().size(), 1u);
  const SeenBox& box = answer.seen()[0];
  EXPECT_EQ(box.caption, "Confirm");
  EXPECT_EQ(box.text, "Esta Seguro de Querer Ejecutar Este Proceso?");
  EXPECT_EQ(box.buttons, (QStringList{"&Yes", "&No"}));
  EXPECT_EQ(box.focused, "&Yes");
  EXPECT_EQ(box.defaultButton, "&Yes");
  EXPECT_TRUE(box.icon);
}

// Esc counts as No, while the close box gives mrCancel, so a caller that compares only with mrNo
// would treat the two differently.
INSTANTIATE_TEST_SUITE_P(
    Ways, ConfirmationAnswered,
    ::testing::Values(
        Confirmation{kEnter, forms::mrYes}, Confirmation{kEsc, forms::mrNo},
        Confirmation{kCloseBox, forms::mrCancel}, Confirmation{kTabEnter, forms::mrNo},
        Confirmation{{"ClickNo", [](QWidget* b) { formstest::Click(b, "&No"); }}, forms::mrNo},
        Confirmation{{"AltY",
                      [](QWidget* b) {
                        // Qt's mnemonics answer only in the active window.
                        ASSERT_TRUE(QTest::qWaitForWindowActive(b));
                        // Tab puts the focus on No, where Enter would decline, so mrYes has to
                        // come from the mnemonic. If the wait above fails, ASSERT_TRUE leaves just
                        // this lambda, and the box stays open until BoxAnswer gives up and closes
                        // it.
                        formstest::PressKey(b, Qt::Key_Tab);
                        QTest::keyClick(b, Qt::Key_Y, Qt::AltModifier);
                      }},
                     forms::mrYes},
        Confirmation{{"PlainY", [](QWidget* b) { formstest::PressKey(b, Qt::Key_Y); }},
                     forms::mrYes},
        Confirmation{{"PlainN", [](QWidget* b) { formstest::PressKey(b, Qt::Key_N); }},
                     forms::mrNo},
        Confirmation{{"TabPlainY",
                      [](QWidget* b) {
                        formstest::PressKey(b, Qt::Key_Tab);
                        formstest::PressKey(b, Qt::Key_Y);
                      }},
                     forms::mrYes}),
    [](const auto& info) { return std::string(info.param.answer.name); });

TEST(Abort, ThrowsTheSilentStop) {
  EXPECT_THROW(forms::Abort(), EAbort);
}

TEST(MessageAndStop, ShowsTheMessageThenStops) {
  BoxAnswer answer(kEnter.act);
  EXPECT_THROW(forms::MessageAndStop("Favor verificar la empresa ORIGEN"), EAbort);
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, "Favor verificar la empresa ORIGEN");
}

struct FullStop {
  const char* text;
  const char* shown;
};
void PrintTo(const FullStop& value, std::ostream* os) {
  *os << '"' << value.text << '"';
}

class FailureBoxTextRule : public ::testing::TestWithParam<FullStop> {};

// Only the last byte decides. The full stop is 2E in ASCII, so 7 (37), the colon (3A), the
// question mark (3F) and letters lie above it and get one, while a blank (20), an exclamation mark
// (21), a closing bracket (29), a comma (2C), a hyphen (2D) and the stop itself do not. Empty text
// stays empty.
TEST_P(FailureBoxTextRule, AddsAFullStopAfterBytesAboveIt) {
  EXPECT_EQ(forms::FailureBoxText(GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FailureBoxTextRule,
    ::testing::Values(FullStop{"", ""}, FullStop{"abc", "abc."}, FullStop{"Code 7", "Code 7."},
                      FullStop{"IBQuery3: closed:", "IBQuery3: closed:."},
                      FullStop{"Seguro?", "Seguro?."}, FullStop{"done.", "done."},
                      FullStop{"(see log)", "(see log)"}, FullStop{"a -", "a -"},
                      FullStop{"stop!", "stop!"}, FullStop{"blank ", "blank "},
                      FullStop{"ends in a comma,", "ends in a comma,"},
                      FullStop{"Compa\xF1\xED"
                               "a",
                               "Compa\xF1\xED"
                               "a."},
                      FullStop{"two\r\nlines", "two\r\nlines."}));

TEST(FailureBox, ShowsTheTextWithTheStopIconAndRestoresTheActiveWindowsFocus) {
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* first = new QLineEdit(&window);
  auto* second = new QLineEdit(&window);
  layout->addWidget(first);
  layout->addWidget(second);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Focus goes to the second field, so that falling back to the window's first field would show up
  // as a failure.
  second->setFocus();

  BoxAnswer answer([](QWidget* box) { formstest::PressKey(box, Qt::Key_Return); });
  forms::FailureBox(EDatabaseError("IBQuery3: Cannot perform this operation on a closed dataset"));
  ASSERT_EQ(answer.seen().size(), 1u);
  const SeenBox& box = answer.seen()[0];
  EXPECT_EQ(box.caption, "Velmarotindeca");
  EXPECT_EQ(box.text, "IBQuery3: Cannot perform this operation on a closed dataset.");
  EXPECT_EQ(box.buttons, QStringList{"OK"});
  EXPECT_TRUE(box.icon);
  EXPECT_FALSE(box.othersEnabled);
  // Activation returns through the window system after the box has closed, and focusWidget() is
  // null while no window of the program is active, so the wait comes before the focus check.
  EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
  EXPECT_EQ(QApplication::focusWidget(), second);
}

struct FailureBytes {
  const char* name;
  const char* bytes;
  const char* shown;  // UTF-8
};
void PrintTo(const FailureBytes& value, std::ostream* os) {
  *os << value.name;
}

class FailureTextDecoded : public ::testing::TestWithParam<FailureBytes> {};

TEST_P(FailureTextDecoded, AsUtf8WhenValidElseAsWindows1252) {
  BoxAnswer answer(kEnter.act);
  forms::FailureBox(EIBInterBaseError(GetParam().bytes, -902, 1));
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, QString::fromUtf8(GetParam().shown));
}

// C0 AF would be an overlong slash, which UTF-8 forbids, so the bytes are shown singly as À and ¯.
// ED A0 80 would encode the surrogate D800 and becomes í, a no-break space and €. The last byte
// still decides the full stop, and C3 or 80 must count as above 2E, which a comparison of signed
// chars would get wrong. The path ends in a quotation mark (22) and gets no stop.
INSTANTIATE_TEST_SUITE_P(
    Texts, FailureTextDecoded,
    ::testing::Values(FailureBytes{"Utf8Path",
                                   "file \"/srv/compa\xC3\xB1\xC3\xAD"
                                   "a/empresas.fdb\"",
                                   "file \"/srv/compañía/empresas.fdb\""},
                      FailureBytes{"Windows1252",
                                   "Compa\xF1\xED"
                                   "a \x80",
                                   "Compañía €."},
                      FailureBytes{"Utf8FourBytes", "x \xF0\x9F\x98\x80", "x 😀."},
                      FailureBytes{"OverlongIsNotUtf8", "a\xC0\xAF", "aÀ¯."},
                      FailureBytes{"SurrogateIsNotUtf8", "\xED\xA0\x80", "í\u00A0€."},
                      FailureBytes{"CutShortIsNotUtf8", "compa\xC3", "compaÃ."},
                      FailureBytes{"Ascii", "plain", "plain."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Guard, SilentStopShowsNothingAndOtherFailuresTheFailureBox) {
  BoxAnswer answer(kEnter.act);
  // The count of one below covers both calls: had the abort opened a box, there would be two; had
  // it escaped Guarded, the test would have ended here.
  core::Guarded([] { forms::Abort(); });
  core::Guarded([] { throw EIBInterBaseError("Unable to complete network request", -902, 1); });
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, "Unable to complete network request.");
  EXPECT_EQ(answer.seen()[0].caption, "Velmarotindeca");
}

// A widget whose key handler fails, as a handler reached from Qt's dispatch would.
class FailingWidget : public QWidget {
 protected:
  void keyPressEvent(QKeyEvent*) override { throw EListError("List index out of bounds (3)"); }
};

TEST(Application, FailureEscapingAnEventGoesToTheFailureBoxAndTheLoopGoesOn) {
  FailingWidget widget;
  widget.show();
  BoxAnswer answer(kEnter.act);
  // Each press throws from the key handler. The second one shows that the first failure was caught
  // on the way: an exception escaping keyClick would end the test before it.
  QTest::keyClick(&widget, Qt::Key_X);
  QTest::keyClick(&widget, Qt::Key_Y);
  ASSERT_EQ(answer.seen().size(), 2u);
  EXPECT_EQ(answer.seen()[1].text, "List index out of bounds (3)");
}

struct LastChance {
  const char* message;
  const char* shown;
};
void PrintTo(const LastChance& value, std::ostream* os) {
  *os << '"' << value.message << '"';
}

class LastChanceTextForm : public ::testing::TestWithParam<LastChance> {};

TEST_P(LastChanceTextForm, NamesClassModuleAndOffsetInTheModule) {
  const EIBClientError failure(GetParam().message);
  const QString text = QString::fromStdString(forms::LastChanceText(failure));
  // The first group takes exactly eight upper-case hex digits, the second the message. The dot
  // option lets that message span line breaks, with the final CR LF left outside it.
  const QRegularExpression form(
      "^Exception EIBClientError in module forms_tests at ([0-9A-F]{8})\\.\r\n(.*)\r\n$",
      QRegularExpression::DotMatchesEverythingOption);
  const auto match = form.match(text);
  ASSERT_TRUE(match.hasMatch()) << text.toStdString();
  EXPECT_EQ(match.captured(2).toStdString(), GetParam().shown);
  // Counted from the start of the program file, the address falls inside it.
  struct stat program {};
  // On Linux this link leads to the running program, so st_size is the size of its own file. An
  // absolute address, with the load base left in, would normally lie far beyond that size.
  ASSERT_EQ(::stat("/proc/self/exe", &program), 0);
  const qulonglong offset = match.captured(1).toULongLong(nullptr, 16);
  EXPECT_GT(offset, 0u);
  EXPECT_LT(offset, static_cast<qulonglong>(program.st_size));
}

// The stop follows another rule than in FailureBoxText: here a closing bracket gets one too, so
// (paren) becomes (paren). while FailureBoxText leaves (see log) as it is. An empty message stays
// empty in both.
INSTANTIATE_TEST_SUITE_P(Texts, LastChanceTextForm,
                         ::testing::Values(LastChance{"gds32 not found", "gds32 not found."},
                                           LastChance{"Ends in a stop.", "Ends in a stop."},
                                           LastChance{"Why?", "Why?."},
                                           LastChance{"(paren)", "(paren)."}, LastChance{"", ""}));

}  // namespace
