#include "Dialogs.h"

#include <dlfcn.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <vector>

#include "core/Exceptions.h"
#include "core/LegacyText.h"
#include "forms/Application.h"
#include "forms/ButtonKeys.h"
#include "forms/Form.h"

namespace forms {
namespace {

constexpr int kTabColumns = 8;
constexpr int kIconSize = 32;
constexpr int kMinButtonWidth = 75;
// Title-bar squares beside a caption: the frame's icon, three buttons (some window managers, as
// openbox, draw minimise and maximise buttons whatever a box asks for), and the room the window
// manager leaves around the caption and at the frame's ends.
constexpr int kCaptionSquares = 6;

// Each tab is filled up to the next multiple of kTabColumns, counted from the last line break: in
// "ab\tc" the tab stands at column 2 and becomes 6 blanks, so c lands at column 8. A tab already
// at column 8 becomes 8 blanks.
QString ExpandTabs(const QString& text) {
  QString out;
  int column = 0;
  for (const QChar c : text) {
    if (c == u'\t') {
      const int blanks = kTabColumns - column % kTabColumns;
      out += QString(blanks, u' ');
      column += blanks;
    } else {
      out += c;
      column = c == u'\n' ? 0 : column + 1;
    }
  }
  return out;
}

// What a person reads of a decoded text: CR LF as a line break, tabs expanded.
QString ShownText(QString shown) {
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return ExpandTabs(shown);
}

QString ShownUtf8(const std::string& text) {
  return ShownText(QString::fromStdString(text));
}

// The program's own 8-bit texts, in the legacy code page.
QString Shown(std::string_view bytes) {
  return ShownUtf8(core::Windows1252ToUtf8(bytes));
}

QString ShownFailure(std::string_view bytes) {
  return ShownUtf8(core::FailureTextToUtf8(bytes));
}

QString ApplicationTitle() {
  return Application ? Shown(Application->Title()) : QString();
}

enum class Icon { kNone, kQuestion, kStop };

// While a box waits for its answer, as the legacy platform ran one: every other top-level window
// disabled (Qt still hands them their closes, which it drops for a window a modal box blocks),
// each form busy, and afterwards the active window and each window's focus given back. A disabled
// window that is activated hands the activation on to the box.
class OtherWindowsDisabled : public QObject {
 public:
  explicit OtherWindowsDisabled(QWidget* box) : box_(box) {
    active_ = QApplication::activeWindow();
    for (QWidget* window : QApplication::topLevelWidgets()) {
      if (window == box || !window->isEnabled()) continue;
      disabled_.push_back({window, window->focusWidget()});
      window->installEventFilter(this);
      window->setEnabled(false);
    }
    TForm::BoxOpened();
  }
  ~OtherWindowsDisabled() override {
    for (const auto& [window, focus] : disabled_) {
      if (!window) continue;
      window->removeEventFilter(this);
      window->setEnabled(true);
      if (focus) focus->setFocus(Qt::ActiveWindowFocusReason);
    }
    if (active_ && active_->isVisible()) active_->activateWindow();
    TForm::BoxClosed();
  }
  OtherWindowsDisabled(const OtherWindowsDisabled&) = delete;
  OtherWindowsDisabled& operator=(const OtherWindowsDisabled&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate && box_->isVisible()) box_->activateWindow();
    return QObject::eventFilter(watched, event);
  }

