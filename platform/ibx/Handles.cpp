/*
 * Owns the client library's attachments, transactions, statements and blobs, and lays out the
 * memory that rows and parameters pass through. An attachment's handle is needed to start a
 * transaction or allocate a statement, and blobs need both a database and a transaction. Calls
 * whose failure matters pass their status vector to Check, while destructors and the quiet
 * variants drop errors because they run during cleanup. A descriptor is described, grown and
 * described again if it was too small, then laid out before data moves through it. Transactions
 * have to end before their attachment is detached.
 */
#include "ibx/Handles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <limits>
#include <utility>

#include "core/Exceptions.h"
#include "ibx/ClientApi.h"
#include "ibx/Status.h"

namespace ibx {
namespace {

// The entry of isc_start_multiple's vector, as the client API defines it.
struct TransactionExistenceBlock {
  // The address of the attachment's handle, not its value. Field order and types must stay as the
  // library expects, since it reads the array as raw memory.
  isc_db_handle* database;
  int tpbLength;
  const char* tpb;
};

// Empties the source as it reads it, so a moved-from owner holds 0 and its destructor has nothing
// to end.
template <class Handle>
Handle Take(Handle& handle) noexcept {
  return std::exchange(handle, 0);
}

// Column data needs at most 8-byte alignment (int64, double); indicators need 2.
constexpr std::size_t Align(std::size_t n, std::size_t to) noexcept {
  // Rounds up by masking, which works only when `to` is a power of two: 13 aligned to 8 is (13 +
  // 7) & ~7 = 16.
  return (n + to - 1) & ~(to - 1);
}

// Lengths and counts go to the library as short; 32768 would arrive as -32768.
constexpr std::size_t kShortMax = std::numeric_limits<short>::max();

std::string_view WithoutLeadingBlanks(std::string_view name) noexcept {
  const std::size_t start = name.find_first_not_of(" \t");
  return start == std::string_view::npos ? std::string_view{} : name.substr(start);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) noexcept {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           // tolower is undefined for negative values other than EOF, and a plain char above 127
           // may be negative, hence the casts.
           return std::tolower(static_cast<unsigned char>(a)) ==
                  std::tolower(static_cast<unsigned char>(b));
         });
}

// The embedded engine alone: with its default providers the client library retries a local name
// the engine cannot open through a server on localhost:3050, sending it the login.
constexpr std::string_view kEngineOnly = "Providers=Engine12";

// As the client library reads a name after its leading blanks: a node, a colon and a path name a
// server (`host:path`, `host/port:path`, `[address]:path`, `[address]/port:path`, so also
// `inet://host/path`); a colon first or last names none. Stricter than the library, which would
// look the text before the colon up as a host: a name that begins with a slash or backslash is a
// path, and xnet:// and wnet:// are Windows' own transports, none here. Drive paths are failed
// before this is asked.
bool NamesServer(std::string_view name) noexcept {
  name = WithoutLeadingBlanks(name);
  for (const std::string_view protocol : {"xnet://", "wnet://"}) {
    // Without this the colon after the protocol would make the name look like a host and a path.
    if (StartsWithNoCase(name, protocol)) return false;
  }
  if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
  std::size_t from = 0;
  // The search starts at the closing bracket so that colons inside an IPv6 address do not count:
  // `[::1]:/db` names a server, `[::1]/db` does not.
  if (name[0] == '[') {
    from = name.find(']');
    if (from == std::string_view::npos) return false;
  }
  const std::size_t colon = name.find(':', from);
  return colon != std::string_view::npos && colon != 0 && colon != name.size() - 1;
}

}  // namespace

// The limit itself is allowed: with 32767, a length of 32767 passes and 32768 throws. Callers run
// this before narrowing to short.
void RequireFits(std::size_t length, std::size_t limit, std::string_view what,
                 std::string_view unit) {
  if (length <= limit) return;
  throw EIBClientError(std::string(what) + " tiene " + std::to_string(length) + " " +
                       std::string(unit) + "; la biblioteca cliente admite " +
                       std::to_string(limit) + " como mucho");
}

