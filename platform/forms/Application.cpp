/*
 * Joins Qt's event loop to the program's forms, its failure handling and its way of ending.
 * RunMainBlock builds the application object, runs the caller's block and then cleans up the
 * forms, newest first. While the loop runs, notify catches what an event handler throws and passes
 * it through core's installed handler to HandleException. Signals take a longer way: the handler
 * writes a byte to a pipe, and a notifier on the loop reads it and calls Terminate.
 */
#include "Application.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QLocale>
#include <QSocketNotifier>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <cstring>
#include <iostream>
#include <string_view>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "core/Guard.h"
#include "core/LegacyText.h"
#include "core/LocalFormats.h"
#include "forms/Dialogs.h"
#include "forms/Form.h"

TApplication* Application = nullptr;

// Owns the forms; mainForm only points into that list, so each routine that empties the list
// clears mainForm first.
struct TApplication::State {
  std::string title;
  forms::SiteSettings settings;
  std::vector<std::unique_ptr<TForm>> forms;  // in the order of creation
  TForm* mainForm = nullptr;
  Qt::WindowState launchState = Qt::WindowNoState;
  bool terminated = false;
};

namespace {
// The launch's show command, which Linux lacks, from the command line.
Qt::WindowState LaunchState(int argc, char** argv) {
  // The last matching argument wins: "--maximized --minimized" starts minimised.
  Qt::WindowState state = Qt::WindowNoState;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--maximized") == 0) state = Qt::WindowMaximized;
    if (std::strcmp(argv[i], "--minimized") == 0) state = Qt::WindowMinimized;
  }
  return state;
}

// The session's end (SIGTERM, SIGHUP) or an interrupt reaches the loop through this pipe.
int endSignalPipe[2] = {-1, -1};

// Runs in signal context, where few calls are allowed; write is one of them. If the pipe is full
// the byte is lost harmlessly, since those already waiting wake the loop.
void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t ignored = ::write(endSignalPipe[1], &byte, 1);
}
}  // namespace

TApplication::TApplication(int& argc, char** argv)
    : QApplication(argc, argv), d_(std::make_unique<State>()) {
  d_->launchState = LaunchState(argc, argv);
  // The built-in "Windows" style: drop-down lists honour maxVisibleItems, as the legacy ones did.
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Windows"))) setStyle(style);
  // Only the main window's closing ends the program, never another window's.
  setQuitOnLastWindowClosed(false);
  Application = this;
  WatchEndSignals();
  core::SetFailureHandler([](const Exception& failure) {
    if (Application != nullptr) Application->HandleException(failure);
  });
}

// Forms go first, so a failure handled while they are being destroyed still finds the handler and
// the global pointer.
TApplication::~TApplication() {
  DestroyForms();
  core::SetFailureHandler(nullptr);
  if (Application == this) Application = nullptr;
}

// Ending the session ends the program as closing its window does: the loop stops once the
// message in hand is done, and the clean-up follows.
void TApplication::WatchEndSignals() {
  // The pipe is made once per process and reused. If it cannot be made, the signals keep the
  // disposition they had.
  if (endSignalPipe[0] < 0 && ::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) sigaction(signal, &action, nullptr);
  auto* notifier = new QSocketNotifier(endSignalPipe[0], QSocketNotifier::Read, this);
  connect(notifier, &QSocketNotifier::activated, this, [this] {
    char bytes[16];
    // Empties the non-blocking pipe until read finds nothing, so several signals close together
    // end in one Terminate.
    while (::read(endSignalPipe[0], bytes, sizeof bytes) > 0) {
    }
    Terminate();
  });
}

void TApplication::Initialize() {
  d_->settings = forms::SiteSettings::Load();
  core::SetLocalFormats(forms::LocalFormatsOf(QLocale::system()));
}

const std::string& TApplication::Title() const noexcept {
  return d_->title;
}

void TApplication::SetTitle(std::string title) {
  d_->title = std::move(title);
}

const forms::SiteSettings& TApplication::Settings() const noexcept {
  return d_->settings;
}

TForm* TApplication::MainForm() const noexcept {
  return d_->mainForm;
}

void TApplication::AdoptForm(std::unique_ptr<TForm> form) {
  // The pointer must be taken before the move below, which leaves `form` empty.
  if (d_->mainForm == nullptr) d_->mainForm = form.get();
  d_->forms.push_back(std::move(form));
}

