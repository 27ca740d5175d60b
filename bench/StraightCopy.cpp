/*
 * Copies one catalogo into another through the plain Firebird client API and times the work.
 * Status turns failed calls into exceptions, and the Handle types release whatever is open when
 * one unwinds. The select's Sqlda owns the storage of a single row, and the insert's Sqlda points
 * into that same storage, so each fetch fills what the next execute sends. StraightCopy declares
 * attachment, transaction and statement in that order on each side, because destruction runs
 * backwards: drop, roll back, detach.
 */
#include "StraightCopy.h"

#include <ibase.h>

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string_view>
#include <utility>
#include <vector>

namespace bench {
namespace {

constexpr unsigned short kDialect = 3;
// Sizes every descriptor and must equal the number of columns in the select and of question marks
// in the insert.
constexpr short kColumns = 20;

// The columns stand in the same order as in kRowInsert, since BindTo pairs them by position and
// not by name.
constexpr std::string_view kCatalogueRead =
    "select CUENTA_NO, CUENTA_CONTROL, DEPARTAMENTO, NIVEL, ORIGEN, ACEPTA_POSTEO,  BALANCE_MES, "
    "BALANCE_ANO, ESTATUS, DESCRIPCION, RENGLON, CUENTA_NOMINAL, ANEXOS, TIPOCUENTA,  POSICION, "
    "CENTROCOSTOSN, CTA_FINANCIERO, AUXILIAR, IR17, IT1 from catalogo order by cuenta_no";

constexpr std::string_view kRowInsert =
    "insert into catalogo( CUENTA_NO, CUENTA_CONTROL, DEPARTAMENTO, NIVEL, ORIGEN, ACEPTA_POSTEO,  "
    "BALANCE_MES, BALANCE_ANO, ESTATUS, DESCRIPCION, RENGLON, CUENTA_NOMINAL, ANEXOS, TIPOCUENTA,  "
    "POSICION, CENTROCOSTOSN, CTA_FINANCIERO, AUXILIAR, IR17, IT1)  values (?, ?, ?, ?, ?, ?,  ?, "
    "?, ?, ?, ?, ?, ?, ?,  ?, ?, ?, ?, ?, ?)";

constexpr std::string_view kCatalogueDelete = "delete from catalogo";

// The answer of one client-library call; the one place a failed status vector becomes a failure.
class Status {
 public:
  // Lets a Status be passed directly where the API expects its status vector.
  operator ISC_STATUS*() noexcept { return vector_; }
  // The API call is an argument, so it has filled the vector before this body runs. A vector that
  // starts with 1 followed by a nonzero code is an error; anything else passes and the call's own
  // result is returned, which the fetch loop needs to see the end of the rows.
  ISC_STATUS Check(ISC_STATUS result, const char* call) const {
    if (vector_[0] != 1 || vector_[1] == 0) return result;
    std::string text = call;
    char line[1024];
    // fb_interpret advances this cursor by one message per call and returns 0 when none is left,
    // which ends the loop.
    const ISC_STATUS* cursor = vector_;
    while (fb_interpret(line, sizeof line, &cursor) > 0) (text += "\n  ") += line;
    throw std::runtime_error(text);
  }

 private:
  ISC_STATUS_ARRAY vector_{};
};

// A client-library handle owned by one object and ended quietly by Traits::End.
template <class Traits>
class Handle {
 public:
  Handle() noexcept = default;
  ~Handle() { Reset(); }
  // Zeroing the source leaves its destructor nothing to end, so each handle is ended by one owner
  // only.
  Handle(Handle&& other) noexcept : handle_(std::exchange(other.handle_, 0)) {}
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      // The handle already held is ended first; overwriting it would leave it open on the server.
      Reset();
      handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  // For the call that opens it and every call that uses it.
  FB_API_HANDLE* Ref() noexcept { return &handle_; }

