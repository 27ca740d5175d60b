/*
 * Links connections, transactions and queries to each other, and turns text settings into the
 * client library's parameter buffers. The links are raw pointers held on both sides, so each
 * destructor unlinks itself from its partners. Opening a connection parses its settings, attaches
 * and reads the database's dialect; starting a transaction gathers the handles of its linked
 * databases, which must be attached by then. Teardown goes from the inside out: running
 * transactions end first, then the remaining statements are released, then the attachment goes.
 */
#include "ibx/IBDatabase.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "core/Exceptions.h"
#include "ibx/ClientApi.h"
#include "ibx/Handles.h"
#include "ibx/IBQuery.h"

namespace {

// Skips null and repeated items. A link can be made from either side, and a database listed twice
// would put its handle twice into the array that StartTransaction passes on.
template <class T>
void AddOnce(std::vector<T*>& list, T* item) {
  if (item && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(item);
}

// An item not in the list changes nothing. The destructors rely on this: they empty their list
// first, and the partners then still call back to remove themselves.
template <class T>
void Erase(std::vector<T*>& list, T* item) noexcept {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

std::string Lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which accented characters give where char is signed.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Splits a "name=value" line; the name is compared without regard to case.
std::pair<std::string, std::string> SplitParam(const std::string& line) {
  // Only the first "=" splits, so "password=a=b" gives the value "a=b". A line without "=" is a
  // name with an empty value. Blanks are kept on both sides.
  const auto equals = line.find('=');
  if (equals == std::string::npos) return {Lower(line), {}};
  return {Lower(line.substr(0, equals)), line.substr(equals + 1)};
}

// The database parameter buffer: version 1, then code, length byte and bytes of each value.
std::string BuildDpb(const std::vector<std::string>& lines) {
  // "user_name=APP" becomes the version byte, the user name code, the length 3 and the letters A,
  // P, P: six bytes in all.
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  for (const std::string& line : lines) {
    auto [name, value] = SplitParam(line);
    char code = 0;
    if (name == "user_name")
      code = isc_dpb_user_name;
    else if (name == "password")
      code = isc_dpb_password;
    else
      throw EIBClientError("Unknown database parameter '" + name + "'");
    ibx::RequireNoNul(value, "El valor de " + name);
    // The length is stored in a single byte, so 255 is the largest value that can be written; a
    // longer one would give a wrong length and shift everything after it.
    ibx::RequireFits(value.size(), 255, "El valor de " + name);
    dpb += code;
    dpb += static_cast<char>(value.size());
    dpb += value;
  }
  return dpb;
}

// The transaction parameter buffer; no lines give none at all (the library's defaults).
std::string BuildTpb(const std::vector<std::string>& lines) {
  if (lines.empty()) return {};
  static const std::pair<const char*, char> kCodes[] = {
      {"read", isc_tpb_read},
      {"write", isc_tpb_write},
      {"wait", isc_tpb_wait},
      {"nowait", isc_tpb_nowait},
      {"concurrency", isc_tpb_concurrency},
      {"consistency", isc_tpb_consistency},
      {"read_committed", isc_tpb_read_committed},
      {"rec_version", isc_tpb_rec_version},
      {"no_rec_version", isc_tpb_no_rec_version},
  };
  // These options carry no length or value, so each line adds exactly one byte: "read", "write",
  // "nowait" give four bytes with the version. They are written in the order of the lines.
  std::string tpb(1, static_cast<char>(isc_tpb_version3));
  for (const std::string& line : lines) {
    const std::string name = Lower(line);
    const auto found = std::find_if(std::begin(kCodes), std::end(kCodes),
                                    [&](const auto& entry) { return name == entry.first; });
    // The message quotes the line as it was entered, not in lower case.
    if (found == std::end(kCodes))
      throw EIBClientError("Unknown transaction parameter '" + line + "'");
    tpb += found->second;
  }
  return tpb;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TIBDatabase

struct TIBDatabase::State {
  std::string databaseName;
  std::vector<std::string> params;
  bool loginPrompt = true;
  int sqlDialect = 3;
  // Meaningful only while attached; Open sets it and a successful Close puts it back to 0.
  int dbSqlDialect = 0;
  int idleTimer = 0;
  TIBTransaction* defaultTransaction = nullptr;
  ibx::Attachment attachment;
  // Both lists are non-owning. Entries leave through RemoveTransaction and RemoveQuery, which the
  // partners' destructors reach.
  std::vector<TIBTransaction*> transactions;
  std::vector<TIBQuery*> queries;
};

TIBDatabase::TIBDatabase(std::string name)
    : TComponent(std::move(name)), d_(std::make_unique<State>()) {
  ibx::LoadClientLibrary();
}

TIBDatabase::~TIBDatabase() {
  // Loops over a copy, so a callback that changes the list cannot invalidate the iteration.
  // EndForced does nothing for a transaction that is not running, so its prepared statements are
  // left to the next loop.
  for (TIBTransaction* transaction : std::vector(d_->transactions)) transaction->EndForced();
  for (TIBQuery* query : std::vector(d_->queries)) query->ReleaseStatement();
  d_->attachment.DetachQuietly();
  // The lists are emptied before the partners are told, because SetDatabase(nullptr) calls
  // RemoveQuery on this object while the loop is still running.
  for (TIBTransaction* transaction : std::exchange(d_->transactions, {})) {
    transaction->RemoveDatabase(this);
  }
  for (TIBQuery* query : std::exchange(d_->queries, {})) query->SetDatabase(nullptr);
}

const std::string& TIBDatabase::DatabaseName() const noexcept {
  return d_->databaseName;
}

void TIBDatabase::SetDatabaseName(const std::string& name) {
  if (name == d_->databaseName) return;
  if (Connected()) throw EIBClientError("Cannot perform operation -- DB is currently open");
  d_->databaseName = name;
}

const std::vector<std::string>& TIBDatabase::Params() const noexcept {
  return d_->params;
}
void TIBDatabase::SetParams(std::vector<std::string> lines) {
  d_->params = std::move(lines);
}
bool TIBDatabase::LoginPrompt() const noexcept {
  return d_->loginPrompt;
}
void TIBDatabase::SetLoginPrompt(bool prompt) {
  d_->loginPrompt = prompt;
}

int TIBDatabase::SQLDialect() const noexcept {
  // With 3 asked for and a database of dialect 1, this gives 1 while connected and 3 while closed.
  // With 1 asked for and a database of dialect 3, it gives 1 in both states.
  if (Connected() && d_->dbSqlDialect < d_->sqlDialect) return d_->dbSqlDialect;
  return d_->sqlDialect;
}

void TIBDatabase::SetSQLDialect(int dialect) {
  d_->sqlDialect = dialect;
}
int TIBDatabase::DBSQLDialect() const noexcept {
  return Connected() ? d_->dbSqlDialect : 0;
}
int TIBDatabase::IdleTimer() const noexcept {
  return d_->idleTimer;
}
void TIBDatabase::SetIdleTimer(int milliseconds) {
  d_->idleTimer = milliseconds;
}
TIBTransaction* TIBDatabase::DefaultTransaction() const noexcept {
  return d_->defaultTransaction;
}

void TIBDatabase::SetDefaultTransaction(TIBTransaction* transaction) {
  if (transaction == d_->defaultTransaction) return;
  d_->defaultTransaction = transaction;
  if (transaction) {
    // Both sides are linked here because the Add methods do not call each other. Null only clears
    // the default; a former default stays in the list.
    AddTransaction(transaction);
    transaction->AddDatabase(this);
  }
}

bool TIBDatabase::Connected() const noexcept {
  return d_->attachment.Attached();
}

void TIBDatabase::Open() {
  if (Connected()) return;
  if (d_->databaseName.empty()) throw EIBClientError("Database name is missing");
  // Works on a local attachment and hands it over only once the dialect is known. If a step
  // throws, the local's destructor detaches and this object stays closed.
  ibx::Attachment attachment;
  attachment.Attach(d_->databaseName, BuildDpb(d_->params));
  d_->dbSqlDialect = attachment.DatabaseDialect();
  d_->attachment = std::move(attachment);
}

void TIBDatabase::Close() {
  if (!Connected()) return;
  // A transaction that also spans other databases is ended for them as well.
  for (TIBTransaction* transaction : std::vector(d_->transactions)) {
    if (transaction->InTransaction()) transaction->EndForced();
  }
  for (TIBQuery* query : std::vector(d_->queries)) query->ReleaseStatement();
  // When this throws, the dialect below is kept, in line with a connection that is still attached.
  // The transactions and statements are already gone by then.
  d_->attachment.Detach();
  d_->dbSqlDialect = 0;
}

ibx::Attachment& TIBDatabase::Handle() {
  return d_->attachment;
}
void TIBDatabase::AddTransaction(TIBTransaction* transaction) {
  AddOnce(d_->transactions, transaction);
}
void TIBDatabase::RemoveTransaction(TIBTransaction* transaction) noexcept {
  Erase(d_->transactions, transaction);
  // Clears the default too, so that it never points at a transaction being destroyed.
  if (d_->defaultTransaction == transaction) d_->defaultTransaction = nullptr;
}
void TIBDatabase::AddQuery(TIBQuery* query) {
  AddOnce(d_->queries, query);
}
void TIBDatabase::RemoveQuery(TIBQuery* query) noexcept {
  Erase(d_->queries, query);
}

// ---------------------------------------------------------------------------------------------
// TIBTransaction

struct TIBTransaction::State {
  TIBDatabase* defaultDatabase = nullptr;
  TTransactionAction defaultAction = TTransactionAction::TACommit;
  TAutoStopAction autoStopAction = TAutoStopAction::saNone;
  std::vector<std::string> params;
  int idleTimer = 0;
  ibx::TransactionHandle handle;
  std::vector<TIBDatabase*> databases;
  std::vector<TIBQuery*> queries;
};

TIBTransaction::TIBTransaction(std::string name)
    : TComponent(std::move(name)), d_(std::make_unique<State>()) {}

TIBTransaction::~TIBTransaction() {
  // Ends the work while the databases and queries are still linked, since EndForced needs the
  // query list to close their cursors.
  EndForced();
  for (TIBDatabase* database : std::exchange(d_->databases, {})) {
    database->RemoveTransaction(this);
  }
  for (TIBQuery* query : std::exchange(d_->queries, {})) query->SetTransaction(nullptr);
}

TIBDatabase* TIBTransaction::DefaultDatabase() const noexcept {
  return d_->defaultDatabase;
}

void TIBTransaction::SetDefaultDatabase(TIBDatabase* database) {
  if (database == d_->defaultDatabase) return;
  d_->defaultDatabase = database;
  if (database) {
    AddDatabase(database);
    database->AddTransaction(this);
  }
}

TTransactionAction TIBTransaction::DefaultAction() const noexcept {
  return d_->defaultAction;
}
void TIBTransaction::SetDefaultAction(TTransactionAction action) {
  d_->defaultAction = action;
}
TAutoStopAction TIBTransaction::AutoStopAction() const noexcept {
  return d_->autoStopAction;
}
void TIBTransaction::SetAutoStopAction(TAutoStopAction action) {
  d_->autoStopAction = action;
}
const std::vector<std::string>& TIBTransaction::Params() const noexcept {
  return d_->params;
}
void TIBTransaction::SetParams(std::vector<std::string> lines) {
  d_->params = std::move(lines);
}
int TIBTransaction::IdleTimer() const noexcept {
  return d_->idleTimer;
}
void TIBTransaction::SetIdleTimer(int milliseconds) {
  d_->idleTimer = milliseconds;
}
bool TIBTransaction::InTransaction() const noexcept {
  return d_->handle.Active();
}

void TIBTransaction::StartTransaction() {
  if (InTransaction()) throw EIBClientError("Transaction is active");
  std::vector<isc_db_handle*> attachments;
  // The array holds addresses of the handles inside the databases, not copies of their values.
  for (TIBDatabase* database : d_->databases) attachments.push_back(database->Handle().get());
  d_->handle.Start(attachments, BuildTpb(d_->params));
}

namespace {
void RequireActive(const TIBTransaction& transaction) {
  if (!transaction.InTransaction()) throw EIBClientError("Transaction is not active");
}
}  // namespace

void TIBTransaction::Commit() {
  RequireActive(*this);
  // Commits before the queries are released, so a failed commit throws with their results still
  // open and the transaction still active.
  d_->handle.Commit();
  for (TIBQuery* query : std::vector(d_->queries)) query->ReleaseStatement();
}

void TIBTransaction::CommitRetaining() {
  RequireActive(*this);
  // The queries are not released here, since a retaining commit keeps their cursors usable.
  d_->handle.CommitRetaining();
}

void TIBTransaction::Rollback() {
  RequireActive(*this);
  d_->handle.Rollback();
  for (TIBQuery* query : std::vector(d_->queries)) query->ReleaseStatement();
}

void TIBTransaction::RollbackRetaining() {
  RequireActive(*this);
  d_->handle.RollbackRetaining();
}

void TIBTransaction::EndForced() noexcept {
  if (!InTransaction()) return;
  // Unlike Commit, this releases the queries first: the transaction ends whatever happens, so
  // there is no failure after which their results would have to be kept.
  for (TIBQuery* query : std::vector(d_->queries)) query->ReleaseStatement();
  switch (d_->defaultAction) {
    case TTransactionAction::TACommit:
    // The retaining actions are treated as their plain forms, because a forced end must leave no
    // running transaction behind.
    case TTransactionAction::TACommitRetaining:
      d_->handle.CommitOrRollbackQuietly();
      break;
    case TTransactionAction::TARollback:
    case TTransactionAction::TARollbackRetaining:
      d_->handle.RollbackQuietly();
      break;
  }
}

ibx::TransactionHandle& TIBTransaction::Handle() {
  return d_->handle;
}
const std::vector<TIBDatabase*>& TIBTransaction::Databases() const noexcept {
  return d_->databases;
}
void TIBTransaction::AddDatabase(TIBDatabase* database) {
  AddOnce(d_->databases, database);
}
void TIBTransaction::RemoveDatabase(TIBDatabase* database) noexcept {
  Erase(d_->databases, database);
  if (d_->defaultDatabase == database) d_->defaultDatabase = nullptr;
}
void TIBTransaction::AddQuery(TIBQuery* query) {
  AddOnce(d_->queries, query);
}
void TIBTransaction::RemoveQuery(TIBQuery* query) noexcept {
  Erase(d_->queries, query);
}