void RequireNoNul(std::string_view value, std::string_view what) {
  if (value.find('\0') == std::string_view::npos) return;
  // The literal is split after \xED because a hex escape takes in every hex digit that follows,
  // and the letter a is one.
  throw EIBClientError(std::string(what) +
                       " contiene un byte nulo; la biblioteca cliente lo cortar\xED"
                       "a all\xED");
}

bool IsDrivePath(std::string_view name) noexcept {
  name = WithoutLeadingBlanks(name);
  // Setting bit 0x20 lowers an ASCII capital, so C (0x43) becomes c (0x63); no character other
  // than a letter lands between a and z this way.
  const char letter = name.empty() ? '\0' : static_cast<char>(name[0] | 0x20);
  return name.size() >= 2 && letter >= 'a' && letter <= 'z' && name[1] == ':';
}

// --- Attachment ---

Attachment::Attachment(Attachment&& other) noexcept : handle_(Take(other.handle_)) {}

// The attachment held so far is ended first, or its handle would be lost while still open. The
// self check keeps an object from detaching itself.
Attachment& Attachment::operator=(Attachment&& other) noexcept {
  if (this != &other) {
    DetachQuietly();
    handle_ = Take(other.handle_);
  }
  return *this;
}

Attachment::~Attachment() {
  DetachQuietly();
}

// Needs an object that holds no attachment, as the library refuses a handle that is not 0. The
// parameter block must already start with its version byte, in the form with one-byte lengths,
// because a clause may be appended to it.
void Attachment::Attach(const std::string& name, const std::string& dpb) {
  RequireNoNul(name, "El nombre de la base de datos");
  RequireFits(name.size(), kShortMax, "El nombre de la base de datos");
  if (IsDrivePath(name)) {
    // A drive path names no file here, and the embedded engine refuses any name with a colon
    // after its first byte as remote ("unavailable database"): it fails as the engine fails a
    // missing file, at once.
    const ISC_STATUS missing[] = {isc_arg_gds,    isc_io_error,
                                  isc_arg_string, reinterpret_cast<ISC_STATUS>("open"),
                                  isc_arg_string, reinterpret_cast<ISC_STATUS>(name.c_str()),
                                  isc_arg_gds,    isc_io_open_err,
                                  isc_arg_unix,   ENOENT,
                                  isc_arg_end};
    throw InterBaseError(missing);
  }
  std::string parameters = dpb;
  if (!NamesServer(name)) {
    parameters += static_cast<char>(isc_dpb_config);
    // The clause is a tag, one length byte and the text; the text is 18 bytes long, so 20 bytes
    // are added in all.
    parameters += static_cast<char>(kEngineOnly.size());
    parameters += kEngineOnly;
  }
  // Measured after the clause is added, so a local name leaves the caller 32747 bytes of the
  // 32767.
  RequireFits(parameters.size(), kShortMax, "El bloque de par\xE1metros de la conexi\xF3n");
  StatusVector status;
  status.Check(Client().isc_attach_database(status, static_cast<short>(name.size()), name.c_str(),
                                            &handle_, static_cast<short>(parameters.size()),
                                            parameters.data()));
}

// Walks the answer as a run of entries, each an item byte, a two-byte little-endian length and the
// value. After the dialect item, the bytes 01 00 03 give length 1 and dialect 3. An answer without
// the item yields 1.
int Attachment::DatabaseDialect() {
  const ClientApi& api = Client();
  const char items[] = {isc_info_db_sql_dialect, isc_info_end};
  char answer[64] = {};
  StatusVector status;
  status.Check(api.isc_database_info(status, &handle_, sizeof items, items, sizeof answer, answer));
  for (const char* p = answer; p < answer + sizeof answer && *p != isc_info_end;) {
    const char item = *p++;
    const short length = static_cast<short>(api.isc_vax_integer(p, 2));
    p += 2;
    if (item == isc_info_db_sql_dialect) return static_cast<int>(api.isc_vax_integer(p, length));
    if (item == isc_info_truncated || item == isc_info_error) break;
    p += length;
  }
  return 1;
}

