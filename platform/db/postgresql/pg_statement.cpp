// The pipeline of a PostgreSQL run.
//
// One snapshot. A run is one read-only repeatable-read transaction, begun when the connection
// opens and never committed: every level, every request sent ahead and every request sent
// again sees the same rows. So a result may come from whichever request gave it, early, late
// or twice, and the report cannot tell.
//
// What is held ahead. Level 1 reads a cursor 256 rows at a time (TPgCursor), and, unless
// prefetch_records is 0, its next FETCH is on its way while the report walks a batch. A detail
// is a plain prepared statement: the runs for the master's next rows that are already here (in
// the master's batch, or in its results held ahead) go to the server together in pipeline mode
// (TPgPrefetch), up to prefetch_records runs and prefetch_bytes of results held, and more go
// once half of them have been used; master rows in a row with the same values share one run.
// The window starts at two runs and doubles as it fills: the server runs requests in the order
// sent, and the first record's deeper levels would otherwise wait behind a whole window.
// Results come back in the order sent, each to the statement that sent it (TPgSession), and
// each as soon as its query has ended: every request is followed by a flush request, as the
// server would otherwise hold its answers until the sync, and a record whose rows have come
// would wait for the runs sent after it. A detail run again with the values of its last run
// keeps that result without asking, whatever its size up to prefetch_bytes, so no run is sent
// for such a row.
//
// The savepoint. The session sends SAVEPOINT varno_ahead in the pipeline just before the first
// request ahead, which costs no round trip of its own. After an error the server skips every
// request up to the next sync, and those come back dropped; the session then rolls back to the
// savepoint, which puts the transaction right with the same snapshot. Such a rollback would
// close a cursor opened after the savepoint, so every cursor opened takes a new one. A dropped
// run is sent again when the report reaches its record, or when the window is next topped up;
// a dropped FETCH is made when its batch is needed. An error is reported only when the report
// reaches the record it belongs to, after the lines before it.
//
// The switch to a cursor. A detail's rows come one at a time and are gathered only up to
// prefetch_bytes. A result that turns out bigger is read to its end and dropped; the detail
// drops its window, is prepared again as a cursor, reads that result again in batches, and
// stays a cursor for the rest of the run. No result is held whole in memory.
//
// Plain commands (prepare, describe, a cursor's savepoint and re-open) go only when the pipeline
// is quiet (TPgSession::Quiesce): every result still to come has been read.
#include "platform/db/postgresql/pg_statement.h"

#include <algorithm>
#include <string_view>

#include "platform/core/cancel.h"
#include "platform/core/error.h"

