// Loaded into the real program with LD_PRELOAD: answers its boxes and works its main window from a
// script, and writes what it saw to a log, so a test can run the program as a black box.
//
// BOXPILOT_SCRIPT: steps separated by ';', taken in order:
//   box:enter | box:esc | box:close   wait for the next modal box, log it, answer it
//   main:log                          wait for the main window to be shown (or minimised), log it
//   main:pick:NAME:TEXT               choose the entry TEXT in the main window's picker NAME
//   main:click:NAME                   click the main window's button NAME
//   main:close                        ask the main window to close
//   main:ask-close                    ask the main window to close while a box is open
//   main:restore                      restore a minimised main window
//   wait:MS                           let MS milliseconds pass
//   await:PATH                        wait until the file PATH exists (the test's signal)
// BOXPILOT_LOG: the log file. Lines: "box|TITLE|TEXT|MAIN_VISIBLE|OWNED" (OWNED 1 when the box is
//   transient for the main window) and
//   "main|VISIBLE|STATE|X|Y|W|H|ITEMS1|ITEMS2" (VISIBLE 0 or 1; STATE normal, maximized or
//   minimized; ITEMS the entries of each picker).

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include "Desktop.h"

namespace {

struct Pilot {
  QStringList steps;
  QString logPath;
  QElapsedTimer waitClock;
  bool waiting = false;
};

Pilot& pilot() {
  static Pilot p;
  return p;
}

void Log(const QString& line) {
  QFile file(pilot().logPath);
  if (file.open(QIODevice::Append | QIODevice::Text)) file.write((line + "\n").toUtf8());
}

QString Escape(QString text) {
  return text.replace("\r", "\\r").replace("\n", "\\n");
}

QWidget* MainWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "TForm1") return w;
  }
  return nullptr;
}

QString BoxText(QWidget* box) {
  if (auto* mb = qobject_cast<QMessageBox*>(box)) return mb->text();
  QStringList texts;
  for (QLabel* label : box->findChildren<QLabel*>()) {
    if (!label->text().isEmpty()) texts << label->text();
  }
  return texts.join(" ");
}

bool Step() {
  Pilot& p = pilot();
  if (p.steps.isEmpty()) return false;
  const QString step = p.steps.first();
  const QStringList part = step.split(':');
  QWidget* modal = testsupport::OpenBox();
  QWidget* main = MainWindow();
  if (part[0] == "wait") {
    if (!p.waiting) {
      p.waiting = true;
      p.waitClock.start();
    }
    if (p.waitClock.elapsed() < part.value(1).toInt()) return false;
    p.waiting = false;
  } else if (part[0] == "await") {
    if (!QFile::exists(step.mid(step.indexOf(':') + 1))) return false;
  } else if (part[0] == "box") {
    if (!modal || !modal->isVisible()) return false;
    const bool owned = main && modal->windowHandle() &&
                       modal->windowHandle()->transientParent() == main->windowHandle();
    Log("box|" + modal->windowTitle() + "|" + Escape(BoxText(modal)) + "|" +
        (main && main->isVisible() ? "1" : "0") + "|" + (owned ? "1" : "0"));
    if (part[1] == "enter") {
      QTest::keyClick(modal, Qt::Key_Return);
    } else if (part[1] == "esc") {
      QTest::keyClick(modal, Qt::Key_Escape);
    } else {
      modal->close();
    }
  } else if (step == "main:ask-close") {
    // As the window manager asks: through the platform window, taken from the event loop.
    if (!main || !modal || !modal->isVisible()) return false;
    QTimer::singleShot(0, main, [main] { main->windowHandle()->close(); });
  } else if (part[0] == "main") {
    if (!main || !(main->isVisible() || main->isMinimized()) || modal) return false;
    if (part[1] == "log") {
      const QString state = main->isMinimized()   ? "minimized"
                            : main->isMaximized() ? "maximized"
                                                  : "normal";
      const auto combos = main->findChildren<QComboBox*>();
      QStringList items;
      for (QComboBox* c : combos) items << QString::number(c->count());
      Log(QString("main|%1|%2|%3|%4|%5|%6|%7")
              .arg(main->isVisible() ? 1 : 0)
              .arg(state)
              .arg(main->frameGeometry().x())
              .arg(main->frameGeometry().y())
              .arg(main->width())
              .arg(main->height())
              .arg(items.join("|")));
    } else if (part[1] == "pick") {
      auto* combo = main->findChild<QComboBox*>(part.value(2));
      if (!combo) return false;
      combo->setCurrentIndex(combo->findText(part.value(3)));
    } else if (part[1] == "click") {
      auto* button = main->findChild<QAbstractButton*>(part.value(2));
      if (!button) return false;
      // Clicked from the event loop: a box the click opens must find this timer free.
      QTimer::singleShot(0, button, &QAbstractButton::click);
      p.steps.removeFirst();
      return false;
    } else if (part[1] == "close") {
      QTimer::singleShot(0, main, &QWidget::close);
      p.steps.removeFirst();
      return false;
    } else if (part[1] == "restore") {
      if (!main->isMinimized()) return false;
      // From the event loop: a box the first showing opens must find this timer free.
      QTimer::singleShot(0, main, [main] { main->setWindowState(Qt::WindowNoState); });
      p.steps.removeFirst();
      return false;
    }
  }
  p.steps.removeFirst();
  return true;
}

void Start() {
  Pilot& p = pilot();
  p.steps = qEnvironmentVariable("BOXPILOT_SCRIPT").split(';', Qt::SkipEmptyParts);
  p.logPath = qEnvironmentVariable("BOXPILOT_LOG");
  auto* timer = new QTimer(QCoreApplication::instance());
  QObject::connect(timer, &QTimer::timeout, [] {
    while (Step()) {
    }
  });
  timer->start(20);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