// When the library refuses, for instance because a transaction is still open, Check throws before
// the handle is cleared, so the attachment is kept and can be detached later.
void Attachment::Detach() {
  if (!handle_) return;
  StatusVector status;
  status.Check(Client().isc_detach_database(status, &handle_));
  handle_ = 0;
}

// Clears the handle whatever the outcome, so a failed detach is not tried again.
void Attachment::DetachQuietly() noexcept {
  if (!handle_) return;
  StatusVector status;
  Client().isc_detach_database(status, &handle_);
  handle_ = 0;
}

// --- TransactionHandle ---

TransactionHandle::TransactionHandle(TransactionHandle&& other) noexcept
    : handle_(Take(other.handle_)) {}

TransactionHandle& TransactionHandle::operator=(TransactionHandle&& other) noexcept {
  if (this != &other) {
    RollbackQuietly();
    handle_ = Take(other.handle_);
  }
  return *this;
}

// Work not committed by now is undone; keeping it takes an explicit commit beforehand.
TransactionHandle::~TransactionHandle() {
  RollbackQuietly();
}

// Starts one transaction across all the given databases, with the same parameter block for each.
// An empty block is passed as null with length 0, which asks for the library's default
// transaction.
void TransactionHandle::Start(const std::vector<isc_db_handle*>& databases,
                              const std::string& tpb) {
  RequireFits(databases.size(), kShortMax, "La transacci\xF3n", "conexiones");
  std::vector<TransactionExistenceBlock> blocks;
  blocks.reserve(databases.size());
  for (isc_db_handle* database : databases) {
    blocks.push_back({database, static_cast<int>(tpb.size()), tpb.empty() ? nullptr : tpb.data()});
  }
  StatusVector status;
  status.Check(Client().isc_start_multiple(status, &handle_, static_cast<short>(blocks.size()),
                                           blocks.data()));
}

// A failed commit throws with the handle intact: the transaction is still open and the caller can
// roll it back.
void TransactionHandle::Commit() {
  StatusVector status;
  status.Check(Client().isc_commit_transaction(status, &handle_));
  handle_ = 0;
}

// The retaining forms leave the handle set, since the transaction context goes on after the work
// is committed or undone.
void TransactionHandle::CommitRetaining() {
  StatusVector status;
  status.Check(Client().isc_commit_retaining(status, &handle_));
}

void TransactionHandle::Rollback() {
  StatusVector status;
  status.Check(Client().isc_rollback_transaction(status, &handle_));
  handle_ = 0;
}

void TransactionHandle::RollbackRetaining() {
  StatusVector status;
  status.Check(Client().isc_rollback_retaining(status, &handle_));
}

void TransactionHandle::CommitOrRollbackQuietly() noexcept {
  if (!handle_) return;
  StatusVector status;
  // A refused commit leaves the transaction open, and it would block the detach, so it is rolled
  // back instead.
  if (Client().isc_commit_transaction(status, &handle_) != 0) RollbackQuietly();
  handle_ = 0;
}

void TransactionHandle::RollbackQuietly() noexcept {
  if (!handle_) return;
  StatusVector status;
  Client().isc_rollback_transaction(status, &handle_);
  handle_ = 0;
}

// --- StatementHandle ---

StatementHandle::StatementHandle(StatementHandle&& other) noexcept
    : cell_(std::move(other.cell_)) {}

StatementHandle& StatementHandle::operator=(StatementHandle&& other) noexcept {
  if (this != &other) {
    Release();
    cell_ = std::move(other.cell_);
  }
  return *this;
}