namespace varno::pg {
namespace {

// The server could not tell a parameter's type.
constexpr std::string_view kIndeterminateDatatype = "42P18";

}  // namespace

TPgStatement::TPgStatement(std::shared_ptr<TPgSession> session, int id, const TSqlText& sql)
    : FSession(std::move(session)),
      FConn(FSession->Conn()),
      FText(FConn, sql),
      FPlainName("varno_p" + std::to_string(id)),
      FParams(sql.ParamNames.size()),
      FCursor(*FSession, this, FText, id),
      FPrefetch(*FSession, this, FParams, FPlainName) {}

TPgStatement::~TPgStatement() {
  FSession->Forget(this);
}

void TPgStatement::SetMaster(const TMasterLink& link) {
  if (link.Master) FDetail = true;
  auto* master = dynamic_cast<TPgStatement*>(link.Master);
  if (master && (master->FSession != FSession ||
                 link.Columns.size() != static_cast<std::size_t>(FParams.Count()))) {
    master = nullptr;
  }
  FPrefetch.Link(master, link.Columns);
}

void TPgStatement::Execute(std::span<const TFieldValue* const> params) {
  TPgCancel& cancel = FSession->Cancel();
  if (!cancel.Done) {
    TCancelScope scope(&TPgCancel::Run, &cancel);
    try {
      return Run(params);
    } catch (const EVarnoError&) {
      if (!cancel.Done) throw;
    }
  }
  FBatch.reset();
}

bool TPgStatement::Fetch(std::vector<TFieldValue>& row) {
  TPgCancel& cancel = FSession->Cancel();
  // Rows already here are not read after a stop either: the record in progress was the last.
  if (!FBatch || cancel.Done) return false;
  TCancelScope scope(&TPgCancel::Run, &cancel);
  try {
    return FetchRow(row);
  } catch (const EVarnoError&) {
    if (!cancel.Done) throw;
  }
  return false;
}

const std::vector<TColumnInfo>& TPgStatement::Columns() const {
  // After a stop the connection is gone: a statement that never ran has no columns.
  if (!FColumnsFromRun && !FDescribed && !FSession->Cancel().Done) {
    const_cast<TPgStatement*>(this)->Describe();
  }
  return FColumns.Info();
}

void TPgStatement::Reset() noexcept {
  if (!FPlain) FBatch.reset();
  if (FBatch) FRowIndex = PQntuples(FBatch.get());
}

void TPgStatement::Deliver(std::uint64_t ticket, TResult result, bool too_big) {
  if (!FCursor.Deliver(ticket, result)) FPrefetch.Deliver(ticket, result, too_big);
}

void TPgStatement::RowsAhead(std::size_t skip, std::size_t count, const TVisit& visit) {
  count = static_cast<std::size_t>(
      std::min<std::uint64_t>(count, FAheadLimit > skip ? FAheadLimit - skip : 0));
  if (FColumns.Count() == 0 || count == 0) return;
  auto offer = [&](const PGresult* result, int row) {
    if (skip > 0) {
      --skip;
      return true;
    }
    if (result) {
      FColumns.ReadRow(result, row, FAheadRow);
    } else {
      FAheadRow.resize(FColumns.Count());
      for (TFieldValue& value : FAheadRow) value.SetNull();
    }
    return visit(FAheadRow) && --count > 0;
  };
  auto offer_all = [&](const PGresult* result, int from) {
    for (int row = from; row < PQntuples(result); ++row) {
      if (!offer(result, row)) return false;
    }
    return true;
  };
  if (FBatch && !offer_all(FBatch.get(), FRowIndex)) return;
  if (!FPlain) {
    if (const PGresult* next = FCursor.Arrived()) offer_all(next, 0);
    return;
  }
  FPrefetch.ForEachArrived([&](const PGresult* result) {
    if (PQntuples(result) == 0) return offer(nullptr, 0);
    return offer_all(result, 0);
  });
}

void TPgStatement::Run(std::span<const TFieldValue* const> params) {
  if (!FPrepared) {
    FSession->Quiesce();
    // A detail runs as a plain prepared statement, whose plan the server keeps.
    FPlain = FDetail;
    FTypes.resize(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) FTypes[i] = TPgParams::TypeOf(*params[i]);
    Prepare();
  }
  FParams.Bind(params);
  if (FPlain) return ExecuteDetail();
  OpenCursor();
}

// Prepared once, with each parameter typed as the master field is. A string goes untyped, as
// a quoted literal would, so the server gives it the type its use asks for (char(n) compares
// as char(n)); where the use says nothing, it is text.
void TPgStatement::Prepare() {
  std::vector<Oid> types = FTypes;
  const std::string& sql = FText.Sql();
  const std::string text = FPlain ? sql : FCursor.Declaration(sql);
  const std::string& name = FPlain ? FPlainName : FCursor.DeclareName();
  FText.SetPrefixChars(text.size() - sql.size());
  bool untyped = std::find(types.begin(), types.end(), 0) != types.end();
  // A failed statement spoils the run's transaction, unless a savepoint takes it back.
  if (untyped) FText.Check(WaitExec(FConn, "SAVEPOINT varno_prepare"));
  TResult result(
      WaitPrepare(FConn, name.c_str(), text.c_str(), static_cast<int>(types.size()), types.data()));
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  if (untyped && state && state == kIndeterminateDatatype) {
    FText.Check(WaitExec(FConn, "ROLLBACK TO SAVEPOINT varno_prepare"));
    std::replace(types.begin(), types.end(), Oid{0}, kTextOid);
    result.reset(WaitPrepare(FConn, name.c_str(), text.c_str(), static_cast<int>(types.size()),
                             types.data()));
  }
  FText.Check(result.release());
  if (untyped) FText.Check(WaitExec(FConn, "RELEASE SAVEPOINT varno_prepare"));
  FPrepared = true;
  if (!FPlain) FCursor.PrepareCommands();
}

// The parameters go untyped, text where the use says nothing; a statement that only the
// master's field types make valid (a function overloaded on them) is refused.
void TPgStatement::Describe() {
  FSession->Quiesce();
  std::vector<Oid> types(FParams.Count(), 0);
  const int count = static_cast<int>(types.size());
  FText.Check(WaitExec(FConn, "SAVEPOINT varno_describe"));
  TResult result(WaitPrepare(FConn, "", FText.Sql().c_str(), count, types.data()));
  const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
  if (state && state == kIndeterminateDatatype) {
    FText.Check(WaitExec(FConn, "ROLLBACK TO SAVEPOINT varno_describe"));
    std::fill(types.begin(), types.end(), kTextOid);
    result.reset(WaitPrepare(FConn, "", FText.Sql().c_str(), count, types.data()));
  }
  if (PQresultStatus(result.get()) == PGRES_COMMAND_OK) {
    result.reset(WaitDescribePrepared(FConn, ""));
  }
  if (PQresultStatus(result.get()) != PGRES_COMMAND_OK) {
    // A failed statement spoils the run's transaction, unless the savepoint takes it back.
    TResult rollback(WaitExec(FConn, "ROLLBACK TO SAVEPOINT varno_describe"));
    FText.Fail(result.get());
  }
  FColumns.Build(result.get());
  FDescribed = true;
  FText.Check(WaitExec(FConn, "RELEASE SAVEPOINT varno_describe"));
}

// Opens the cursor for the bound parameter values.
void TPgStatement::OpenCursor() {
  TakeBatch(FCursor.Open(FParams));
  // The run's own result decides, as its typed parameters may type a column otherwise.
  if (!FColumnsFromRun) FColumns.Build(FBatch.get());
  FColumnsFromRun = true;
  FSession->CursorOpened();
  FCursor.RequestNext(PQntuples(FBatch.get()));
}

bool TPgStatement::FetchRow(std::vector<TFieldValue>& row) {
  if (!FBatch) return false;
  if (FRowIndex == PQntuples(FBatch.get())) {
    if (FPlain || PQntuples(FBatch.get()) < TPgCursor::kBatchRows) return false;
    TakeBatch(FCursor.Next());
    if (PQntuples(FBatch.get()) == 0) return false;
    FCursor.RequestNext(PQntuples(FBatch.get()));
  }
  FColumns.ReadRow(FBatch.get(), FRowIndex, row);
  ++FRowIndex;
  return true;
}

void TPgStatement::ExecuteDetail() {
  FParams.MakeKey(FKey);
  // Within the run's snapshot the same values give the same rows.
  if (FBatch && FKey == FLastKey) {
    FRowIndex = 0;
    return;
  }
  TPgTaken taken = FPrefetch.Take(FKey);
  FBatch.reset();
  FLastKey.clear();
  if (taken.TooBig) {
    // The same rows again, in batches: the run's snapshot has not changed.
    SwitchToCursor();
    FParams.BindKey(FKey);
    return OpenCursor();
  }
  if (!taken.Result) ConnectionFailed(FConn);
  // A cursor would refuse a statement that gives no rows; so does a detail.
  if (PQresultStatus(taken.Result.get()) == PGRES_COMMAND_OK) {
    throw EDatabaseError("The statement returns no rows");
  }
  if (PQresultStatus(taken.Result.get()) != PGRES_TUPLES_OK) FText.Fail(taken.Result.get());
  TakeBatch(std::move(taken.Result));
  FLastKey = FKey;
  if (!FColumnsFromRun) FColumns.Build(FBatch.get());
  FColumnsFromRun = true;
}

// A result too big to hold came: this detail reads through a cursor from now on.
void TPgStatement::SwitchToCursor() {
  FSession->Quiesce();
  FPrefetch.Clear();
  FBatch.reset();
  FLastKey.clear();
  FPlain = false;
  Prepare();
}

void TPgStatement::TakeBatch(TResult batch) {
  FBatch = std::move(batch);
  FRowIndex = 0;
}

}  // namespace varno::pg
