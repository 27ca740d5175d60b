#pragma once
// Connection and transaction components over the Firebird client library.

#include <memory>
#include <string>
#include <vector>

#include "core/Component.h"

class TIBTransaction;
class TIBQuery;

namespace ibx {
class Attachment;
class TransactionHandle;
}  // namespace ibx

enum class TTransactionAction { TARollback, TACommit, TARollbackRetaining, TACommitRetaining };
enum class TAutoStopAction { saNone, saRollback, saCommit, saRollbackRetaining, saCommitRetaining };

// A connection to one database. Creating the first one in the process loads the client library
// (throws EIBClientError when it cannot be found, EOSError when it lacks an entry point).
class TIBDatabase : public TComponent {
 public:
  explicit TIBDatabase(std::string name);
  // Ends running transactions by their default action, closes the queries, detaches; never throws.
  ~TIBDatabase() override;

  const std::string& DatabaseName() const noexcept;
  // Throws EIBClientError "Cannot perform operation -- DB is currently open" for another name
  // while connected; the same name changes nothing.
  void SetDatabaseName(const std::string& name);

  // "name=value" lines; user_name and password build the database parameter buffer.
  const std::vector<std::string>& Params() const noexcept;
  void SetParams(std::vector<std::string> lines);

  bool LoginPrompt() const noexcept;
  void SetLoginPrompt(bool prompt);
  // The dialect asked for; while connected, lowered to the database's own when that is lower.
  int SQLDialect() const noexcept;
  void SetSQLDialect(int dialect);
  // The database's own dialect, read when the connection opened; 0 while closed.
  int DBSQLDialect() const noexcept;
  int IdleTimer() const noexcept;
  void SetIdleTimer(int milliseconds);

  TIBTransaction* DefaultTransaction() const noexcept;
  // Links both ways: the transaction then spans this connection.
  void SetDefaultTransaction(TIBTransaction* transaction);

  bool Connected() const noexcept;
  // Attaches DatabaseName; nothing when connected. Throws EIBClientError "Database name is
  // missing" or EIBInterBaseError; after a failure the connection is closed.
  void Open();
  // Ends the running transactions (forced default action), closes every query on the connection,
  // detaches; nothing when closed. A failed detach throws EIBInterBaseError and stays connected.
  void Close();

  // For the layer's own parts.
  ibx::Attachment& Handle();
  void AddTransaction(TIBTransaction* transaction);
  void RemoveTransaction(TIBTransaction* transaction) noexcept;
  void AddQuery(TIBQuery* query);
  void RemoveQuery(TIBQuery* query) noexcept;

 private:
  struct State;
  std::unique_ptr<State> d_;
};

// A transaction spanning the connections that name it (here always one).
class TIBTransaction : public TComponent {
 public:
  explicit TIBTransaction(std::string name);
  // A running transaction is ended by its default action, forced; never throws.
  ~TIBTransaction() override;

  TIBDatabase* DefaultDatabase() const noexcept;
  void SetDefaultDatabase(TIBDatabase* database);
  TTransactionAction DefaultAction() const noexcept;
  void SetDefaultAction(TTransactionAction action);
  TAutoStopAction AutoStopAction() const noexcept;
  void SetAutoStopAction(TAutoStopAction action);
  // Transaction parameter lines; none gives an empty buffer: snapshot, read-write, wait.
  const std::vector<std::string>& Params() const noexcept;
  void SetParams(std::vector<std::string> lines);
  int IdleTimer() const noexcept;
  void SetIdleTimer(int milliseconds);

  bool InTransaction() const noexcept;
  // Starts it on every spanned connection (isc_start_multiple); throws EIBInterBaseError.
  void StartTransaction();
  // The next four throw EIBClientError "Transaction is not active" when not running, or
  // EIBInterBaseError leaving the work pending.
  void Commit();
  // Makes the work permanent and goes on running; open results keep their rows and position.
  void CommitRetaining();
  void Rollback();
  // Undoes the work and goes on running; open results stay open.
  void RollbackRetaining();
  // Ends it by DefaultAction, a failed commit rolled back instead; closes its queries; never
  // throws.
  void EndForced() noexcept;

  // For the layer's own parts.
  ibx::TransactionHandle& Handle();
  const std::vector<TIBDatabase*>& Databases() const noexcept;
  void AddDatabase(TIBDatabase* database);
  void RemoveDatabase(TIBDatabase* database) noexcept;
  void AddQuery(TIBQuery* query);
  void RemoveQuery(TIBQuery* query) noexcept;

 private:
  struct State;
  std::unique_ptr<State> d_;
};