StatementHandle::~StatementHandle() {
  Release();
}

// The handle lives in its own heap cell because the library remembers the cell's address; moving
// the owner moves only the pointer. The cell is adopted after the call succeeds, so a failure
// leaves no statement allocated.
void StatementHandle::Allocate(isc_db_handle* database) {
  Release();
  auto cell = std::make_unique<isc_stmt_handle>(0);
  StatusVector status;
  status.Check(Client().isc_dsql_alloc_statement2(status, database, cell.get()));
  cell_ = std::move(cell);
}

void StatementHandle::CloseCursorQuietly() noexcept {
  if (!Allocated()) return;
  StatusVector status;
  // DSQL_close ends only the cursor; the prepared statement stays and can be executed again.
  Client().isc_dsql_free_statement(status, cell_.get(), DSQL_close);
}

void StatementHandle::Drop() {
  if (!Allocated()) return;
  StatusVector status;
  // On failure the exception leaves the cell in place, and Release will try the drop again.
  status.Check(Client().isc_dsql_free_statement(status, cell_.get(), DSQL_drop));
  cell_.reset();
}

void StatementHandle::Release() noexcept {
  if (!cell_) return;
  // The library sets the cell to 0 when the attachment goes away first; then there is nothing to
  // drop and only the cell is freed.
  if (*cell_ != 0) {
    StatusVector status;
    Client().isc_dsql_free_statement(status, cell_.get(), DSQL_drop);
    // Still registered with its attachment, which will write to the cell: leave it to the library.
    if (status.Failed()) {
      static_cast<void>(cell_.release());
      return;
    }
  }
  cell_.reset();
}

// --- Blobs ---

namespace {
// An open blob; the destructor cancels a blob being written or closes one being read.
class BlobHandle {
 public:
  BlobHandle() noexcept = default;
  BlobHandle(const BlobHandle&) = delete;
  BlobHandle& operator=(const BlobHandle&) = delete;
  ~BlobHandle() {
    if (!handle_) return;
    StatusVector status;
    // Cancelling discards a half-written blob, whereas closing it would complete it with part of
    // its content.
    if (writing_)
      Client().isc_cancel_blob(status, &handle_);
    else
      Client().isc_close_blob(status, &handle_);
  }
  isc_blob_handle* get() noexcept { return &handle_; }
  void SetWriting() noexcept { writing_ = true; }
  // Reports a failed close, which the destructor cannot. The handle is cleared only on success, so
  // otherwise the destructor still disposes of the blob.
  void Close() {
    StatusVector status;
    status.Check(Client().isc_close_blob(status, &handle_));
    handle_ = 0;
  }

 private:
  isc_blob_handle handle_ = 0;
  bool writing_ = false;
};
}  // namespace

// Gathers the whole blob in memory, piece by piece. A single 70000-byte segment arrives as 32768,
// 32768 and 4464 bytes, the first two with isc_segment; an empty blob ends at the first call and
// gives an empty string.
std::string ReadBlob(isc_db_handle* database, isc_tr_handle* transaction, ISC_QUAD id) {
  const ClientApi& api = Client();
  BlobHandle blob;
  StatusVector status;
  status.Check(api.isc_open_blob2(status, database, transaction, blob.get(), &id, 0, nullptr));
  std::string content;
  char segment[32768];
  for (;;) {
    unsigned short length = 0;
    const ISC_STATUS result =
        api.isc_get_segment(status, blob.get(), &length, sizeof segment, segment);
    // isc_segment: a part of a longer segment came; isc_segstr_eof: nothing more.
    if (result == isc_segstr_eof) break;
    if (result != isc_segment) status.Check(result);
    content.append(segment, length);
  }
  blob.Close();
  return content;
}

