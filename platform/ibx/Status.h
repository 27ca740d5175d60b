#pragma once
// The client library's status vectors and the one way a failed one becomes a failure.

#include <ibase.h>

class EIBInterBaseError;

namespace ibx {

// The failure a status vector reports: its fb_interpret lines joined by "\r\n", one full stop
// at the very end removed; SQLCode from isc_sqlcode, IBErrorCode the first error code.
EIBInterBaseError InterBaseError(const ISC_STATUS* status);

// The answer of one client-library call. Used as `status.Check(Client().isc_x(status, ...))`.
class StatusVector {
 public:
  StatusVector() noexcept = default;
  StatusVector(const StatusVector&) = delete;
  StatusVector& operator=(const StatusVector&) = delete;

  operator ISC_STATUS*() noexcept { return vector_; }
  bool Failed() const noexcept { return vector_[0] == 1 && vector_[1] != 0; }
  // Gives the call's own result when it succeeded; throws its EIBInterBaseError otherwise.
  ISC_STATUS Check(ISC_STATUS result) const;

 private:
  ISC_STATUS_ARRAY vector_{};
};

}  // namespace ibx
