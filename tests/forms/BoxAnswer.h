#pragma once
// Answers the modal boxes that open while a test waits inside them, and records what they showed.

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "Desktop.h"

class QWidget;
class QPushButton;

namespace formstest {

struct SeenBox {
  QString caption;
  QString text;
  QStringList buttons;  // captions, left to right
  QString focused;      // caption of the button holding the focus
  QString defaultButton;
  bool icon = false;
  bool othersEnabled = false;  // another window on screen took input meanwhile
};

SeenBox Describe(QWidget* box);
QPushButton* Button(QWidget* box, const QString& caption);

// Ways to answer a box, as the operator would.
using testsupport::PressKey;
void TabThenEnter(QWidget* box);
void Click(QWidget* box, const QString& caption);
void CloseBox(QWidget* box);

// While alive, every modal box that opens is described into seen() and answered by `answer`.
class BoxAnswer {
 public:
  explicit BoxAnswer(std::function<void(QWidget*)> answer);
  const std::vector<SeenBox>& seen() const { return seen_; }

 private:
  void Poll();
  std::function<void(QWidget*)> answer_;
  std::vector<SeenBox> seen_;
  QList<QPointer<QWidget>> answered_;
  QTimer timer_;
  static constexpr int kPollsBeforeGivingUp = 500;
  int pollsSinceAnswer_ = 0;
};

}  // namespace formstest
