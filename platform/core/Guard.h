#pragma once
// The one guard at every entry from Qt into the program: no failure ever crosses into Qt.

#include <functional>

class Exception;

namespace core {

using FailureHandler = std::function<void(const Exception&)>;

// Installs the handler that every guarded failure reaches (the application's default failure
// handler); without one, failures are dropped.
void SetFailureHandler(FailureHandler handler);

// Hands the exception in flight to `deliver` as an Exception; a non-Exception failure is turned
// into one carrying its what() text. Call only inside a catch block.
void DeliverCurrentFailure(const FailureHandler& deliver) noexcept;

// DeliverCurrentFailure to the installed failure handler.
void HandleCurrentFailure() noexcept;

// Runs fn; a failure escaping it goes to the failure handler and never out of this call.
template <class F>
void Guarded(F&& fn) noexcept {
  try {
    fn();
  } catch (...) {
    HandleCurrentFailure();
  }
}

}  // namespace core
