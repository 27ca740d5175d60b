/*
 * Drives one look-up and one copy through the real window, by picking companies and clicking its
 * buttons, and measures their time and memory. The caller must already have built the application
 * object, since an event filter on it answers the modal boxes that would otherwise hold up the
 * clicks. ProgramCopy compares the boxes the filter recorded with those expected at each stage and
 * throws when they differ, so a failed copy yields no figures.
 */
#include "ProgramCopy.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>
#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "Unit1.h"
#include "forms/Application.h"
#include "forms/ComboBox.h"

namespace bench {
namespace {

using Clock = std::chrono::steady_clock;

const std::string kConfirm = "Esta Seguro de Querer Ejecutar Este Proceso?";
const std::string kDone = "Proceso ejecutado";

// Answers every modal box while it lives: Yes to the copy's confirmation, the first button to any
// other. Notes when each box was built (its first event) and when it was answered, so that the
// copy is timed without the boxes' own time.
class BoxAnswerer : public QObject {
 public:
  struct Box {
    std::string text;
    Clock::time_point built;
    Clock::time_point answered;
  };

  BoxAnswerer() { qApp->installEventFilter(this); }
  ~BoxAnswerer() override { qApp->removeEventFilter(this); }

  const std::vector<Box>& Boxes() const noexcept { return boxes_; }
  std::string Texts(std::size_t from = 0) const {
    std::string texts;
    for (std::size_t i = from; i < boxes_.size(); ++i) texts += "\n  \"" + boxes_[i].text + "\"";
    return texts.empty() ? " nothing" : texts;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* dialog = qobject_cast<QDialog*>(watched);
    if (!dialog) return false;
    // A QPointer turns null when its dialog is destroyed, so a later dialog at the same address
    // still counts as a new box.
    if (dialog != current_) {
      current_ = dialog;
      boxes_.push_back({{}, Clock::now(), {}});
    }
    if (event->type() == QEvent::Show) {
      // An index stays valid if boxes_ grows before the timer fires, where a reference might not.
      // With the dialog as the timer's context, nothing fires once it is destroyed.
      const std::size_t index = boxes_.size() - 1;
      boxes_[index].text = TextOf(*dialog);
      // Answered from the box's own loop, once it runs.
      QTimer::singleShot(0, dialog, [this, dialog, index] { Answer(*dialog, index); });
    }
    return false;
  }

 private:
  static std::string TextOf(const QDialog& dialog) {
    if (auto* label = dialog.findChild<QLabel*>(QStringLiteral("text"))) {
      return label->text().toStdString();
    }
    QStringList texts;
    for (QLabel* label : dialog.findChildren<QLabel*>()) texts << label->text();
    return texts.join(' ').toStdString();
  }

  void Answer(QDialog& dialog, std::size_t index) {
    const QList<QPushButton*> buttons = dialog.findChildren<QPushButton*>();
    QPushButton* answer = buttons.isEmpty() ? nullptr : buttons.front();
    if (boxes_[index].text == kConfirm) {
      for (QPushButton* button : buttons) {
        if (button->text() == QStringLiteral("&Yes")) answer = button;
      }
    }
    // Taken before the click, because the handler's work can resume as soon as the box closes.
    boxes_[index].answered = Clock::now();
    if (answer) {
      answer->click();
    } else {
      dialog.reject();
    }
  }

  std::vector<Box> boxes_;
  QPointer<QDialog> current_;
};

// A "VmRSS"-style line of /proc/self/status, in kB.
long StatusKb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The colon keeps a longer field name from matching, and stol skips the blanks and stops at
    // the unit: "VmRSS:   51200 kB" gives 51200.
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  }
  throw std::runtime_error("no " + key + " in /proc/self/status");
}

void Pick(TComboBox& picker, const std::string& code) {
  const int entry = picker.findText(QString::fromStdString(code));
  if (entry < 0) throw std::runtime_error("no company " + code + " in the pickers");
  picker.setCurrentIndex(entry);
}

}  // namespace

ProgramResult ProgramCopy(const std::string& originCode, const std::string& destinationCode) {
  // Installed before the window exists, so that even a box shown at start is recorded and
  // answered.
  BoxAnswerer answerer;
  Application->Initialize();
  auto form = std::make_unique<TForm1>();
  form->ShowFirst(Qt::WindowNoState);
  QApplication::processEvents();
  if (!answerer.Boxes().empty()) {
    throw std::runtime_error("the window showed at start:" + answerer.Texts());
  }
  ProgramResult result;
  result.startKb = StatusKb("VmRSS");

  Pick(*form->ComboBox1, originCode);
  const Clock::time_point lookup = Clock::now();
  QTest::mouseClick(form->Button1, Qt::LeftButton);
  QApplication::processEvents();
  result.lookupSeconds = std::chrono::duration<double>(Clock::now() - lookup).count();
  if (!answerer.Boxes().empty()) {
    throw std::runtime_error("the look-up of " + originCode + " showed:" + answerer.Texts());
  }

  Pick(*form->ComboBox2, destinationCode);
  QTest::mouseClick(form->Button2, Qt::LeftButton);
  QApplication::processEvents();
  const std::vector<BoxAnswerer::Box>& boxes = answerer.Boxes();
  if (boxes.size() != 2 || boxes[0].text != kConfirm || boxes[1].text != kDone) {
    throw std::runtime_error("the copy into " + destinationCode + " showed:" + answerer.Texts());
  }

  // Leaves out the wait for the confirmation and the closing message: answered at 2.0 s and built
  // at 5.5 s gives 3.5 s.
  result.copySeconds = std::chrono::duration<double>(boxes[1].built - boxes[0].answered).count();
  // This peak covers the process's whole life, start and look-up included, so a second call in the
  // same process could report the first one's peak.
  result.peakKb = StatusKb("VmHWM");
  for (const BoxAnswerer::Box& box : boxes) result.boxes.push_back(box.text);
  form.reset();
  // Deferred deletions normally wait for an event loop, and none is running here, so they are
  // delivered by hand.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return result;
}

}  // namespace bench