 private:
  void Reset() noexcept {
    // A successful commit sets its handle to 0, so the Rollback of a committed transaction stops
    // here.
    if (!handle_) return;
    ISC_STATUS_ARRAY ignored{};
    Traits::End(ignored, &handle_);
    // The ending call can fail and leave the handle set; clearing it prevents a second attempt.
    handle_ = 0;
  }
  FB_API_HANDLE handle_ = 0;
};

struct Detach {
  static void End(ISC_STATUS* status, isc_db_handle* h) noexcept { isc_detach_database(status, h); }
};
// Ends any transaction not yet committed, so a throw halfway through the copy undoes the delete
// and the inserts.
struct Rollback {
  static void End(ISC_STATUS* status, isc_tr_handle* h) noexcept {
    isc_rollback_transaction(status, h);
  }
};
// DSQL_drop releases the statement itself, and with it any open cursor.
struct Drop {
  static void End(ISC_STATUS* status, isc_stmt_handle* h) noexcept {
    isc_dsql_free_statement(status, h, DSQL_drop);
  }
};
using Attachment = Handle<Detach>;
using Transaction = Handle<Rollback>;
using Statement = Handle<Drop>;

// A descriptor for `kColumns` values and, once described, the storage of each column.
class Sqlda {
 public:
  // An XSQLDA ends in a variable-length array, so its bytes are counted, rounded up to whole
  // max_align_t units and held in a vector for alignment. sqln then tells the library how many
  // columns fit.
  Sqlda() : descriptor_(XSQLDA_LENGTH(kColumns) / sizeof(std::max_align_t) + 1) {
    get()->version = SQLDA_VERSION1;
    get()->sqln = kColumns;
  }
  XSQLDA* get() noexcept { return reinterpret_cast<XSQLDA*>(descriptor_.data()); }

  // Gives every described column a buffer and a null indicator of its own.
  void AllocateColumns() {
    XSQLDA* da = get();
    std::vector<std::size_t> offsets;
    std::size_t total = 0;
    for (int i = 0; i < da->sqld; ++i) {
      const XSQLVAR& var = da->sqlvar[i];
      // The low bit of sqltype only marks a nullable column, so it is masked off before the
      // comparison. A varying value needs two more bytes for its length prefix: 20 characters of
      // one byte take 22, rounded up to 32 where the alignment is 16.
      const std::size_t size = var.sqllen + ((var.sqltype & ~1) == SQL_VARYING ? 2 : 0);
      offsets.push_back(total);
      total += (size + alignof(std::max_align_t) - 1) / alignof(std::max_align_t) *
               alignof(std::max_align_t);
    }
    // Both vectors get their final size before any pointer into them is stored; a later resize
    // would leave the descriptor pointing at freed memory.
    data_.assign(total / sizeof(std::max_align_t) + 1, {});
    nulls_.assign(da->sqld, 0);
    for (int i = 0; i < da->sqld; ++i) {
      da->sqlvar[i].sqldata = reinterpret_cast<ISC_SCHAR*>(data_.data()) + offsets[i];
      da->sqlvar[i].sqlind = &nulls_[i];
    }
  }

  // Makes each parameter of this (bind) descriptor read the column of the same position in
  // `columns`, in that column's type: the fetched row is the insert's row.
  void BindTo(Sqlda& columns) {
    // AllocateColumns must have run on `columns`, which must then outlive every execute that uses
    // this descriptor, as only pointers are copied. Sharing the null indicators carries nulls
    // across as well.
    XSQLDA* in = get();
    XSQLDA* out = columns.get();
    if (in->sqld != out->sqld) throw std::runtime_error("insert and select differ in width");
    for (int i = 0; i < in->sqld; ++i) {
      XSQLVAR& param = in->sqlvar[i];
      const XSQLVAR& column = out->sqlvar[i];
      param.sqltype = column.sqltype;
      param.sqlscale = column.sqlscale;
      param.sqlsubtype = column.sqlsubtype;
      param.sqllen = column.sqllen;
      param.sqldata = column.sqldata;
      param.sqlind = column.sqlind;
    }
  }

