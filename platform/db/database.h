// The seam between queries and database drivers: a database and its prepared statements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/db/field_value.h"
#include "platform/db/sql_text.h"

namespace varno {

class TStatementBackend;

// A detail statement's parameters come from its master statement's current row: parameter i
// takes column Columns[i]. Both statements belong to the same database.
struct TMasterLink {
  TStatementBackend* Master = nullptr;
  std::vector<std::size_t> Columns;
};

// One prepared statement, run again and again with new parameter values.
class TStatementBackend {
 public:
  virtual ~TStatementBackend() = default;
  // Says, before an Execute, where the parameters of the Executes to come are taken from, so
  // that a driver may run the statement ahead for the master's next rows; a link without a
  // master ends that. The master outlives the link or is unlinked first. Drivers may ignore it.
  virtual void SetMaster(const TMasterLink& /*link*/) {}
  // As a master: details run ahead for at most this many of its rows after the current one
  // (a job's chunk ends there; the rows after it are other jobs'). Unlimited by default.
  virtual void LimitRowsAhead(std::uint64_t /*rows*/) {}
  // Starts a cursor; params hold one value per parameter, in order of appearance.
  virtual void Execute(std::span<const TFieldValue* const> params) = 0;
  // The result's columns; valid right after Prepare, and after each Execute.
  virtual const std::vector<TColumnInfo>& Columns() const = 0;
  // Moves to the next row and fills row (one value per column); false at the end, and row is
  // left as it was.
  virtual bool Fetch(std::vector<TFieldValue>& row) = 0;
  // Moves to the next row as Fetch does, for a row nobody reads: a driver may leave row as
  // it was. False at the end.
  virtual bool Skip(std::vector<TFieldValue>& row) { return Fetch(row); }
  // Ends the cursor; the statement stays prepared for the next Execute.
  virtual void Reset() noexcept = 0;
};

// An open database (a connection). Errors are EDatabaseError with the driver's own message.
class TDatabaseBackend {
 public:
  virtual ~TDatabaseBackend() = default;
  // Throws ESqlError, with where in the text when the database says, for a refused statement.
  virtual std::unique_ptr<TStatementBackend> Prepare(const TSqlText& sql) = 0;
  // The tables and views a statement can name, sorted; a name outside the database's search
  // path is written with its schema, "schema.table".
  virtual std::vector<std::string> TableNames() = 0;
  // The name as an identifier of this database's statements, quoted so that no name can change
  // the statement: SQL's double quotes unless the database quotes otherwise.
  virtual std::string QuoteName(std::string_view name) { return QuoteIdentifier(name); }
  // What the person who runs reports should know about this connection, a sentence each, as
  // that a read-only run does not stop everything; --check shows them as warnings.
  virtual std::vector<std::string> ConnectionWarnings() const { return {}; }
  // The name of the run's snapshot, for other runs to import (see snapshot.h); valid while
  // this database stays open. Throws EDatabaseError where the driver cannot share one.
  virtual std::string ExportSnapshot();
  // Whether the database read in SnapshotToImport() as it opened.
  virtual bool ImportsSnapshot() const { return false; }
  // A number that changes whenever some connection commits to the database: connections that
  // began reading between two equal stamps read one state. Empty where the driver cannot
  // tell (and then cannot share a snapshot that way).
  virtual std::optional<std::uint64_t> CommitStamp() { return std::nullopt; }
};

}  // namespace varno
