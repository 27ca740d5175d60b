#pragma once
// Components wired as the program wires them, over databases built with isql-fb, and checks
// that print the database's own message when a call fails.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FirebirdFixture.h"
#include "core/Exceptions.h"
#include "ibx/IBDatabase.h"
#include "ibx/IBQuery.h"

namespace ibxtest {

// Runs `statement`; a failure it raises fails the test with its class and its own text.
#define EXPECT_DB_OK(statement)                                                   \
  do {                                                                            \
    try {                                                                         \
      statement;                                                                  \
    } catch (const Exception& failure_) {                                         \
      ADD_FAILURE() << #statement << " raised " << failure_.ClassName() << ": \"" \
                    << failure_.Message() << "\"";                                \
    }                                                                             \
  } while (0)

#define ASSERT_DB_OK(statement)                                                                  \
  do {                                                                                           \
    try {                                                                                        \
      statement;                                                                                 \
    } catch (const Exception& failure_) {                                                        \
      FAIL() << #statement << " raised " << failure_.ClassName() << ": \"" << failure_.Message() \
             << "\"";                                                                            \
    }                                                                                            \
  } while (0)

// What a call raised: its most derived class's name and its text; empty when it raised nothing.
struct Raised {
  std::string className;
  std::string message;
  long sqlCode = 0;
  long ibErrorCode = 0;
  bool operator==(const Raised&) const = default;
};

template <class F>
Raised RaisedBy(F&& call) {
  try {
    call();
  } catch (const EIBError& failure) {
    return {failure.ClassName(), failure.Message(), failure.SQLCode(), failure.IBErrorCode()};
  } catch (const Exception& failure) {
    return {failure.ClassName(), failure.Message()};
  }
  return {};
}

void PrintTo(const Raised& raised, std::ostream* out);

// Expects `statement` to raise exactly `className` with exactly `text`.
#define EXPECT_RAISES(statement, className_, text_)                                    \
  do {                                                                                 \
    const ::ibxtest::Raised raised_ = ::ibxtest::RaisedBy([&] { statement; });         \
    EXPECT_EQ(raised_.className, className_) << #statement << ": " << raised_.message; \
    EXPECT_EQ(raised_.message, std::string(text_)) << #statement;                      \
  } while (0)

// A connection, its default transaction and a query on both, named and set as the program
// sets them (login parameters, no prompt, dialect 3, buffer chunks 1000).
struct Connection {
  explicit Connection(const std::string& databaseName, const std::string& password = "",
                      const std::string& suffix = "1");
  TIBDatabase database;
  TIBTransaction transaction;
  TIBQuery query;

  // Another query on the same connection and transaction, as the destination statement is.
  std::unique_ptr<TIBQuery> Statement(const std::string& name = "IBQuery22");
  // Sets the text and opens the query.
  void Select(const std::string& sql);
};

// Sets `sql` on `query` and executes it.
void Exec(TIBQuery& query, const std::string& sql);

// A temporary folder with one database built by isql-fb from `schema`.
struct LocalDatabase {
  explicit LocalDatabase(const std::string& schema = "", int dialect = 3);
  testsupport::TempDir dir;
  std::string path;
};

// The first column of every row of a select, as isql-fb sees it (after every holder detached).
std::vector<std::string> Column(const std::string& database, const std::string& select);

}  // namespace ibxtest