 private:
  struct Disabled {
    QPointer<QWidget> window;
    QPointer<QWidget> focus;
  };
  QWidget* box_;
  QPointer<QWidget> active_;
  std::vector<Disabled> disabled_;
};

// The one modal box behind every operation here: an optional icon left of the text, the buttons
// centred in one row under it.
class Box : public QDialog {
 public:
  // The caption bar holds the title and a close box only, so the box is never minimised away
  // from the window it belongs to.
  Box(const QString& caption, const QString& text, Icon icon)
      : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                             Qt::WindowCloseButtonHint) {
    setWindowTitle(caption);

    auto* top = new QHBoxLayout;
    top->setSpacing(12);
    if (icon != Icon::kNone) {
      auto* picture = new QLabel(this);
      picture->setObjectName(QStringLiteral("icon"));
      const auto which =
          icon == Icon::kQuestion ? QStyle::SP_MessageBoxQuestion : QStyle::SP_MessageBoxCritical;
      picture->setPixmap(style()->standardIcon(which).pixmap(kIconSize, kIconSize));
      picture->setFixedSize(kIconSize, kIconSize);
      top->addWidget(picture, 0, Qt::AlignTop);
    }
    auto* label = new QLabel(this);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(text);
    label->setFixedSize(WrappedSize(*label, text));
    top->addWidget(label, 1);

    row_ = new QHBoxLayout;
    row_->addStretch(1);
    auto* column = new QVBoxLayout(this);
    column->setSizeConstraint(QLayout::SetFixedSize);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(14);
    column->addLayout(top);
    column->addLayout(row_);
    const QMargins margins = column->contentsMargins();
    column->addStrut(CaptionWidth(caption) - margins.left() - margins.right());
  }

  // Buttons are added left to right; the first one is the default and holds the focus.
  void AddButton(const QString& caption, int code) {
    auto* button = new QPushButton(caption, this);
    button->setAutoDefault(true);
    connect(button, &QPushButton::clicked, this, [this, code] { done(code); });
    buttons_.push_back(button);
    if (buttons_.size() == 1) button->setDefault(true);
  }

  // Esc gives escapeCode; the close box (and Alt+F4) gives closeCode. `owner` is the window the
  // box belongs to, or none.
  int Run(int escapeCode, int closeCode, QWidget* owner) {
    escapeCode_ = escapeCode;
    closeCode_ = closeCode;
    int width = kMinButtonWidth;
    for (QPushButton* button : buttons_) width = std::max(width, button->sizeHint().width());
    for (QPushButton* button : buttons_) {
      button->setFixedWidth(width);
      row_->addWidget(button);
    }
    row_->addStretch(1);
    // A button with the focus answers its plain letter, as the buttons of the main window do.
    InstallButtonKeys(QList<QPushButton*>(buttons_.begin(), buttons_.end()));
    adjustSize();
    Centre();
    buttons_.front()->setFocus(Qt::OtherFocusReason);
    create();
    if (owner != nullptr) windowHandle()->setTransientParent(owner->windowHandle());
    const OtherWindowsDisabled disabled(this);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    connect(this, &QDialog::finished, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::DialogExec);
    return result();
  }

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    // QDialog would answer Esc through reject(), which here gives closeCode_; catching it first
    // keeps the two codes apart.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
      done(escapeCode_);
      return;
    }
    QDialog::keyPressEvent(event);
  }
  void reject() override { done(closeCode_); }

 private:
  static QSize WrappedSize(const QLabel& label, const QString& text) {
    const QScreen* screen = TargetScreen();
    const int limit = screen ? screen->geometry().width() / 2 : 400;
    // The very tall rectangle leaves only the width to limit the text. The result is raised to at
    // least one pixel by one text line, so an empty text still yields a usable label.
    const QRect wrapped =
        label.fontMetrics().boundingRect(QRect(0, 0, limit, 1 << 20), Qt::TextWordWrap, text);
    return {std::max(wrapped.width(), 1), std::max(wrapped.height(), label.fontMetrics().height())};
  }

  // Wide enough for the whole caption in a bold title font beside the frame's icon and close
  // box, as window managers draw it; their title bar cannot be measured before it frames the box.
  int CaptionWidth(const QString& caption) const {
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const QFontMetrics title(font);
    const int square = std::max(style()->pixelMetric(QStyle::PM_TitleBarHeight), title.height());
    return title.horizontalAdvance(caption) + kCaptionSquares * square;
  }

  // The monitor of the active window, else the primary one.
  static QScreen* TargetScreen() {
    if (const QWidget* active = QApplication::activeWindow()) return active->screen();
    return QGuiApplication::primaryScreen();
  }

  void Centre() {
    const QScreen* screen = TargetScreen();
    if (screen == nullptr) return;
    const QRect area = screen->availableGeometry();
    move(area.x() + std::max(0, (area.width() - width()) / 2),
         area.y() + std::max(0, (area.height() - height()) / 2));
  }

  QHBoxLayout* row_ = nullptr;
  std::vector<QPushButton*> buttons_;
  int escapeCode_ = mrCancel;
  int closeCode_ = mrCancel;
};

