#include "Guard.h"

#include <new>
#include <utility>

#include "Exceptions.h"

namespace core {
namespace {
FailureHandler& Handler() {
  static FailureHandler handler;
  return handler;
}

void Deliver(const Exception& failure) noexcept {
  try {
    if (Handler()) Handler()(failure);
  } catch (...) {
    // The handler itself failed (a box that could not be shown): nothing more can be said.
  }
}
}  // namespace

void SetFailureHandler(FailureHandler handler) {
  Handler() = std::move(handler);
}

void HandleCurrentFailure() noexcept {
  try {
    throw;
  } catch (const Exception& failure) {
    Deliver(failure);
  } catch (const std::bad_alloc&) {
    Deliver(Exception("Out of memory"));
  } catch (const std::exception& failure) {
    Deliver(Exception(failure.what()));
  } catch (...) {
    Deliver(Exception("Unknown failure"));
  }
}

}  // namespace core
