/*
 * Turns a failed client-library status vector into an EIBInterBaseError that carries the library's
 * message lines and codes, and lets a successful call's result through.
 */
#include "ibx/Status.h"

#include <string>

#include "core/Exceptions.h"
#include "ibx/ClientApi.h"

namespace ibx {

EIBInterBaseError InterBaseError(const ISC_STATUS* status) {
  const ClientApi& api = Client();
  const long sqlCode = api.isc_sqlcode(status);
  const long errorCode = status[1];
  std::string text;
  char line[1024];
  const ISC_STATUS* cursor = status;
  // fb_interpret moves the cursor on by one message per call; zero ends the loop.
  while (api.fb_interpret(line, sizeof line, &cursor) > 0) {
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += line;
  }
  if (!text.empty() && text.back() == '.') text.pop_back();
  return EIBInterBaseError(std::move(text), sqlCode, errorCode);
}

ISC_STATUS StatusVector::Check(ISC_STATUS result) const {
  if (Failed()) throw InterBaseError(vector_);
  return result;
}

}  // namespace ibx