 private:
  std::vector<std::max_align_t> descriptor_;
  std::vector<std::max_align_t> data_;
  std::vector<short> nulls_;
};

// Builds the parameter buffer as a version byte followed by items of tag, length and bytes: the
// user name is its tag, 6 and the six letters. The length is one byte, so a value may have at most
// 255 bytes.
std::vector<char> LoginParameters(const std::optional<std::string>& password) {
  std::vector<char> dpb = {isc_dpb_version1};
  const auto add = [&dpb](char tag, const std::string& value) {
    dpb.push_back(tag);
    dpb.push_back(static_cast<char>(value.size()));
    dpb.insert(dpb.end(), value.begin(), value.end());
  };
  add(isc_dpb_user_name, "SYSDBA");
  if (password) add(isc_dpb_password, *password);
  return dpb;
}

void Attach(Attachment& attachment, const std::string& name, const std::vector<char>& dpb) {
  Status status;
  // A name length of 0 tells the library that the name ends at its null character.
  status.Check(isc_attach_database(status, 0, name.c_str(), attachment.Ref(),
                                   static_cast<short>(dpb.size()), dpb.data()),
               "isc_attach_database");
}

// Snapshot, read-write, wait: the client library's default for an empty parameter buffer.
void Start(Transaction& transaction, Attachment& attachment) {
  Status status;
  status.Check(isc_start_transaction(status, transaction.Ref(), 1, attachment.Ref(), 0, nullptr),
               "isc_start_transaction");
}

// A descriptor in `columns` is filled with the statement's output columns by the prepare itself;
// null skips that, as for the insert, which returns none.
void Prepare(Statement& statement, Attachment& attachment, Transaction& transaction,
             std::string_view sql, XSQLDA* columns) {
  Status status;
  status.Check(isc_dsql_allocate_statement(status, attachment.Ref(), statement.Ref()),
               "isc_dsql_allocate_statement");
  status.Check(
      isc_dsql_prepare(status, transaction.Ref(), statement.Ref(),
                       static_cast<unsigned short>(sql.size()), sql.data(), kDialect, columns),
      "isc_dsql_prepare");
}

}  // namespace

StraightResult StraightCopy(const std::string& origin, const std::string& destination,
                            const std::optional<std::string>& password) {
  using Clock = std::chrono::steady_clock;
  const std::vector<char> dpb = LoginParameters(password);
  Status status;

  // The origin is attached and its select prepared before the clock starts; the catalogue read
  // and every fetch are timed, as the program's look-up and copy are.
  Attachment source;
  Attach(source, origin, dpb);
  Transaction read;
  Start(read, source);
  Statement select;
  Sqlda row;
  Prepare(select, source, read, kCatalogueRead, row.get());
  // Checked before AllocateColumns, because a wider select would report more columns in sqld than
  // the descriptor has room for.
  if (row.get()->sqld != kColumns) throw std::runtime_error("the select is not 20 columns wide");
  row.AllocateColumns();

  const Clock::time_point start = Clock::now();
  // Opens the cursor on the origin; the null descriptor means that the select takes no parameters.
  status.Check(isc_dsql_execute(status, read.Ref(), select.Ref(), SQLDA_VERSION1, nullptr),
               "isc_dsql_execute");
  Attachment target;
  Attach(target, destination, dpb);
  Transaction write;
  Start(write, target);
  // The delete shares the inserts' transaction, so the former chart survives unless the final
  // commit succeeds. Length 0 again means null-terminated, which holds because the view covers a
  // whole string literal.
  status.Check(isc_dsql_execute_immediate(status, target.Ref(), write.Ref(), 0,
                                          kCatalogueDelete.data(), kDialect, nullptr),
               "isc_dsql_execute_immediate");
  Statement insert;
  Prepare(insert, target, write, kRowInsert, nullptr);
  Sqlda params;
  // Fills in the number of parameters, which BindTo compares with the select's width before it
  // replaces their types and buffers.
  status.Check(isc_dsql_describe_bind(status, insert.Ref(), SQLDA_VERSION1, params.get()),
               "isc_dsql_describe_bind");
  params.BindTo(row);

  StraightResult result;
  // Fetch returns 0 for a row and 100 after the last one. The latter is not an error, so Check
  // passes it through and the loop ends; an empty origin commits just the delete.
  while (status.Check(isc_dsql_fetch(status, select.Ref(), SQLDA_VERSION1, row.get()),
                      "isc_dsql_fetch") == 0) {
    status.Check(isc_dsql_execute(status, write.Ref(), insert.Ref(), SQLDA_VERSION1, params.get()),
                 "isc_dsql_execute");
    ++result.rows;
  }
  // The clock is read after the commit, so the cost of making the rows permanent is counted.
  status.Check(isc_commit_transaction(status, write.Ref()), "isc_commit_transaction");
  result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return result;
}

}  // namespace bench
