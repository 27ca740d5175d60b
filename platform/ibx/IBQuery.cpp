/*
 * Runs SQL statements through the client library and shows a select's rows as a dataset that can
 * be walked in both directions. Setting the text turns named markers into "?"; Open or ExecSQL
 * then connects, starts a transaction if none runs, prepares once, binds the parameters and
 * executes. Rows are fetched on demand into a cache, and the fields read from the cached row at
 * the current position. Linked data sources are told of opening, closing, new rows and moves.
 * Closing keeps the statement prepared; releasing it, as a change of text, database or transaction
 * does, forces a new prepare.
 */
#include "ibx/IBQuery.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

#include "core/Exceptions.h"
#include "ibx/ClientApi.h"
#include "ibx/DataSource.h"
#include "ibx/Handles.h"
#include "ibx/IBDatabase.h"
#include "ibx/RowCache.h"
#include "ibx/Status.h"
#include "ibx/Values.h"

// Adds nothing to ibx::ParamValue, so a parameter's value can go straight to ibx::Encode.
struct TParam::Value : ibx::ParamValue {};

namespace {

bool IsNameCharacter(char c) noexcept {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$';
}

// Compares byte by byte, so letters of more than one byte match only when they are identical.
bool EqualNoCase(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) ==
                  std::toupper(static_cast<unsigned char>(y));
         });
}