// Cuts the content into segments whose length fits an unsigned short: 70000 bytes go out as 32768,
// 32768 and 4464. Empty content writes no segment but still yields a blob id. An exception before
// the close cancels the blob.
ISC_QUAD WriteBlob(isc_db_handle* database, isc_tr_handle* transaction, std::string_view content) {
  const ClientApi& api = Client();
  BlobHandle blob;
  blob.SetWriting();
  ISC_QUAD id{};
  StatusVector status;
  status.Check(api.isc_create_blob2(status, database, transaction, blob.get(), &id, 0, nullptr));
  constexpr std::size_t kSegment = 32768;
  for (std::size_t at = 0; at < content.size(); at += kSegment) {
    const auto length = static_cast<unsigned short>(std::min(kSegment, content.size() - at));
    status.Check(api.isc_put_segment(status, blob.get(), length, content.data() + at));
  }
  blob.Close();
  return id;
}

// --- Sqlda ---

Sqlda::Sqlda(int capacity) {
  Allocate(std::max(capacity, 1));
}

void Sqlda::Allocate(int capacity) {
  RequireFits(static_cast<std::size_t>(capacity), kShortMax, "La sentencia",
              "columnas o par\xE1metros");
  const std::size_t bytes = XSQLDA_LENGTH(capacity);
  // Whole max_align_t units keep the descriptor aligned, and the count is rounded up: with 32-byte
  // units, 100 bytes take 4. The fill also zeroes every variable's pointers.
  descriptor_.assign((bytes + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t), {});
  XSQLDA* da = descriptor();
  da->version = SQLDA_VERSION1;
  da->sqln = static_cast<ISC_SHORT>(capacity);
  da->sqld = 0;
  // The fresh descriptor points at no buffers, so LayOut has to run again before data is
  // exchanged.
  storage_.clear();
}

// Call after a describe, which sets sqld to the real count even when sqln is smaller. With room
// for 10 and 14 columns it reallocates for 14 and returns true; the descriptions are then gone and
// the caller must describe again.
bool Sqlda::Grow() {
  const int described = descriptor()->sqld;
  if (described <= descriptor()->sqln) return false;
  Allocate(described);
  return true;
}

// Works out all offsets first, since the block's address is known only once its total size is. Run
// it again whenever types or lengths change. A VARCHAR(10) followed by a BIGINT puts data at 0 and
// 16, indicators at 12 and 24, and ends at 26, giving a 32-byte block.
void Sqlda::LayOut() {
  const int count = Count();
  std::vector<std::size_t> offsets(2 * static_cast<std::size_t>(count), 0);
  std::size_t at = 0;
  for (int i = 0; i < count; ++i) {
    const XSQLVAR& var = (*this)[i];
    // Read as unsigned so that a length above 32767 does not turn negative.
    std::size_t size = static_cast<unsigned short>(var.sqllen);
    // The low bit of sqltype only says whether null is allowed, so it is masked off; varying text
    // carries a two-byte length ahead of its characters.
    if ((var.sqltype & ~1) == SQL_VARYING) size += sizeof(short);
    // At least room for a blob id or a timestamp, which bound parameters are encoded into.
    size = std::max<std::size_t>(size, sizeof(ISC_TIMESTAMP));
    at = Align(at, 8);
    offsets[2 * i] = at;
    at = Align(at + size, alignof(short));
    offsets[2 * i + 1] = at;
    at += sizeof(short);
  }
  // Never below 8 bytes, so a descriptor without columns still gets a block.
  const std::size_t blockSize = Align(std::max<std::size_t>(at, 8), 8);
  storage_.assign(Align(blockSize, sizeof(std::max_align_t)) / sizeof(std::max_align_t), {});
  char* base = reinterpret_cast<char*>(storage_.data());
  for (int i = 0; i < count; ++i) {
    XSQLVAR& var = (*this)[i];
    var.sqldata = base + offsets[2 * i];
    var.sqlind = reinterpret_cast<short*>(base + offsets[2 * i + 1]);
  }
}

}  // namespace ibx
