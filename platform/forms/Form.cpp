#include "Form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFont>
#include <QFontMetrics>
#include <QScreen>
#include <algorithm>

#include "core/Guard.h"
#include "forms/Application.h"

namespace {

int boxesOpen = 0;

constexpr int kDesignDensity = 96;  // pixels per inch the layouts are given for
constexpr int kDesignFontPixels = 11;
constexpr int kDesignTextHeight = 13;
// The legacy frame around the client area at the design density: 696 x 480 outside, 688 x 446 in.
constexpr QSize kLegacyFrame(8, 34);

// Where the legacy window font is missing, the nearest sans serif that Debian packages give.
void SubstituteLegacyFont() {
  static const bool done = [] {
    QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                               {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    return true;
  }();
  (void)done;
}

// Rounds to nearest, halves away from zero, for a positive denominator; the product is taken in 64
// bits so it cannot overflow. MulDiv(11, 120, 96) is (1320 + 48) / 96 = 14, and -11 gives -14.
int MulDiv(int value, int numerator, int denominator) {
  const long long product = static_cast<long long>(value) * numerator;
  const long long half = denominator / 2;
  return static_cast<int>(product >= 0 ? (product + half) / denominator
                                       : (product - half) / denominator);
}

QSize ScaledSize(QSize size, int numerator, int denominator) {
  // QWIDGETSIZE_MAX means no maximum and has to stay that value.
  auto one = [&](int v) { return v >= QWIDGETSIZE_MAX ? v : MulDiv(v, numerator, denominator); };
  return {one(size.width()), one(size.height())};
}

}  // namespace

TForm::TForm(QWidget* parent) : QWidget(parent) {
  SubstituteLegacyFont();
  QFont legacy(QStringLiteral("MS Sans Serif"));
  legacy.setStyleHint(QFont::SansSerif);
  legacy.setPixelSize(kDesignFontPixels);
  setFont(legacy);
}

TForm::~TForm() {
  // Qt would delete the children only after components_ is gone, so the controls go first, by
  // hand. Popping one by one fixes the reverse order, which a vector's own destruction does not
  // promise.
  DestroyControls();
  while (!components_.empty()) components_.pop_back();
}

void TForm::CleanUp() {
  DestroyControls();
  while (!components_.empty()) {
    components_.back()->ReleaseHandles();
    components_.pop_back();
  }
}

void TForm::DestroyControls() noexcept {
  hide();
  const QObjectList kids = children();
  // The list is a copy, since each delete takes the child out of children().
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
    if ((*it)->isWidgetType()) delete *it;
  }
}

void TForm::ShowFirst(Qt::WindowState state) {
  if (shown_ || pendingFirstShow_) return;
  if (state == Qt::WindowMinimized) {
    pendingFirstShow_ = true;
    setWindowState(Qt::WindowMinimized);
    setVisible(true);
    return;
  }
  RunFirstShow(state);
}

void TForm::RunFirstShow(Qt::WindowState state) {
  shown_ = true;
  pendingFirstShow_ = false;
  ScaleToDensity();
  // A minimised start is on screen while its show handler runs: a close asked for meanwhile, as
  // during a box of the handler, is taken once the handler returns.
  const bool onScreen = isVisible();
  RunHandler([this] { DoShow(); });
  if (onScreen && !isVisible()) return;
  CentreOnScreen();
  if (state == Qt::WindowMaximized) {
    showMaximized();
  } else {
    showNormal();
  }
  raise();
  activateWindow();
  if (focusWidget() == nullptr) FocusFirstControl();
}

// At another density the font follows the density, then every position and size follows the
// font's new text height.
void TForm::ScaleToDensity() {
  const QScreen* where = screen() ? screen() : QGuiApplication::primaryScreen();
  if (where == nullptr) return;
  const int density = qRound(where->logicalDotsPerInch());
  if (density == kDesignDensity) return;
  QFont scaled = font();
  scaled.setPixelSize(MulDiv(kDesignFontPixels, density, kDesignDensity));
  setFont(scaled);
  // From here on sizes follow the text height: if it comes to 17, a width of 100 becomes 131.
  scale_ = QFontMetrics(scaled).height();
  if (scale_ == kDesignTextHeight) return;
  const QList<QWidget*> controls = findChildren<QWidget*>();
  for (QWidget* control : controls) {
    // Read before the limits change, because raising a minimum can resize the control at once; the
    // limits come before setGeometry, which is held to them.
    const QRect r = control->geometry();
    control->setMinimumSize(ScaledSize(control->minimumSize(), scale_, kDesignTextHeight));
    control->setMaximumSize(ScaledSize(control->maximumSize(), scale_, kDesignTextHeight));
    control->setGeometry(MulDiv(r.x(), scale_, kDesignTextHeight),
                         MulDiv(r.y(), scale_, kDesignTextHeight),
                         MulDiv(r.width(), scale_, kDesignTextHeight),
                         MulDiv(r.height(), scale_, kDesignTextHeight));
  }
  resize(ScaledSize(size(), scale_, kDesignTextHeight));
}

void TForm::CentreOnScreen() {
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (primary == nullptr) return;
  // The window manager's frame is known only once it has framed the window: centre for the
  // legacy frame, as the legacy window was.
  const QSize outer = size() + ScaledSize(kLegacyFrame, scale_, kDesignTextHeight);
  const QRect area = primary->geometry();
  // A 688 x 446 window at scale 13 counts as 696 x 480, so on a 1024 x 768 screen it goes to 164,
  // 144.
  move(area.x() + std::max(0, (area.width() - outer.width()) / 2),
       area.y() + std::max(0, (area.height() - outer.height()) / 2));
}

void TForm::FocusFirstControl() {
  // The focus chain is a ring, so coming back to the form ends the search.
  for (QWidget* next = nextInFocusChain(); next != nullptr && next != this;
       next = next->nextInFocusChain()) {
    if ((next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && next->isVisibleTo(this) &&
        next->isEnabled() && next->window() == this) {
      next->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

void TForm::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && pendingFirstShow_ &&
      !(windowState() & Qt::WindowMinimized)) {
    RunFirstShow(Qt::WindowNoState);
  }
}

void TForm::RunHandler(const std::function<void()>& handler) noexcept {
  ++handlersRunning_;
  core::Guarded(handler);
  --handlersRunning_;
  TakeKeptClose();
}

void TForm::TakeKeptClose() {
  if (handlersRunning_ > 0 || boxesOpen > 0 || !closePending_) return;
  closePending_ = false;
  close();
}

bool TForm::KeepClose() noexcept {
  if (handlersRunning_ == 0 && boxesOpen == 0) return false;
  closePending_ = true;
  return true;
}

void TForm::BoxOpened() noexcept {
  ++boxesOpen;
}

void TForm::BoxClosed() noexcept {
  if (--boxesOpen > 0) return;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<TForm*>(window)) form->TakeKeptClose();
  }
}

void TForm::closeEvent(QCloseEvent* event) {
  if (KeepClose()) {
    event->ignore();
    return;
  }
  event->accept();
  if (Application != nullptr && Application->MainForm() == this) Application->Terminate();
}