std::string ProgramName() {
  char path[4096];
  // readlink() adds no terminating zero, so the path is built from the returned length. If the
  // link cannot be read, the name the program was started with serves instead.
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return program_invocation_short_name;
  const std::string full(path, static_cast<std::size_t>(n));
  return full.substr(full.find_last_of('/') + 1);
}

// The window a box belongs to: the main window once it is shown, else the active window.
QWidget* Owner() {
  TForm* main = Application ? Application->MainForm() : nullptr;
  if (main != nullptr && main->isVisible()) return main;
  return QApplication::activeWindow();
}

void ShowFailure(const QString& caption, const QString& text, QWidget* owner) {
  Box box(caption, text, Icon::kStop);
  box.AddButton(QStringLiteral("OK"), mrCancel);
  box.Run(mrCancel, mrCancel, owner);
}

}  // namespace

void MessageBox(std::string_view text) {
  ShowMessage(QString::fromStdString(core::Windows1252ToUtf8(text)));
}

void ShowMessage(const QString& text) {
  Box box(ApplicationTitle(), ShownText(text), Icon::kNone);
  box.AddButton(QStringLiteral("OK"), mrCancel);
  box.Run(mrCancel, mrCancel, Owner());
}

int ConfirmationBox(std::string_view question) {
  Box box(QStringLiteral("Confirm"), Shown(question), Icon::kQuestion);
  box.AddButton(QStringLiteral("&Yes"), mrYes);
  box.AddButton(QStringLiteral("&No"), mrNo);
  const int answer = box.Run(mrNo, mrCancel, Owner());
  return answer == mrYes || answer == mrNo ? answer : mrCancel;
}

void Abort() {
  throw EAbort();
}

void MessageAndStop(std::string_view text) {
  MessageBox(text);
  Abort();
}

std::string FailureBoxText(std::string_view text) {
  std::string shown(text);
  // The unsigned cast makes accented legacy letters (0x80 and up) compare above '.'. "Disk full"
  // gains a full stop, and so does a text ending in "?" (0x3F), but one ending in ")" (0x29) or
  // "!" (0x21) stays as it is.
  if (!shown.empty() && static_cast<unsigned char>(shown.back()) > '.') shown += '.';
  return shown;
}

void FailureBox(const Exception& failure) {
  ShowFailure(ApplicationTitle(), ShownFailure(FailureBoxText(failure.Message())), Owner());
}

std::string LastChanceText(const Exception& failure) {
  auto address = reinterpret_cast<std::uintptr_t>(failure.Address());
  Dl_info module{};
  // An address inside a loaded module becomes an offset from that module's base, which does not
  // depend on where the module was loaded: 0x7f0000012340 in a module at 0x7f0000010000 prints as
  // 00002340. An address dladdr() cannot place is printed unchanged.
  if (address != 0 && ::dladdr(failure.Address(), &module) != 0 && module.dli_fbase != nullptr) {
    address -= reinterpret_cast<std::uintptr_t>(module.dli_fbase);
  }
  char offset[2 * sizeof address + 1];
  std::snprintf(offset, sizeof offset, "%08" PRIXPTR, address);

  const std::string& message = failure.Message();
  std::string text = "Exception ";
  text += failure.ClassName();
  text += " in module ";
  text += ProgramName();
  text += " at ";
  text += offset;
  text += ".\r\n";
  text += message;
  // Unlike FailureBoxText, this adds the full stop after any last byte other than '.', so a text
  // ending in "!" gets one too.
  if (!message.empty() && message.back() != '.') text += '.';
  text += "\r\n";
  return text;
}

void LastChanceBox(const Exception& failure) {
  if (QApplication::instance() == nullptr) return;
  ShowFailure(QStringLiteral("Application Error"), ShownFailure(LastChanceText(failure)), nullptr);
}

}  // namespace forms