void TApplication::Run() {
  for (const QString& text : d_->settings.Notices()) {
    std::cerr << text.toStdString() << std::endl;
    forms::ShowMessage(text);
  }
  // A notice's box runs its own loop, so a signal can call Terminate before exec starts. Qt's exit
  // does not stop a loop started later; the flag does.
  if (d_->mainForm == nullptr || d_->terminated) return;
  d_->mainForm->ShowFirst(d_->launchState);
  if (!d_->terminated) exec();
}

void TApplication::Terminate() {
  d_->terminated = true;
  exit(0);
}

bool TApplication::Terminated() const noexcept {
  return d_->terminated;
}

void TApplication::HandleException(const Exception& failure) {
  // A grab left by an interrupted mouse action would keep clicks from reaching the failure box.
  if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
  if (dynamic_cast<const EAbort*>(&failure) != nullptr) return;
  forms::FailureBox(failure);
}

void TApplication::DestroyForms() noexcept {
  d_->mainForm = nullptr;
  while (!d_->forms.empty()) {
    // The form leaves the list before its destructor runs, so code called from there no longer
    // finds it in the list.
    std::unique_ptr<TForm> last = std::move(d_->forms.back());
    d_->forms.pop_back();
    last.reset();
  }
}

void TApplication::CleanUp() {
  d_->mainForm = nullptr;
  while (!d_->forms.empty()) {
    // A form is removed only after its CleanUp returns. If the second of three fails, the third is
    // gone and the first two stay for AbandonForms.
    d_->forms.back()->CleanUp();
    d_->forms.pop_back();
  }
}

void TApplication::AbandonForms() noexcept {
  d_->mainForm = nullptr;
  // Releasing without deleting is deliberate: clearing the list alone would run the destructors.
  for (std::unique_ptr<TForm>& form : d_->forms) static_cast<void>(form.release());
  d_->forms.clear();
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Must stay inside the catch block, because the exception in flight is rethrown there to find
    // its type.
    core::HandleCurrentFailure();
    return true;
  }
}

namespace forms {

core::LocalFormats LocalFormatsOf(const QLocale& locale) {
  const auto bytes = [](const QString& text) {
    return core::Utf8ToWindows1252(text.toStdString());
  };
  core::LocalFormats formats;
  formats.shortDate = bytes(locale.dateFormat(QLocale::ShortFormat));
  formats.shortTime = bytes(locale.timeFormat(QLocale::ShortFormat));
  formats.amText = bytes(locale.amText());
  formats.pmText = bytes(locale.pmText());
  for (int i = 0; i < 12; ++i) {
    // Qt counts months from 1, and days from 1 for Monday, while the arrays start at 0.
    formats.monthNames[i] = bytes(locale.monthName(i + 1, QLocale::LongFormat));
    formats.shortMonthNames[i] = bytes(locale.monthName(i + 1, QLocale::ShortFormat));
  }
  for (int i = 0; i < 7; ++i) {
    formats.dayNames[i] = bytes(locale.dayName(i + 1, QLocale::LongFormat));
    formats.shortDayNames[i] = bytes(locale.dayName(i + 1, QLocale::ShortFormat));
  }
  return formats;
}

namespace {
void LastChance(const Exception& failure) noexcept {
  try {
    std::string text = core::FailureTextToUtf8(LastChanceText(failure));
    // Drops the CR of each CR LF pair, so "a\r\nb" reaches the terminal as "a\nb".
    for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 1);
    std::cerr << text << std::flush;
    LastChanceBox(failure);
  } catch (...) {
    // The box itself failed: the text is already on stderr.
  }
}
}  // namespace

int RunMainBlock(int& argc, char** argv, const std::function<void()>& block) {
  TApplication application(argc, argv);
  try {
    block();
  } catch (...) {
    // The box is shown while the application object and forms still exist; only then are the forms
    // destroyed.
    core::DeliverCurrentFailure(LastChance);
    application.DestroyForms();
    return 1;
  }
  try {
    application.CleanUp();
  } catch (...) {
    core::DeliverCurrentFailure(LastChance);
    // Empties the list before `application` goes out of scope, so its destructor finds no form to
    // destroy.
    application.AbandonForms();
    return 1;
  }
  return 0;
}

}  // namespace forms
