#pragma once
// A top-level window that owns its non-visual components and runs its show handler once, before
// it first becomes visible.

#include <QWidget>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/Component.h"

class TForm : public QWidget {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);
  // Destroys the window, then its controls (last created first), then its components (last
  // created first), quietly.
  ~TForm() override;

  // The application's clean-up of this window: as the destructor, but each component's explicit
  // release step comes before its destruction. A failing step propagates and leaves that component
  // and the ones created before it in place.
  void CleanUp();

  // Takes ownership of a component; components are destroyed in the reverse order of adoption.
  template <class T, class... Args>
  T* Own(Args&&... args) {
    auto component = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = component.get();
    components_.push_back(std::move(component));
    return raw;
  }

  // The first showing: the show handler (guarded), centring on the screen, then visible in the
  // given state. A minimised start defers all of it to the first restore.
  void ShowFirst(Qt::WindowState state);

  // Runs one of the window's event handlers inside the guard. A close asked for meanwhile is kept
  // and taken once the outermost handler has returned and no box is open.
  void RunHandler(const std::function<void()>& handler) noexcept;
  // While a handler runs or a box is open: keeps a close asked for and gives true; otherwise
  // false.
  bool KeepClose() noexcept;

  // A box waiting for its answer keeps every form busy, as a handler does; the last one closed
  // hands each form the close it kept, unless a handler of the form still runs.
  static void BoxOpened() noexcept;
  static void BoxClosed() noexcept;

 protected:
  // The window's OnShow event; runs inside the guard.
  virtual void DoShow() {}
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void RunFirstShow(Qt::WindowState state);
  void ScaleToDensity();
  void CentreOnScreen();
  void FocusFirstControl();
  void DestroyControls() noexcept;
  void TakeKeptClose();
  std::vector<std::unique_ptr<TComponent>> components_;
  int handlersRunning_ = 0;
  bool closePending_ = false;
  bool shown_ = false;
  bool pendingFirstShow_ = false;
  int scale_ = 13;  // the window font's text height; 13 at the design density
};
