#pragma once
// The desktop as the operator meets it: the box that waits for an answer, and a close asked for
// as a window manager asks for it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace testsupport {

// The one dialog on screen that no later box has disabled.
inline QWidget* OpenBox() {
  QWidget* found = nullptr;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (qobject_cast<QDialog*>(window) != nullptr && window->isVisible() && window->isEnabled()) {
      found = window;
    }
  }
  return found;
}

// Alt+F4 or the close box, taken from the event loop: the window is asked through its platform
// window. Qt drops such a request for a window that a modal window blocks, so none may be open.
inline void AskToClose(QWidget* window) {
  QTimer::singleShot(0, window, [target = QPointer<QWidget>(window)] {
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr) << "a modal window would drop the close";
    if (target && target->windowHandle()) target->windowHandle()->close();
  });
}

}  // namespace testsupport
