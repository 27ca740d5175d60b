#pragma once
// The desktop as the operator meets it: the box that waits for an answer, a close asked for as a
// window manager asks for it, and what a window tells the X window system.

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <vector>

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

// A key typed into a box: to the box's own focus, which holds whether or not the box is active
// yet.
void PressKey(QWidget* box, int key);

// True when Qt runs on a real X display (the xcb platform).
bool OnX();

// Alt+F4 or the close box, asked for as the window manager asks, and taken from the event loop:
// on X the WM_DELETE_WINDOW message; elsewhere through the window's platform window, with no
// modal window open (Qt drops the window manager's close for a window a modal window blocks).
void AskToClose(QWidget* window);

// On X: a window's property as 32-bit values, empty when the window has none.
std::vector<std::uint32_t> XProperty(const QWidget* window, const char* name);

}  // namespace testsupport
