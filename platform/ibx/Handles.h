#pragma once
// Move-only owners of the client library's handles and of the XSQLDA descriptors. Destructors
// end their handle quietly; the explicit operations throw EIBInterBaseError.

#include <ibase.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ibx {

// Refuses a length that does not fit the client API's field for it (at most `limit` `unit`) with
// an EIBClientError naming `what` and the limit; lengths are never cut to fit.
void RequireFits(std::size_t length, std::size_t limit, std::string_view what,
                 std::string_view unit = "bytes");

// Refuses a value holding a NUL byte, at which the client library would end it, with an
// EIBClientError naming `what`; a value is never cut.
void RequireNoNul(std::string_view value, std::string_view what);

// Whether `name` begins, after leading blanks, with a drive letter and a colon: a local Windows
// path, which the client library would read as the server named by the letter.
bool IsDrivePath(std::string_view name) noexcept;

// One attachment to a database.
class Attachment {
 public:
  Attachment() noexcept = default;
  Attachment(Attachment&& other) noexcept;
  Attachment& operator=(Attachment&& other) noexcept;
  ~Attachment();

  bool Attached() const noexcept { return handle_ != 0; }
  isc_db_handle* get() noexcept { return &handle_; }
  // Attaches `name` with the database parameter buffer `dpb`; a name that names no server is
  // opened by the embedded engine alone. A drive path fails as a missing file does, with nothing
  // attached or looked up; a name holding a NUL, or a name or buffer too long, is refused.
  void Attach(const std::string& name, const std::string& dpb);
  // The database's own SQL dialect; 1 when it reports none.
  int DatabaseDialect();
  // On failure stays attached.
  void Detach();
  // Detaches, ignoring any failure.
  void DetachQuietly() noexcept;

 private:
  isc_db_handle handle_ = 0;
};

// One transaction; the destructor rolls a running one back.
class TransactionHandle {
 public:
  TransactionHandle() noexcept = default;
  TransactionHandle(TransactionHandle&& other) noexcept;
  TransactionHandle& operator=(TransactionHandle&& other) noexcept;
  ~TransactionHandle();

  bool Active() const noexcept { return handle_ != 0; }
  isc_tr_handle* get() noexcept { return &handle_; }
  // Starts one transaction over the attachments with the parameter buffer `tpb` (empty: none).
  void Start(const std::vector<isc_db_handle*>& databases, const std::string& tpb);
  void Commit();
  void CommitRetaining();
  void Rollback();
  void RollbackRetaining();
  // Commits, rolls back when the commit fails; afterwards holds no handle whatever happened.
  void CommitOrRollbackQuietly() noexcept;
  void RollbackQuietly() noexcept;

 private:
  isc_tr_handle handle_ = 0;
};

// One DSQL statement. alloc_statement2 keeps the address of the handle to clear it when the
// attachment goes, so the handle lives in a heap cell whose address never changes.
class StatementHandle {
 public:
  StatementHandle() noexcept = default;
  StatementHandle(StatementHandle&& other) noexcept;
  StatementHandle& operator=(StatementHandle&& other) noexcept;
  ~StatementHandle();

  bool Allocated() const noexcept { return cell_ && *cell_ != 0; }
  isc_stmt_handle* get() noexcept { return cell_.get(); }
  void Allocate(isc_db_handle* database);
  // Closes an open cursor, ignoring any failure; the statement stays prepared.
  void CloseCursorQuietly() noexcept;
  // Drops the statement; throws EIBInterBaseError when it cannot be dropped (its connection
  // lost), keeping the handle.
  void Drop();
  // Drops the statement, ignoring any failure.
  void Release() noexcept;

 private:
  std::unique_ptr<isc_stmt_handle> cell_;
};

// Whole-blob transfers in a transaction.
std::string ReadBlob(isc_db_handle* database, isc_tr_handle* transaction, ISC_QUAD id);
ISC_QUAD WriteBlob(isc_db_handle* database, isc_tr_handle* transaction, std::string_view content);

// One XSQLDA and the storage its variables point at: one block holding every column's data and
// null indicator, laid out once after the describe.
class Sqlda {
 public:
  explicit Sqlda(int capacity = 1);
  Sqlda(Sqlda&&) noexcept = default;
  Sqlda& operator=(Sqlda&&) noexcept = default;

  XSQLDA* get() noexcept { return descriptor(); }
  // Variables the last describe reported.
  int Count() const noexcept { return descriptor()->sqld; }
  XSQLVAR& operator[](int index) noexcept { return descriptor()->sqlvar[index]; }
  const XSQLVAR& operator[](int index) const noexcept { return descriptor()->sqlvar[index]; }
  // The variables the last describe reported.
  std::span<const XSQLVAR> Variables() const noexcept {
    return {descriptor()->sqlvar, static_cast<std::size_t>(Count())};
  }
  // After a describe: grows to the described count; true when the describe must be repeated.
  bool Grow();
  // Points each variable's data and indicator at its place in the storage block.
  void LayOut();

 private:
  XSQLDA* descriptor() const noexcept {
    return reinterpret_cast<XSQLDA*>(const_cast<std::max_align_t*>(descriptor_.data()));
  }
  void Allocate(int capacity);

  std::vector<std::max_align_t> descriptor_;
  std::vector<std::max_align_t> storage_;
};

}  // namespace ibx
