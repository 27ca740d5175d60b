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

}  // namespace

void SetFailureHandler(FailureHandler handler) {
  Handler() = std::move(handler);
}

void DeliverCurrentFailure(const FailureHandler& deliver) noexcept {
  try {
    try {
      throw;
    } catch (const Exception& failure) {
      deliver(failure);
    } catch (const std::bad_alloc&) {
      deliver(Exception("Out of memory"));
    } catch (const std::exception& failure) {
      deliver(Exception(failure.what()));
    } catch (...) {
      deliver(Exception("Unknown failure"));
    }
  } catch (...) {
    // The handler itself failed (a box that could not be shown): nothing more can be said.
  }
}

void HandleCurrentFailure() noexcept {
  if (Handler()) DeliverCurrentFailure(Handler());
}

}  // namespace core
