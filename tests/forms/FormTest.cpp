// The window base: the first showing, the minimised start, the focus, the order of destruction.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <string>
#include <vector>

#include "BoxAnswer.h"
#include "core/Exceptions.h"
#include "forms/Form.h"

namespace {

using formstest::BoxAnswer;

// A window of the legacy client size whose show handler records whether the window was visible.
class ProbeForm : public TForm {
 public:
  // With fail set, the show handler throws once it has recorded the visibility.
  explicit ProbeForm(bool fail = false) : fail_(fail) {
    resize(688, 446);
    auto* layout = new QVBoxLayout(this);
    first = new QLineEdit(this);
    second = new QPushButton("&Salir", this);
    layout->addWidget(first);
    layout->addWidget(second);
  }
  std::vector<bool> visibleAtShow;
  QLineEdit* first;
  QPushButton* second;

 protected:
  void DoShow() override {
    // Recorded before the throw, so a failed showing is counted as well.
    visibleAtShow.push_back(isVisible());
    if (fail_) throw EIBInterBaseError("Unable to complete network request to host x", -902, 1);
  }

 private:
  bool fail_;
};

// Gives the top left corner that centres a window of this outer size, never below zero. The tests
// pass 696 by 480, the client size plus 8 and 34 for the frame; on a screen of 1024 by 768 that
// gives (164, 144).
QPoint CentreFor(QSize outer) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  return {std::max(0, (screen.width() - outer.width()) / 2),
          std::max(0, (screen.height() - outer.height()) / 2)};
}

TEST(FormFirstShow, FailureInTheShowHandlerIsShownBeforeTheWindowWhichThenOpensCentred) {
  ProbeForm form(true);
  // Starts as true so that the later check for false also fails if the answer never ran.
  bool visibleAtBox = true;
  BoxAnswer answer([&](QWidget* box) {
    visibleAtBox = form.isVisible();
    formstest::PressKey(box, Qt::Key_Return);
  });
  form.ShowFirst(Qt::WindowNoState);
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, "Unable to complete network request to host x.");
  EXPECT_FALSE(visibleAtBox);
  EXPECT_EQ(form.visibleAtShow, std::vector<bool>{false});
  EXPECT_TRUE(form.isVisible());
  EXPECT_EQ(form.pos(), CentreFor({696, 480}));
  EXPECT_EQ(form.focusWidget(), form.first);
}

// Restoring the window from the maximised state must bring it to the centred place, not to
// wherever it was before it was maximised.
TEST(FormFirstShow, MaximisedStartRunsTheShowHandlerFirst) {
  ProbeForm form;
  form.ShowFirst(Qt::WindowMaximized);
  EXPECT_EQ(form.visibleAtShow, std::vector<bool>{false});
  EXPECT_TRUE(form.isMaximized());
  form.showNormal();
  EXPECT_EQ(form.pos(), CentreFor({696, 480}));
}

TEST(FormFirstShow, MinimisedStartDefersEverythingToTheFirstRestoreOnly) {
  ProbeForm form;
  form.ShowFirst(Qt::WindowMinimized);
  EXPECT_TRUE(form.isMinimized());
  // While the window is only an icon the handler must not have run; the first restore below runs
  // it, centres the window and sets the focus.
  EXPECT_TRUE(form.visibleAtShow.empty());

  form.showNormal();
  EXPECT_EQ(form.visibleAtShow.size(), 1u);
  EXPECT_FALSE(form.isMinimized());
  EXPECT_EQ(form.pos(), CentreFor({696, 480}));
  EXPECT_EQ(form.focusWidget(), form.first);

  // Neither a second restore nor another ShowFirst may run the handler again, so the count stays
  // at one.
  form.showMinimized();
  form.showNormal();
  form.ShowFirst(Qt::WindowNoState);
  EXPECT_EQ(form.visibleAtShow.size(), 1u);
}

TEST(FormFirstShow, SmallScreenPlacesTheWindowAtTheCorner) {
  ProbeForm form;
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // Centring would give (w - (w + 100)) / 2 = -50, or less with a frame, which has to be raised to
  // 0.
  form.resize(screen.width() + 100, screen.height() + 100);
  form.ShowFirst(Qt::WindowNoState);
  EXPECT_EQ(form.pos(), QPoint(0, 0));
}

TEST(Form, EscapeDoesNotCloseTheWindow) {
  ProbeForm form;
  form.ShowFirst(Qt::WindowNoState);
  // Escape is sent once to a child control and once to the window itself, as the key can arrive
  // either way.
  QTest::keyClick(form.first, Qt::Key_Escape);
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_TRUE(form.isVisible());
}

TEST(Form, LegacyFontAtTheDesignDensity) {
  ProbeForm form;
  EXPECT_EQ(form.font().family(), "MS Sans Serif");
  EXPECT_EQ(form.font().pixelSize(), 11);
  EXPECT_EQ(form.first->font().pixelSize(), 11);
  form.ShowFirst(Qt::WindowNoState);
  EXPECT_EQ(form.size(), QSize(688, 446));  // at 96 dpi nothing is scaled
}

// Destruction order: the controls first, the last created first, then the components likewise.
std::vector<std::string>* gDestroyed = nullptr;

// The destructor body runs before the base class is destroyed, so Name() can still be read there.
// gDestroyed must point to a live log at that moment.
class LoggedComponent : public TComponent {
 public:
  using TComponent::TComponent;
  ~LoggedComponent() override { gDestroyed->push_back(Name()); }
};

class LoggedControl : public QWidget {
 public:
  LoggedControl(const char* name, QWidget* parent) : QWidget(parent), name_(name) {}
  ~LoggedControl() override { gDestroyed->push_back(name_); }

 private:
  std::string name_;
};

TEST(Form, DestroysControlsThenComponentsEachLastCreatedFirst) {
  std::vector<std::string> log;
  gDestroyed = &log;
  {
    // The inner block destroys the form while the log and the pointer to it are still valid.
    TForm form;
    form.Own<LoggedComponent>("IBDatabase1");
    // The form owns its controls as their Qt parent, so nothing deletes them here.
    new LoggedControl("DBGrid1", &form);
    auto* panel = new LoggedControl("Panel1", &form);
    new LoggedControl("Button1", panel);
    form.Own<LoggedComponent>("IBTransaction1");
    form.Own<LoggedComponent>("IBQuery22");
  }
  gDestroyed = nullptr;
  // Panel1 precedes Button1 because a widget's own destructor body logs before QWidget deletes its
  // children. Panel1 before DBGrid1 reverses the order in which Qt by itself deletes children. The
  // components follow after all the controls, though they were created between them.
  EXPECT_EQ(log, (std::vector<std::string>{"Panel1", "Button1", "DBGrid1", "IBQuery22",
                                           "IBTransaction1", "IBDatabase1"}));
}

}  // namespace