// Replaces each ":NAME" marker by "?" and gives the names in order of appearance; quoted
// literals, quoted identifiers and comments are copied untouched.
std::string ReplaceMarkers(const std::string& text, std::vector<std::string>& names) {
  // "ID = :ID AND T = ':X'" becomes "ID = ? AND T = ':X'" with the single name ID. A name used
  // twice is listed twice, because BindParams pairs parameters and "?" by position.
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const char c = text[i];
    if (c == '\'' || c == '"') {
      // A doubled quote inside stands for the quote itself and does not end the literal.
      std::size_t end = i + 1;
      while (end < n) {
        // In 'a''b' the quotes at 2 and 3 are skipped as a pair, the one at 5 ends the literal,
        // and the six characters are copied as one piece.
        if (text[end] == c) {
          if (end + 1 < n && text[end + 1] == c) {
            end += 2;
            continue;
          }
          break;
        }
        ++end;
      }
      // A literal that is never closed runs to the end of the text; the limit keeps the position
      // from passing it.
      end = std::min(end + 1, n);
      out.append(text, i, end - i);
      i = end;
    } else if (c == '-' && i + 1 < n && text[i + 1] == '-') {
      // Without a line break find gives npos, which the minimum turns into the end of the text.
      // The line break itself is copied by the next round.
      const std::size_t end = std::min(text.find('\n', i), n);
      out.append(text, i, end - i);
      i = end;
    } else if (c == '/' && i + 1 < n && text[i + 1] == '*') {
      const std::size_t close = text.find("*/", i + 2);
      const std::size_t end = close == std::string::npos ? n : close + 2;
      out.append(text, i, end - i);
      i = end;
    } else if (c == ':' && i + 1 < n && IsNameCharacter(text[i + 1])) {
      std::size_t end = i + 1;
      while (end < n && IsNameCharacter(text[end])) ++end;
      names.push_back(text.substr(i + 1, end - i - 1));
      out += '?';
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// The parts of a fetch error, kept so that the same error can be raised again after its cursor has
// been closed.
struct FetchFailure {
  std::string message;
  long sqlCode;
  long errorCode;
};

// One counter serves all queries of the process, so queries open at the same time get different
// cursor names.
unsigned NextCursorNumber() noexcept {
  static unsigned number = 0;
  return ++number;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

struct TIBQuery::State {
  TIBDatabase* database = nullptr;
  TIBTransaction* transaction = nullptr;
  int bufferChunks = 1000;
  bool paramCheck = true;
  std::string sql;
  std::string sentSql;  // markers replaced by "?"
  std::vector<TParam> params;
  std::vector<TDataSource*> sources;

  ibx::StatementHandle statement;
  bool prepared = false;
  bool isSelect = false;
  ibx::Sqlda input;
  ibx::Sqlda output;
  // One entry for each input variable, at the same index as in the input descriptor.
  std::vector<ibx::ParamSlot> slots;
  // Not cleared on close or release, so a field's name and type can still be read afterwards; the
  // next Prepare replaces it.
  std::vector<ibx::Column> columns;

  // Fields are never destroyed before the query, so a reference kept past a close stays valid.
  std::deque<TField> fieldPool;
  // Can be below the size of the pool, which only grows: five columns followed by a three-column
  // result leave five fields, of which three are in use.
  int fieldCount = 0;

  // Stays true after the cursor has closed at the end of the rows or after a failed fetch; the
  // cached rows remain readable until Close.
  bool active = false;
  bool cursorOpen = false;
  // Set when Next finds no further row or the result is empty, not on arrival at the last row.
  bool eof = false;
  int recNo = -1;
  std::optional<FetchFailure> fetchFailure;

  ibx::RowCache cache;

  // Rows fetched so far.
  int Count() const noexcept { return cache.Count(); }

  // This and the two handle getters follow the links without a check, so the database and the
  // transaction must be assigned.
  int Dialect() const noexcept { return database->SQLDialect(); }
  isc_db_handle* DatabaseHandle() const { return database->Handle().get(); }
  isc_tr_handle* TransactionHandle() const { return transaction->Handle().get(); }

  // Appends the next row of the cursor to the cache; false at the end of the result. A failed
  // fetch closes the cursor and is raised again by every later fetch.
  bool FetchRow() {
    if (!cursorOpen) {
      if (fetchFailure) {
        throw EIBInterBaseError(fetchFailure->message, fetchFailure->sqlCode,
                                fetchFailure->errorCode);
      }
      return false;
    }
    ibx::StatusVector status;
    ISC_STATUS result = 0;
    try {
      result = status.Check(
          ibx::Client().isc_dsql_fetch(status, statement.get(), Dialect(), output.get()));
    } catch (const EIBInterBaseError& failure) {
      fetchFailure = FetchFailure{failure.Message(), failure.SQLCode(), failure.IBErrorCode()};
      statement.CloseCursorQuietly();
      cursorOpen = false;
      throw;
    }
    // isc_dsql_fetch returns 100 when no row is left. Closing the cursor here makes later calls
    // return false without asking the server.
    if (result == 100) {
      statement.CloseCursorQuietly();
      cursorOpen = false;
      return false;
    }
    // Every fetch writes into the same output storage, so the row goes to the cache before the
    // next call can overwrite it.
    cache.Append(output.Variables());
    return true;
  }

  // A row outside the cache, such as -1 for no current row, gives a default Datum. The column is
  // not checked; the callers do that.
  ibx::Datum Value(int row, int column) const noexcept {
    if (row < 0 || row >= Count()) return {};
    return ibx::Decode(columns[column], cache.Value(row, column));
  }

  // The value's text as AsString gives it; a blob's content is read in the query's transaction.
  std::string Text(const ibx::Datum& datum) const {
    if (datum.kind == ibx::Datum::Kind::Blob) {
      return ibx::ReadBlob(DatabaseHandle(), TransactionHandle(), datum.blob);
    }
    return ibx::FormatDatum(datum);
  }

  void NotifyDataSetChanged() const {
    for (TDataSource* source : sources) source->NotifyDataSetChanged();
  }
  void NotifyRowsFetched() const {
    for (TDataSource* source : sources) source->NotifyRowsFetched();
  }
  void NotifyCurrentRowChanged() const {
    for (TDataSource* source : sources) source->NotifyCurrentRowChanged();
  }
};

namespace {
std::string DatasetText(const std::string& name, const std::string& text) {
  return name.empty() ? text : name + ": " + text;
}

[[noreturn]] void ThrowClosed(const TIBQuery& query) {
  throw EDatabaseError(
      DatasetText(query.Name(), "Cannot perform this operation on a closed dataset"));
}

void RequireOpen(const TIBQuery& query) {
  if (!query.Active()) ThrowClosed(query);
}
}  // namespace

// --- TField ---

TField::TField(TIBQuery& query, int index) : query_(query), index_(index) {}

const std::string& TField::FieldName() const noexcept {
  return query_.d_->columns[index_].name;
}
int TField::Index() const noexcept {
  return index_;
}
TFieldType TField::DataType() const noexcept {
  return query_.d_->columns[index_].dataType;
}
int TField::CharacterSet() const noexcept {
  return query_.d_->columns[index_].charset;
}
int TField::DisplayWidth() const noexcept {
  return query_.d_->columns[index_].displayWidth;
}

// The index test catches a field kept from an earlier, wider result, which still exists in the
// pool but has no column in the present one.
void TField::RequireReadable() const {
  if (!query_.d_->active || index_ >= query_.d_->fieldCount) ThrowClosed(query_);
}

bool TField::IsNull() const {
  RequireReadable();
  const auto& d = *query_.d_;
  return d.Value(d.recNo, index_).kind == ibx::Datum::Kind::Null;
}

std::string TField::AsString() const {
  RequireReadable();
  const auto& d = *query_.d_;
  return d.Text(d.Value(d.recNo, index_));
}

std::int32_t TField::AsInteger() const {
  RequireReadable();
  const auto& d = *query_.d_;
  const ibx::Datum datum = d.Value(d.recNo, index_);
  // The blob's content is fetched first and passed along as the text to convert; other kinds
  // already have theirs in the datum.
  if (datum.kind == ibx::Datum::Kind::Blob) return ibx::IntegerOf(datum, d.Text(datum));
  return ibx::IntegerOf(datum, datum.text);
}

double TField::AsFloat() const {
  RequireReadable();
  const auto& d = *query_.d_;
  const ibx::Datum datum = d.Value(d.recNo, index_);
  if (datum.kind == ibx::Datum::Kind::Blob) return ibx::FloatOf(datum, d.Text(datum));
  return ibx::FloatOf(datum, datum.text);
}

std::string TField::DisplayText() const {
  RequireReadable();
  const auto& d = *query_.d_;
  // Only the display methods convert from the column's character set; AsString returns the text
  // without this step.
  return ibx::DecodeForDisplay(d.Text(d.Value(d.recNo, index_)), d.columns[index_].charset);
}

// --- TParam ---

TParam::TParam(std::string name) : name_(std::move(name)), value_(std::make_shared<Value>()) {}

const std::string& TParam::Name() const noexcept {
  return name_;
}
bool TParam::IsNull() const noexcept {
  return value_->kind == Value::Kind::Null;
}
// Only the kind changes; the old content stays behind but no longer counts, since the kind tells
// which member is valid.
void TParam::Clear() noexcept {
  value_->kind = Value::Kind::Null;
}

// The value reaches the server at the next BindParams, so setting it while a result is open does
// not alter that result.
void TParam::SetAsString(std::string value) {
  value_->kind = Value::Kind::Text;
  value_->text = std::move(value);
}

void TParam::SetAsInteger(std::int32_t value) {
  value_->kind = Value::Kind::Integer;
  value_->integer = value;
}

void TParam::SetAsFloat(double value) {
  value_->kind = Value::Kind::Float;
  value_->real = value;
}

// --- TIBQuery ---

TIBQuery::TIBQuery(std::string name) : TComponent(std::move(name)), d_(std::make_unique<State>()) {}

TIBQuery::~TIBQuery() {
  // Comes first because closing and dropping the statement should happen while the database and
  // transaction are still linked. Data sources still attached get the notice of closing.
  ReleaseStatement();
  SetDatabase(nullptr);
  SetTransaction(nullptr);
  for (TDataSource* source : std::exchange(d_->sources, {})) source->SetDataSet(nullptr);
}

TIBDatabase* TIBQuery::Database() const noexcept {
  return d_->database;
}

void TIBQuery::SetDatabase(TIBDatabase* database) {
  if (database == d_->database) return;
  // The statement belongs to the old attachment, so it is released before the link changes.
  ReleaseStatement();
  if (d_->database) d_->database->RemoveQuery(this);
  d_->database = database;
  if (database) database->AddQuery(this);
}

TIBTransaction* TIBQuery::Transaction() const noexcept {
  return d_->transaction;
}

void TIBQuery::SetTransaction(TIBTransaction* transaction) {
  if (transaction == d_->transaction) return;
  ReleaseStatement();
  if (d_->transaction) d_->transaction->RemoveQuery(this);
  d_->transaction = transaction;
  if (transaction) transaction->AddQuery(this);
}

int TIBQuery::BufferChunks() const noexcept {
  return d_->bufferChunks;
}
void TIBQuery::SetBufferChunks(int rows) {
  // Used when the cache is next cleared, by Open or Close; values below 1 count as 1.
  d_->bufferChunks = std::max(rows, 1);
}
bool TIBQuery::ParamCheck() const noexcept {
  return d_->paramCheck;
}
void TIBQuery::SetParamCheck(bool check) {
  d_->paramCheck = check;
}
bool TIBQuery::UniDirectional() const noexcept {
  return false;
}
bool TIBQuery::CachedUpdates() const noexcept {
  return false;
}
const std::string& TIBQuery::SQL() const noexcept {
  return d_->sql;
}

void TIBQuery::SetSQL(std::string text) {
  // Happens even when the text is the same. The parameters are rebuilt as well, so earlier values
  // are lost and references obtained from Params become invalid.
  ReleaseStatement();
  d_->sql = std::move(text);
  std::vector<std::string> names;
  // The check setting is read only here, so a later change to it counts from the next SetSQL.
  d_->sentSql = d_->paramCheck ? ReplaceMarkers(d_->sql, names) : d_->sql;
  d_->params.clear();
  d_->params.reserve(names.size());
  for (std::string& name : names) d_->params.push_back(TParam(std::move(name)));
}

bool TIBQuery::Active() const noexcept {
  return d_->active;
}
bool TIBQuery::Prepared() const noexcept {
  return d_->prepared;
}

namespace {

void RequireLinks(const TIBQuery& query) {
  if (!query.Database()) throw EIBClientError("Database not assigned");
  if (!query.Transaction()) throw EIBClientError("Transaction not assigned");
}

void OpenConnectionAndTransaction(const TIBQuery& query) {
  // The connection must come first, since StartTransaction collects the handles of attached
  // databases. An error later in Open or ExecSQL leaves both open.
  query.Database()->Open();
  if (!query.Transaction()->InTransaction()) query.Transaction()->StartTransaction();
}

int StatementType(isc_stmt_handle* statement) {
  const ibx::ClientApi& api = ibx::Client();
  const char items[] = {isc_info_sql_stmt_type};
  char answer[16] = {};
  ibx::StatusVector status;
  status.Check(
      api.isc_dsql_sql_info(status, statement, sizeof items, items, sizeof answer, answer));
  // The answer is the item code, a two-byte length and the value, low byte first: after the code,
  // 4 0 1 0 0 0 means length 4 and type 1. Any other leading code gives 0, which is not taken as a
  // select.
  if (answer[0] != isc_info_sql_stmt_type) return 0;
  const short length = static_cast<short>(api.isc_vax_integer(answer + 1, 2));
  return static_cast<int>(api.isc_vax_integer(answer + 3, length));
}

}  // namespace

void TIBQuery::Prepare() {
  State& d = *d_;
  if (d.sql.empty()) throw EIBClientError("Empty SQL Statement");
  const ibx::ClientApi& api = ibx::Client();
  // Everything is built in locals and moved into the state at the end, so when a step fails the
  // local destructor frees the new statement and the query does not count as prepared.
  ibx::StatementHandle statement;
  statement.Allocate(d.DatabaseHandle());
  ibx::StatusVector status;
  // A length of 0 tells the library that the text ends at its NUL.
  status.Check(api.isc_dsql_prepare(status, d.TransactionHandle(), statement.get(), 0,
                                    d.sentSql.c_str(), static_cast<unsigned short>(d.Dialect()),
                                    nullptr));
  const int type = StatementType(statement.get());
  // The number of markers is a first guess at the size, and at least one variable is always given
  // room.
  ibx::Sqlda input(static_cast<int>(std::max<std::size_t>(d.params.size(), 1)));
  status.Check(api.isc_dsql_describe_bind(status, statement.get(), SQLDA_VERSION1, input.get()));
  if (input.Grow()) {
    status.Check(api.isc_dsql_describe_bind(status, statement.get(), SQLDA_VERSION1, input.get()));
  }
  ibx::Sqlda output(20);
  status.Check(api.isc_dsql_describe(status, statement.get(), SQLDA_VERSION1, output.get()));
  // A describe with too little room reports only how many variables are needed. With 27 columns
  // the first call reports 27, Grow makes room for them, and the second call fills them in.
  if (output.Grow()) {
    status.Check(api.isc_dsql_describe(status, statement.get(), SQLDA_VERSION1, output.get()));
  }
  // Has to follow the last describe, because the places depend on the described types and lengths.
  input.LayOut();
  output.LayOut();
  std::vector<ibx::ParamSlot> slots;
  for (int i = 0; i < input.Count(); ++i) slots.push_back(ibx::DescribeParam(input[i]));
  std::vector<ibx::Column> columns;
  for (int i = 0; i < output.Count(); ++i) columns.push_back(ibx::DescribeColumn(output[i]));
  d.cache.Describe(output.Variables());
  d.statement = std::move(statement);
  // Moving a descriptor moves its vectors without relocating their contents, so the data pointers
  // set by LayOut remain valid.
  d.input = std::move(input);
  d.output = std::move(output);
  d.slots = std::move(slots);
  d.columns = std::move(columns);
  d.isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
  d.prepared = true;
}

void TIBQuery::BindParams() {
  State& d = *d_;
  static const TParam::Value kNull;
  // Runs over the variables the server reported, not over the named parameters. With the parameter
  // check off there are no names, and each "?" gets the default value.
  for (int i = 0; i < d.input.Count(); ++i) {
    const TParam::Value& value =
        static_cast<std::size_t>(i) < d.params.size() ? *d.params[i].value_ : kNull;
    ibx::Encode(value, d.slots[i], d.input[i], d.DatabaseHandle(), d.TransactionHandle());
  }
}

void TIBQuery::Open() {
  State& d = *d_;
  if (d.active) return;
  RequireLinks(*this);
  OpenConnectionAndTransaction(*this);
  if (!d.prepared) Prepare();
  // The statement stays prepared after this error, so ExecSQL can run it without preparing again.
  if (!d.isSelect) throw EIBClientError("use ExecSQL for a statement that returns no rows");
  BindParams();
  const ibx::ClientApi& api = ibx::Client();
  ibx::StatusVector status;
  // The last argument is null because the rows come through the cursor, not from the execute call
  // itself.
  status.Check(api.isc_dsql_execute2(status, d.TransactionHandle(), d.statement.get(),
                                     static_cast<unsigned short>(d.Dialect()),
                                     d.input.Count() ? d.input.get() : nullptr, nullptr));
  // Set as soon as the execute succeeds, so that every later path knows there is a cursor to
  // close.
  d.cursorOpen = true;
  std::string cursorName = "IBQ" + std::to_string(NextCursorNumber());
  try {
    status.Check(api.isc_dsql_set_cursor_name(status, d.statement.get(), cursorName.c_str(), 0));
  } catch (...) {
    d.statement.CloseCursorQuietly();
    d.cursorOpen = false;
    throw;
  }
  d.fetchFailure.reset();
  d.cache.Clear(d.bufferChunks);
  d.recNo = -1;
  d.eof = false;
  d.fieldCount = static_cast<int>(d.columns.size());
  while (d.fieldPool.size() < d.columns.size()) {
    d.fieldPool.push_back(TField(*this, static_cast<int>(d.fieldPool.size())));
  }
  // Set before the first fetch: if that fails, the query stays open with the rows it got, and the
  // data sources see it so.
  d.active = true;
  // The rows that the controls showing the query need at once, and at least one.
  int wanted = 1;
  // The largest demand wins: sources wanting 15 and 30 rows give 30, and no sources give 1.
  for (const TDataSource* source : d.sources) wanted = std::max(wanted, source->RowsWantedAtOpen());
  try {
    while (d.Count() < wanted && d.FetchRow()) {
    }
  } catch (...) {
    if (d.Count() > 0) d.recNo = 0;
    d.NotifyDataSetChanged();
    throw;
  }
  if (d.Count() > 0)
    d.recNo = 0;
  else
    d.eof = true;
  d.NotifyDataSetChanged();
}

void TIBQuery::Close() noexcept {
  State& d = *d_;
  if (!d.active) return;
  // The cursor may already have been closed by the last fetch, and closing it twice would be an
  // error in the library.
  if (d.cursorOpen) d.statement.CloseCursorQuietly();
  d.cursorOpen = false;
  // The state is reset before the notice goes out, so the data sources find a closed query. The
  // statement stays prepared for the next Open.
  d.active = false;
  d.fieldCount = 0;
  d.cache.Clear(d.bufferChunks);
  d.recNo = -1;
  d.eof = false;
  d.fetchFailure.reset();
  d.NotifyDataSetChanged();
}

void TIBQuery::ExecSQL() {
  State& d = *d_;
  if (d.active) {
    throw EDatabaseError(DatasetText(Name(), "Cannot perform this operation on an open dataset"));
  }
  if (d.sql.empty()) throw EIBClientError("Empty SQL Statement");
  RequireLinks(*this);
  OpenConnectionAndTransaction(*this);
  if (!d.prepared) Prepare();
  if (d.isSelect) throw EIBClientError("use Open for a Select Statement");
  BindParams();
  ibx::StatusVector status;
  // Nothing is committed here; the changes last or vanish with the transaction.
  status.Check(ibx::Client().isc_dsql_execute(status, d.TransactionHandle(), d.statement.get(),
                                              static_cast<unsigned short>(d.Dialect()),
                                              d.input.Count() ? d.input.get() : nullptr));
}

void TIBQuery::First() {
  RequireOpen(*this);
  State& d = *d_;
  // Normally the cached rows are reused without running the query again. If none are cached, a
  // fetch is tried, which also raises a stored failure again.
  if (d.Count() == 0 && d.FetchRow()) d.NotifyRowsFetched();
  d.recNo = d.Count() > 0 ? 0 : -1;
  d.eof = d.Count() == 0;
  d.NotifyCurrentRowChanged();
}

void TIBQuery::Next() {
  RequireOpen(*this);
  State& d = *d_;
  // At row 4 of 5 cached rows, 4 + 1 is not below 5, so a fetch is needed; it makes six rows and
  // the position becomes 5.
  if (d.recNo + 1 < d.Count()) {
    ++d.recNo;
    d.NotifyCurrentRowChanged();
    return;
  }
  if (!d.FetchRow()) {
    // The position stays on the last row, so its fields can still be read.
    d.eof = true;
    return;
  }
  ++d.recNo;
  // The new row is announced before it becomes current for the sources, so they know of it when
  // told to move there.
  d.NotifyRowsFetched();
  d.NotifyCurrentRowChanged();
}

bool TIBQuery::Eof() const noexcept {
  // A closed query counts as being at the end, so a loop that waits for Eof stops.
  return !d_->active || d_->eof;
}
int TIBQuery::RecordCount() const noexcept {
  // Counts the rows fetched so far, which can be fewer than the result holds.
  return d_->active ? d_->Count() : 0;
}
int TIBQuery::RecNo() const noexcept {
  return d_->active ? d_->recNo : -1;
}

void TIBQuery::MoveTo(int row) {
  RequireOpen(*this);
  State& d = *d_;
  // Reaches only cached rows and never fetches; rows further on need FetchMore or Next first.
  if (row < 0 || row >= d.Count())
    throw EListError("List index out of bounds (" + std::to_string(row) + ")");
  if (row == d.recNo) return;
  d.recNo = row;
  d.eof = false;
  d.NotifyCurrentRowChanged();
}

// Leaves the current row alone. Asking for 50 with 12 left returns 12, and a closed query gives 0
// instead of an error.
int TIBQuery::FetchMore(int rows) {
  State& d = *d_;
  if (!d.active) return 0;
  int fetched = 0;
  try {
    while (fetched < rows && d.FetchRow()) ++fetched;
  } catch (...) {
    // Rows that arrived before the failure are in the cache, so they are announced before the
    // error goes on to the caller.
    if (fetched > 0) d.NotifyRowsFetched();
    throw;
  }
  if (fetched > 0) d.NotifyRowsFetched();
  return fetched;
}

bool TIBQuery::CanFetchMore() const noexcept {
  // Can be true with no rows left, since only a fetch that finds none closes the cursor.
  return d_->active && d_->cursorOpen;
}
int TIBQuery::FieldCount() const noexcept {
  return d_->active ? d_->fieldCount : 0;
}

TField& TIBQuery::Fields(int index) {
  if (index < 0 || index >= FieldCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return d_->fieldPool[static_cast<std::size_t>(index)];
}

TField& TIBQuery::FieldByName(std::string_view name) {
  for (int i = 0; i < FieldCount(); ++i) {
    // With duplicate column names the first one wins. On a closed query there are no fields to
    // search, so the name is reported as not found.
    if (EqualNoCase(d_->columns[i].name, name)) return d_->fieldPool[static_cast<std::size_t>(i)];
  }
  throw EDatabaseError(DatasetText(Name(), "Field '" + std::string(name) + "' not found"));
}

std::string TIBQuery::DisplayText(int row, int column) const {
  // Reads any cached row without moving the current one; Value deals with rows out of range.
  if (column < 0 || column >= FieldCount()) return {};
  return ibx::DecodeForDisplay(d_->Text(d_->Value(row, column)), d_->columns[column].charset);
}

bool TIBQuery::IsNull(int row, int column) const {
  if (column < 0 || column >= FieldCount()) return true;
  return d_->Value(row, column).kind == ibx::Datum::Kind::Null;
}

int TIBQuery::ParamCount() const noexcept {
  return static_cast<int>(d_->params.size());
}

TParam& TIBQuery::Params(int index) {
  if (index < 0 || index >= ParamCount()) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
  }
  return d_->params[static_cast<std::size_t>(index)];
}

void TIBQuery::AddDataSource(TDataSource* source) {
  // A source listed twice would get each notice twice.
  if (source && std::find(d_->sources.begin(), d_->sources.end(), source) == d_->sources.end()) {
    d_->sources.push_back(source);
  }
}

void TIBQuery::RemoveDataSource(TDataSource* source) noexcept {
  auto& sources = d_->sources;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

void TIBQuery::ReleaseStatement() noexcept {
  // Closing comes first because it needs the statement to close the cursor. The database and the
  // transaction call this method when they end.
  Close();
  State& d = *d_;
  d.statement.Release();
  d.prepared = false;
  d.isSelect = false;
  d.slots.clear();
}

void TIBQuery::ReleaseHandles() {
  Close();
  // Throws if the statement cannot be dropped, leaving it marked as prepared though the result is
  // already closed. Otherwise the call below resets the remaining state.
  d_->statement.Drop();
  ReleaseStatement();
}
