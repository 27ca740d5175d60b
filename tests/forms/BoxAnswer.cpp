/*
 * While a test is blocked inside a modal box, a timer fires in the box's own event loop every 10
 * ms, finds the box, records what it shows and hands it to the test's answer. The answers press
 * keys, click or close, so the blocked call can return. A box is described and answered once; one
 * that outlives its answer is reported as a failure and closed.
 */
#include "BoxAnswer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <algorithm>

namespace formstest {

QPushButton* Button(QWidget* box, const QString& caption) {
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    if (button->text() == caption) return button;
  }
  return nullptr;
}

SeenBox Describe(QWidget* box) {
  SeenBox seen;
  seen.caption = box->windowTitle();
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (window != box && window->isVisible() && window->isEnabled()) seen.othersEnabled = true;
  }
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (!label->pixmap().isNull()) {
      seen.icon = true;
    } else {
      seen.text = label->text();
    }
  }
  QList<QPushButton*> buttons = box->findChildren<QPushButton*>();
  std::sort(buttons.begin(), buttons.end(),
            [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
  for (QPushButton* button : buttons) {
    seen.buttons << button->text();
    // hasFocus() is false while the box is not the active window; focusWidget() still names the
    // child that would get the focus.
    if (button->hasFocus() || box->focusWidget() == button) seen.focused = button->text();
    if (button->isDefault()) seen.defaultButton = button->text();
  }
  return seen;
}

void TabThenEnter(QWidget* box) {
  PressKey(box, Qt::Key_Tab);
  PressKey(box, Qt::Key_Return);
}

void Click(QWidget* box, const QString& caption) {
  QTest::mouseClick(Button(box, caption), Qt::LeftButton);
}

void CloseBox(QWidget* box) {
  box->close();
}

BoxAnswer::BoxAnswer(std::function<void(QWidget*)> answer) : answer_(std::move(answer)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
  timer_.start(10);
}

void BoxAnswer::Poll() {
  QWidget* box = testsupport::OpenBox();
  if (box == nullptr || !box->isVisible()) return;
  // Entries turn null when their box is destroyed, so a new box at the same address counts as
  // unanswered.
  if (answered_.contains(box)) {
    // An answer that did not close its box would leave the test waiting inside it for ever.
    if (++pollsSinceAnswer_ > kPollsBeforeGivingUp) {
      ADD_FAILURE() << "the box \"" << box->windowTitle().toStdString() << "\" ignored its answer";
      box->close();
    }
    return;
  }
  pollsSinceAnswer_ = 0;
  answered_.append(box);
  seen_.push_back(Describe(box));
  answer_(box);
}

}  // namespace formstest
