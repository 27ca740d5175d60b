#pragma once
// The query component: a statement with positional parameters and, for a select, a forward cursor
// whose fetched rows are kept in a row cache.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/Component.h"

class TIBDatabase;
class TIBTransaction;
class TIBQuery;
class TDataSource;

// The kind of a column, from its type in the database.
enum class TFieldType {
  ftString,    // CHAR, VARCHAR
  ftSmallint,  // SMALLINT
  ftInteger,   // INTEGER
  ftLargeint,  // BIGINT
  ftBCD,       // NUMERIC, DECIMAL with a scale
  ftFloat,     // FLOAT, DOUBLE PRECISION
  ftDate,
  ftTime,
  ftDateTime,  // TIMESTAMP
  ftMemo,      // BLOB SUB_TYPE TEXT
  ftBlob,      // other blobs
  ftBoolean,
  ftUnknown,  // a type the layer cannot read (ARRAY): refused when a value of it is read
};

// One column of a query's result, read from the query's current row.
class TField {
 public:
  const std::string& FieldName() const noexcept;
  int Index() const noexcept;
  TFieldType DataType() const noexcept;
  // The Firebird character set id of a text column (0 NONE, 4 UTF8, 53 WIN1252, ...), else 0.
  int CharacterSet() const noexcept;
  // Characters the column needs on screen, from its type and declared size.
  int DisplayWidth() const noexcept;

  // The next four read the current row; on a closed query they throw EDatabaseError
  // "<query>: Cannot perform this operation on a closed dataset".
  bool IsNull() const;
  // Bytes as stored (CHAR keeps its padding); a null reads as "".
  std::string AsString() const;
  // A null reads as 0; a value that cannot be read as an integer throws EDatabaseError.
  std::int32_t AsInteger() const;
  // A null reads as 0.
  double AsFloat() const;
  // AsString decoded by the column's character set, as UTF-8, for a person to read.
  std::string DisplayText() const;

 private:
  friend class TIBQuery;
  TField(TIBQuery& query, int index);
  // Throws the closed-dataset failure unless the query is open with this field.
  void RequireReadable() const;
  TIBQuery& query_;
  int index_;
};

// One positional parameter of a query's statement.
class TParam {
 public:
  const std::string& Name() const noexcept;
  bool IsNull() const noexcept;
  void Clear() noexcept;
  void SetAsString(std::string value);
  void SetAsInteger(std::int32_t value);
  void SetAsFloat(double value);

 private:
  friend class TIBQuery;
  explicit TParam(std::string name);
  struct Value;
  std::string name_;
  std::shared_ptr<Value> value_;
};

class TIBQuery : public TComponent {
 public:
  explicit TIBQuery(std::string name);
  // Closes and releases its statement; never throws.
  ~TIBQuery() override;

  TIBDatabase* Database() const noexcept;
  void SetDatabase(TIBDatabase* database);
  TIBTransaction* Transaction() const noexcept;
  void SetTransaction(TIBTransaction* transaction);
  int BufferChunks() const noexcept;
  void SetBufferChunks(int rows);
  bool ParamCheck() const noexcept;
  void SetParamCheck(bool check);
  bool UniDirectional() const noexcept;
  bool CachedUpdates() const noexcept;

  const std::string& SQL() const noexcept;
  // Closes the query, releases its prepared statement and rebuilds the parameters from the
  // ":NAME" markers, each sent to the database as "?". Every assignment does this.
  void SetSQL(std::string text);

  bool Active() const noexcept;
  bool Prepared() const noexcept;
  // Opens the connection and starts the transaction when needed, prepares, runs the select and
  // fetches the rows that its data sources want at open, at least one. A failed fetch leaves it
  // open with the rows fetched before the failure, and is raised. Nothing when open.
  void Open();
  // Discards the result and its rows; nothing when closed.
  void Close() noexcept;
  // Runs a statement that returns no rows in the query's transaction; commits nothing.
  void ExecSQL();

  void First();
  // Past the last row sets Eof and keeps the current row; fetches on demand.
  void Next();
  bool Eof() const noexcept;
  // Rows fetched so far; 0 when closed. Never throws.
  int RecordCount() const noexcept;
  // Index of the current row in the row cache, -1 when closed or empty.
  int RecNo() const noexcept;
  // Makes a fetched row current (the grid's way to move the query).
  void MoveTo(int row);
  // Fetches up to `rows` more rows into the cache without moving; gives how many came.
  int FetchMore(int rows);
  // True while the cursor may still deliver rows.
  bool CanFetchMore() const noexcept;

  int FieldCount() const noexcept;
  // Throws EListError "List index out of bounds (%d)".
  TField& Fields(int index);
  // Case-insensitive; throws EDatabaseError "<query>: Field '<name>' not found".
  TField& FieldByName(std::string_view name);
  // A cached row's value decoded for display, without moving the current row.
  std::string DisplayText(int row, int column) const;
  bool IsNull(int row, int column) const;

  int ParamCount() const noexcept;
  // Throws EListError "List index out of bounds (%d)".
  TParam& Params(int index);

  // For the layer's own parts.
  void AddDataSource(TDataSource* source);
  void RemoveDataSource(TDataSource* source) noexcept;
  // Called when the connection closes or the transaction ends: closes and unprepares quietly.
  void ReleaseStatement() noexcept;
  // Closes and drops the prepared statement; throws EIBInterBaseError when the statement cannot
  // be dropped (its connection lost).
  void ReleaseHandles() override;

 private:
  friend class TField;
  void Prepare();
  void BindParams();
  struct State;
  std::unique_ptr<State> d_;
};
