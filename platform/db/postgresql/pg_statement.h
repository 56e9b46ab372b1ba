// A level's statement on the server: a cursor read in batches, or, for a detail, a plain
// prepared statement that runs ahead of the report (see the note in pg_statement.cpp).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/db/database.h"
#include "platform/db/postgresql/pg_columns.h"
#include "platform/db/postgresql/pg_cursor.h"
#include "platform/db/postgresql/pg_params.h"
#include "platform/db/postgresql/pg_prefetch.h"
#include "platform/db/postgresql/pg_session.h"
#include "platform/db/postgresql/pg_sql_text.h"

namespace varno::pg {

class TPgStatement : public TStatementBackend, public TPgReceiver, public TPgRowSource {
 public:
  TPgStatement(std::shared_ptr<TPgSession> session, int id, const TSqlText& sql);
  ~TPgStatement() override;
  TPgStatement(const TPgStatement&) = delete;
  TPgStatement& operator=(const TPgStatement&) = delete;

  void SetMaster(const TMasterLink& link) override;
  // A stop while the server is waited for cancels the wait (see TPgCancel); from then on the
  // statement gives no more rows, and the run ends as a stop does.
  void Execute(std::span<const TFieldValue* const> params) override;
  // Before the first Execute, the server describes the statement: a round trip that a run,
  // which reads the columns only after executing, never makes.
  const std::vector<TColumnInfo>& Columns() const override;
  bool Fetch(std::vector<TFieldValue>& row) override;
  // The cursor itself is closed in the next Execute's round trip, or by the transaction's end.
  // A detail keeps its last result for a re-open with the same parameter values.
  void Reset() noexcept override;

  void Deliver(std::uint64_t ticket, TResult result, bool too_big) override;
  std::size_t ColumnCount() const override { return FColumns.Count(); }
  // The rest of the current result, then the cursor's next batch or the detail's results held
  // ahead (a result without rows offers a row of nulls, as the dataset then shows).
  void RowsAhead(std::size_t skip, std::size_t count, const TVisit& visit) override;
  void LimitRowsAhead(std::uint64_t rows) override { FAheadLimit = rows; }

 private:
  void Run(std::span<const TFieldValue* const> params);
  void Prepare();
  // Reads the columns from the server without running the statement, so that a refused one
  // fails here.
  void Describe();
  void OpenCursor();
  bool FetchRow(std::vector<TFieldValue>& row);
  void ExecuteDetail();
  void SwitchToCursor();
  void TakeBatch(TResult batch);

  std::shared_ptr<TPgSession> FSession;
  PGconn* FConn;
  TPgSqlText FText;
  const std::string FPlainName;
  std::vector<Oid> FTypes;
  bool FPrepared = false;
  bool FDetail = false;  // has been told of a master
  // A detail, until a result bigger than the cap: a plain prepared statement.
  bool FPlain = false;
  bool FColumnsFromRun = false;
  bool FDescribed = false;
  TPgParams FParams;
  TPgColumns FColumns;
  TResult FBatch;  // the current result
  int FRowIndex = 0;
  TPgCursor FCursor;
  TPgPrefetch FPrefetch;
  std::vector<TFieldValue> FAheadRow;
  std::uint64_t FAheadLimit = UINT64_MAX;  // the rows after the current one details may use
  std::string FKey, FLastKey;  // of the values bound, and of those FBatch holds the rows of
};

}  // namespace varno::pg
