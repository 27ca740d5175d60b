#pragma once
// The application object: title, main window, message loop, default failure handler.

#include <QApplication>
#include <functional>
#include <memory>
#include <string>

#include "core/LocalFormats.h"
#include "forms/SiteSettings.h"

class Exception;
class QLocale;
class TForm;

class TApplication : public QApplication {
  Q_OBJECT
 public:
  // Creates the Qt application and installs HandleException as the guard's failure handler.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  // Reads the site settings and hands the system locale's date and time formats to the
  // data-access layer.
  void Initialize();
  const std::string& Title() const noexcept;
  void SetTitle(std::string title);

  // The site settings, read by Initialize; the data-access layer takes client_library from here.
  const forms::SiteSettings& Settings() const noexcept;

  // Builds the form; the first one created becomes the main window. A failure destroys what was
  // built, leaves `reference` empty and propagates.
  template <class T>
  void CreateForm(T*& reference) {
    reference = nullptr;
    auto form = std::make_unique<T>();
    reference = form.get();
    AdoptForm(std::move(form));
  }

  TForm* MainForm() const noexcept;
  // Shows the main window (maximised, minimised or normal, from the launch) and runs the message
  // loop until the main window closes.
  void Run();
  // Asks the message loop to end.
  void Terminate();
  bool Terminated() const noexcept;

  // The default failure handler: the failure box for any failure but the silent stop.
  void HandleException(const Exception& failure);

  // Destroys the forms it owns quietly, the main window last.
  void DestroyForms() noexcept;
  // The application's clean-up: each form, the main window last, through TForm::CleanUp. A
  // failure propagates; the forms not yet cleaned up are then left as they are.
  void CleanUp();
  // After a failed clean-up: the forms left are never destroyed, so the process ends without
  // ending their transactions or connections (the servers roll them back).
  void AbandonForms() noexcept;

  bool notify(QObject* receiver, QEvent* event) override;

 private:
  void AdoptForm(std::unique_ptr<TForm> form);
  void WatchEndSignals();
  struct State;
  std::unique_ptr<State> d_;
};

extern TApplication* Application;

namespace forms {

// A locale's short date and time formats and the names they may use, as plain data in the legacy
// code page.
core::LocalFormats LocalFormatsOf(const QLocale& locale);

// The main block's frame: creates the application object, runs `block`, then the clean-up; a
// failure escaping either reaches the last-chance box and gives exit code 1, else 0. After a
// failure of the block the forms are destroyed quietly.
int RunMainBlock(int& argc, char** argv, const std::function<void()>& block);

}  // namespace forms
