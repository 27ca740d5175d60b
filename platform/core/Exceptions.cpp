/*
 * Builds each failure with its text and the address of the code that raised it. Every public
 * constructor reads its own return address and passes it down through the protected constructors
 * to Exception, which stores it. ClassName is overridden at each level, so a handler holding a
 * base reference still gets the name of the actual class.
 */
#include "Exceptions.h"

#include <utility>

// The address has to be read in the outermost constructor; one level deeper it would point into a
// constructor. The noinline attribute in the declaration keeps that frame real.
Exception::Exception(std::string message)
    : Exception(std::move(message), __builtin_return_address(0)) {}
Exception::Exception(std::string message, const void* address)
    : message_(std::move(message)), address_(address) {}
Exception::~Exception() = default;
const char* Exception::ClassName() const noexcept {
  return "Exception";
}

EAbort::EAbort() : Exception("Operation aborted", __builtin_return_address(0)) {}
const char* EAbort::ClassName() const noexcept {
  return "EAbort";
}

EListError::EListError(std::string message)
    : Exception(std::move(message), __builtin_return_address(0)) {}
const char* EListError::ClassName() const noexcept {
  return "EListError";
}

EOSError::EOSError(std::string message, int errorCode)
    : Exception(std::move(message), __builtin_return_address(0)), errorCode_(errorCode) {}
const char* EOSError::ClassName() const noexcept {
  return "EOSError";
}

EDatabaseError::EDatabaseError(std::string message)
    : Exception(std::move(message), __builtin_return_address(0)) {}
EDatabaseError::EDatabaseError(std::string message, const void* address)
    : Exception(std::move(message), address) {}
const char* EDatabaseError::ClassName() const noexcept {
  return "EDatabaseError";
}

EIBError::EIBError(std::string message, long sqlCode, long ibErrorCode)
    : EIBError(std::move(message), sqlCode, ibErrorCode, __builtin_return_address(0)) {}
// Passes on the address it was given, so that derived classes report their own caller.
EIBError::EIBError(std::string message, long sqlCode, long ibErrorCode, const void* address)
    : EDatabaseError(std::move(message), address), sqlCode_(sqlCode), ibErrorCode_(ibErrorCode) {}
const char* EIBError::ClassName() const noexcept {
  return "EIBError";
}

// Both codes are 0, since no status vector stands behind this failure.
EIBClientError::EIBClientError(std::string message)
    : EIBError(std::move(message), 0, 0, __builtin_return_address(0)) {}
const char* EIBClientError::ClassName() const noexcept {
  return "EIBClientError";
}

EIBInterBaseError::EIBInterBaseError(std::string message, long sqlCode, long ibErrorCode)
    : EIBError(std::move(message), sqlCode, ibErrorCode, __builtin_return_address(0)) {}
const char* EIBInterBaseError::ClassName() const noexcept {
  return "EIBInterBaseError";
}
