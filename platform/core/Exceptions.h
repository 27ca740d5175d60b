#pragma once
// The failure classes. Each carries its text as 8-bit bytes and the code address that raised it.

#include <exception>
#include <string>

class Exception : public std::exception {
 public:
  // Records the caller's address as the place the failure was raised.
  [[gnu::noinline]] explicit Exception(std::string message);
  ~Exception() override;

  const std::string& Message() const noexcept { return message_; }
  virtual const char* ClassName() const noexcept;
  // Code address of the constructor's caller: where the failure was raised.
  const void* Address() const noexcept { return address_; }
  const char* what() const noexcept override { return message_.c_str(); }

 protected:
  Exception(std::string message, const void* address);

 private:
  std::string message_;
  const void* address_;
};

// The silent stop: ends the running handler and is never shown.
class EAbort : public Exception {
 public:
  [[gnu::noinline]] EAbort();
  const char* ClassName() const noexcept override;
};

class EListError : public Exception {
 public:
  [[gnu::noinline]] explicit EListError(std::string message);
  const char* ClassName() const noexcept override;
};

class EOSError : public Exception {
 public:
  [[gnu::noinline]] EOSError(std::string message, int errorCode);
  const char* ClassName() const noexcept override;
  int ErrorCode() const noexcept { return errorCode_; }

 private:
  int errorCode_;
};

class EDatabaseError : public Exception {
 public:
  [[gnu::noinline]] explicit EDatabaseError(std::string message);
  const char* ClassName() const noexcept override;

 protected:
  EDatabaseError(std::string message, const void* address);
};

class EIBError : public EDatabaseError {
 public:
  [[gnu::noinline]] EIBError(std::string message, long sqlCode = 0, long ibErrorCode = 0);
  const char* ClassName() const noexcept override;
  long SQLCode() const noexcept { return sqlCode_; }
  // The first error code of the client library's status vector, 0 for the layer's own failures.
  long IBErrorCode() const noexcept { return ibErrorCode_; }

 protected:
  EIBError(std::string message, long sqlCode, long ibErrorCode, const void* address);

 private:
  long sqlCode_;
  long ibErrorCode_;
};

// A failure found by the data-access layer itself, before or without the client library.
class EIBClientError : public EIBError {
 public:
  [[gnu::noinline]] explicit EIBClientError(std::string message);
  const char* ClassName() const noexcept override;
};

// A failure that the client library reported in a status vector.
class EIBInterBaseError : public EIBError {
 public:
  [[gnu::noinline]] EIBInterBaseError(std::string message, long sqlCode, long ibErrorCode);
  const char* ClassName() const noexcept override;
};
