// How rows come from an ODBC driver.
//
// Row arrays. When every column has a bounded width (a cell of at most 8 KiB), the columns
// are bound to arrays of as many rows as fit in 256 KiB, 256 at most, and one SQLFetch fills
// the whole block (SQL_ATTR_ROW_ARRAY_SIZE; a driver may grant fewer, down to one). Fetch then
// walks the block without a call to the driver; the driver says how many rows it filled.
//
// Long columns. A column without a bound (long text, blobs) is read with SQLGetData, whole, in
// pieces. Every driver lets SQLGetData read the columns after the last bound one, in order, so
// the columns in front of the first long one are bound and every column from it on is read
// with SQLGetData; the block is then one row.
//
// When. The columns are bound at the first Execute, once the parameters have their types, as
// some drivers know a column's type only then; they stay bound for every Execute after.
// Character data comes through the wide interface, as UTF-16, whatever the locale; or, where
// the connection proved the driver's narrow text to be the server's UTF-8, as it comes.
//
// Failure. A call that fails rolls the connection's transaction back before it throws, so that
// nothing a statement did outlives the error, whoever catches it.
//
// Running ahead. Where the driver gives one result per parameter set of an array
// (SQL_PARAM_ARRAY_SELECTS is SQL_PAS_BATCH, as psqlODBC's does), a detail runs for its
// master's next rows too: the sets go as one array (column-wise, each value bound as it would
// be alone), and each set's result, read in turn with SQLMoreResults, is held in the window
// (odbc_prefetch.h) until its record comes. An array is taken only when it gave exactly one
// result per set; after a failed one, or a result too big to hold, the statement runs one set
// at a time for the rest of the run. Other drivers run one set a time always: MariaDB's and
// SQLite's give the last set's rows only. psqlODBC sends an array's sets together only when it
// does not prepare on the server (UseServerSidePrepare=0 in the data source, when it writes
// the bound values into the text itself); with its default it sends them one by one.
#include "platform/db/odbc/odbc_statement.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/text.h"
#include "platform/db/odbc/odbc_columns.h"
#include "platform/db/odbc/odbc_params.h"
#include "platform/db/odbc/odbc_prefetch.h"

namespace varno::odbc {
namespace {

// Rows per block, and the most a block's buffers may take.
constexpr SQLULEN kMaxBlockRows = 256;
constexpr std::size_t kBlockBytes = 256 * 1024;
// The units of one piece of a long value.
constexpr SQLLEN kPieceUnits = 2048;

class TOdbcStatement : public TStatementBackend, public TOdbcRowSource {
 public:
  TOdbcStatement(std::shared_ptr<TConnection> connection, const std::string& sql,
                 std::size_t param_count)
      : FConnection(std::move(connection)),
        FStmt(SQL_HANDLE_STMT, FConnection->Dbc->Get()),
        FParams(param_count),
        FParamCount(param_count),
        FPrefetch(FConnection->PrefetchRecords, FConnection->PrefetchBytes) {
    if (FConnection->QueryTimeout > 0) {
      // A driver without query timeouts says so; the statement runs all the same.
      SQLSetStmtAttr(FStmt.Get(), SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(FConnection->QueryTimeout)),
                     0);
    }
    Check(SQLPrepare(FStmt.Get(), Chars(sql), SQL_NTS));
    Describe();
  }

  ~TOdbcStatement() override { SQLFreeStmt(FStmt.Get(), SQL_CLOSE); }

  void SetMaster(const TMasterLink& link) override {
    auto* master = dynamic_cast<TOdbcStatement*>(link.Master);
    if (master && (master->FConnection != FConnection || link.Columns.size() != FParamCount ||
                   !ArraysSelect())) {
      master = nullptr;
    }
    FPrefetch.Link(master, link.Columns);
  }

  void Execute(std::span<const TFieldValue* const> params) override {
    Reset();
    if (FPrefetch.Linked() && !FArraysOff && RunAhead(params)) return;
    for (std::size_t i = 0; i < params.size(); ++i) FParams.Bind(FStmt.Get(), i, *params[i]);
    SQLRETURN rc = SQLExecute(FStmt.Get());
    if (rc != SQL_NO_DATA) Check(rc);
    FCursorOpen = true;
    if (!FBound) {
      // Some drivers know a column's type only once the parameters have theirs.
      Describe();
      BindColumns();
    }
    FFetched = 0;
    FRowIndex = 0;
    FAtEnd = FColumns.empty();
  }

  const std::vector<TColumnInfo>& Columns() const override { return FColumns; }

  bool Fetch(std::vector<TFieldValue>& row) override {
    if (FServing) {
      if (FServeIndex >= FCurrent.RowCount) return false;
      // The row's buffers go to the caller, the caller's stay for a row to come.
      row.swap(FCurrent.Rows[FServeIndex++]);
      return true;
    }
    return FetchRow(row);
  }

  std::size_t ColumnCount() const override { return FColumns.size(); }

  void RowsAhead(std::size_t skip, std::size_t count, const TVisit& visit) override {
    if (count == 0) return;
    auto offer = [&](const TRow& row) {
      if (skip > 0) {
        --skip;
        return true;
      }
      return visit(row) && --count > 0;
    };
    if (FServing) {
      for (std::size_t i = FServeIndex; i < FCurrent.RowCount; ++i) {
        if (!offer(FCurrent.Rows[i])) return;
      }
      FPrefetch.ForEachRow(offer);
      return;
    }
    // The rest of the block; a row read with SQLGetData is not here until it is read.
    if (FAtEnd || FFirstUnbound < FColumns.size()) return;
    FAheadRow.resize(FColumns.size());
    for (SQLULEN at = FRowIndex; at < FFetched; ++at) {
      for (std::size_t i = 0; i < FColumns.size(); ++i) ReadBound(i, at, FAheadRow[i]);
      if (!offer(FAheadRow)) return;
    }
  }

  void Reset() noexcept override {
    if (FCursorOpen) SQLFreeStmt(FStmt.Get(), SQL_CLOSE);
    FCursorOpen = false;
    FAtEnd = true;
    FServing = false;
  }

 private:
  bool ArraysSelect() {
    int& selects = FConnection->ArraySelects;
    if (selects < 0) {
      SQLUINTEGER answer = 0;
      selects = Ok(SQLGetInfo(FConnection->Dbc->Get(), SQL_PARAM_ARRAY_SELECTS, &answer,
                              sizeof answer, nullptr)) &&
                answer == SQL_PAS_BATCH;
    }
    return selects > 0;
  }

  // Serves params' result from the window, or runs it with the master's next rows as one
  // array; false when params are to be run alone.
  bool RunAhead(std::span<const TFieldValue* const> params) {
    const bool found = FPrefetch.Take(params, FCurrent);
    FSets.clear();
    if (!found) FSets.emplace_back(params.begin(), params.end());
    FPrefetch.TopUp(FSets);
    FServing = found;
    // Alone, the current record's set goes the plain way.
    if (FSets.size() > (found ? 0 : 1)) RunArray(found);
    if (!FServing) return false;
    FServeIndex = 0;
    return true;
  }

  enum class TSets { kWhole, kFull, kFailed };

  // Runs FSets as one array, the current record's first unless found, and keeps the results
  // read whole; the current one is then served.
  void RunArray(bool found) {
    const std::size_t first_added = found ? 0 : 1;
    std::size_t kept = 0;
    TSets outcome = TSets::kFailed;
    try {
      std::size_t bound = FArray.Bind(FStmt.Get(), FSets);
      FPrefetch.KeepAdded(bound - first_added);
      SQLRETURN rc = SQLExecute(FStmt.Get());
      FCursorOpen = true;
      if (Ok(rc)) {
        if (!FBound) {
          Describe();
          BindColumns();
        }
        outcome = ReadSets(bound, first_added, kept);
      }
    } catch (const EVarnoError&) {
      // The set is run again alone when its record comes, which raises the error there.
    }
    Reset();
    TOdbcParamArray::Unbind(FStmt.Get());
    // After a failure, and for a current result too big to hold, one set at a time.
    if (outcome == TSets::kFailed || kept < first_added) {
      FArraysOff = true;
      if (outcome == TSets::kFailed && FResultsMismatch) kept = 0;
    }
    if (kept < first_added) FCurrent.RowCount = 0;
    FServing = found || kept >= first_added;
    FPrefetch.KeepAdded(kept > first_added ? kept - first_added : 0);
  }

  // Reads the result of each of count sets in turn into the current record's (the first
  // first_added) and the window's entries; kept says how many were read whole.
  TSets ReadSets(std::size_t count, std::size_t first_added, std::size_t& kept) {
    for (std::size_t set = 0; set < count; ++set) {
      const SQLUSMALLINT status = FArray.Status()[set];
      if (status != SQL_PARAM_SUCCESS && status != SQL_PARAM_SUCCESS_WITH_INFO) {
        return TSets::kFailed;
      }
      if (set > 0) {
        SQLRETURN rc = SQLMoreResults(FStmt.Get());
        // Fewer results than sets: which set's rows came is not known.
        if (rc == SQL_NO_DATA) FResultsMismatch = true;
        if (!Ok(rc)) return TSets::kFailed;
      }
      FFetched = 0;
      FRowIndex = 0;
      FAtEnd = FColumns.empty();
      TOdbcAhead& ahead = set < first_added ? FCurrent : FPrefetch.Added(set - first_added);
      const std::size_t room = FPrefetch.Room();
      std::size_t bytes = 0;
      for (;;) {
        if (ahead.Rows.size() == ahead.RowCount) ahead.Rows.emplace_back();
        if (!FetchRow(ahead.Rows[ahead.RowCount])) break;
        bytes += HeldBytes(ahead.Rows[ahead.RowCount++]);
        if (bytes > room) return TSets::kFull;
      }
      if (set >= first_added) FPrefetch.Hold(ahead, bytes);
      kept = set + 1;
    }
    if (SQLMoreResults(FStmt.Get()) != SQL_NO_DATA) {
      FResultsMismatch = true;
      return TSets::kFailed;
    }
    return TSets::kWhole;
  }

  bool FetchRow(std::vector<TFieldValue>& row) {
    if (FAtEnd) return false;
    if (FRowIndex >= FFetched) {
      FFetched = 0;
      FRowIndex = 0;
      SQLRETURN rc = SQLFetch(FStmt.Get());
      if (rc == SQL_NO_DATA || (Ok(rc) && FFetched == 0)) {
        FAtEnd = true;
        return false;
      }
      Check(rc);
    }
    row.resize(FColumns.size());
    for (std::size_t i = 0; i < FColumns.size(); ++i) Read(i, row[i]);
    ++FRowIndex;
    return true;
  }

  struct TBoundColumn {
    std::vector<char> Cells;
    std::vector<SQLLEN> Lengths;
  };

  // A statement that fails ends the run's transaction at once, before the error is reported.
  void Check(SQLRETURN rc) {
    if (Ok(rc)) return;
    ESqlError error(Diagnose(SQL_HANDLE_STMT, FStmt.Get()).Message);
    SQLEndTran(SQL_HANDLE_DBC, FConnection->Dbc->Get(), SQL_ROLLBACK);
    throw error;
  }

  void Describe() {
    SQLSMALLINT count = 0;
    Check(SQLNumResultCols(FStmt.Get(), &count));
    FColumns.resize(count);
    FPlans.resize(count);
    for (SQLSMALLINT i = 0; i < count; ++i) {
      SQLCHAR name[256] = {};
      SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      Check(SQLDescribeCol(FStmt.Get(), i + 1, name, sizeof name, &name_length, &type, &size,
                           &digits, &nullable));
      FColumns[i] = ColumnType(type, size, FConnection->Utf8Text, FPlans[i]);
      FColumns[i].Name.assign(reinterpret_cast<char*>(name),
                              std::min<std::size_t>(name_length, sizeof name - 1));
    }
  }

  // The columns in front of the first one read with SQLGetData are bound; the rest follow it
  // in order, as every driver allows. Blocks of many rows only when no column is read so.
  void BindColumns() {
    FBound = true;
    FFirstUnbound = FPlans.size();
    std::size_t row_bytes = 0;
    for (std::size_t i = 0; i < FPlans.size(); ++i) {
      if (FPlans[i].Width == 0) {
        FFirstUnbound = i;
        break;
      }
      row_bytes += FPlans[i].Width + sizeof(SQLLEN);
    }
    SQLULEN rows = 1;
    if (FFirstUnbound == FPlans.size() && row_bytes > 0) {
      rows = std::clamp<SQLULEN>(kBlockBytes / row_bytes, 1, kMaxBlockRows);
    }
    if (rows > 1) {
      SQLRETURN rc = SQLSetStmtAttr(FStmt.Get(), SQL_ATTR_ROW_ARRAY_SIZE,
                                    reinterpret_cast<SQLPOINTER>(rows), 0);
      SQLULEN granted = 1;
      // A driver may grant fewer rows (01S02), or none at all.
      if (!Ok(rc) || !Ok(SQLGetStmtAttr(FStmt.Get(), SQL_ATTR_ROW_ARRAY_SIZE, &granted,
                                        sizeof granted, nullptr))) {
        granted = 1;
      }
      rows = std::max<SQLULEN>(granted, 1);
    }
    Check(SQLSetStmtAttr(FStmt.Get(), SQL_ATTR_ROWS_FETCHED_PTR, &FFetched, 0));
    FBoundColumns.resize(FFirstUnbound);
    for (std::size_t i = 0; i < FFirstUnbound; ++i) {
      TBoundColumn& column = FBoundColumns[i];
      column.Cells.assign(FPlans[i].Width * rows, 0);
      column.Lengths.assign(rows, 0);
      Check(SQLBindCol(FStmt.Get(), static_cast<SQLUSMALLINT>(i + 1), FPlans[i].CType,
                       column.Cells.data(), FPlans[i].Width, column.Lengths.data()));
    }
  }

  void Read(std::size_t column, TFieldValue& value) {
    if (column < FFirstUnbound) return ReadBound(column, FRowIndex, value);
    value.Type = FColumns[column].Type;
    ReadPieces(column, value);
  }

  // The value of a bound column in row at of the block.
  void ReadBound(std::size_t column, SQLULEN at, TFieldValue& value) const {
    value.Type = FColumns[column].Type;
    const TColumnPlan& plan = FPlans[column];
    const TBoundColumn& bound = FBoundColumns[column];
    SQLLEN length = bound.Lengths[at];
    if (length == SQL_NULL_DATA) return value.SetNull();
    const char* cell = bound.Cells.data() + plan.Width * at;
    switch (plan.Reader) {
      case TReader::kInteger: {
        SQLBIGINT number;
        std::memcpy(&number, cell, sizeof number);
        return value.SetInteger(number);
      }
      case TReader::kFloat: {
        SQLDOUBLE number;
        std::memcpy(&number, cell, sizeof number);
        return value.SetFloat(number);
      }
      case TReader::kBit:
        return value.SetInteger(*cell != 0);
      case TReader::kBinary:
        // A longer value than the column's size is cut to it.
        return value.SetBlob(cell,
                             length == SQL_NO_TOTAL ? plan.Width : std::min(length, plan.Width));
      case TReader::kText: {
        if (plan.CType == SQL_C_CHAR) {
          value.Storage = TStorage::kText;
          return AssignUtf8Cell(cell, length, plan.Width - 1, value.Bytes);
        }
        SQLLEN room = plan.Width - static_cast<SQLLEN>(sizeof(SQLWCHAR));
        SQLLEN bytes = length == SQL_NO_TOTAL ? room : std::min(length, room);
        value.Storage = TStorage::kText;
        value.Bytes.clear();
        AppendUtf16AsUtf8(
            std::u16string_view(reinterpret_cast<const char16_t*>(cell), bytes / sizeof(SQLWCHAR)),
            value.Bytes);
        return;
      }
    }
  }

  // A value of any length, in pieces; a number whole.
  void ReadPieces(std::size_t column, TFieldValue& value) {
    const TColumnPlan& plan = FPlans[column];
    const auto number = static_cast<SQLUSMALLINT>(column + 1);
    if (plan.Reader == TReader::kInteger || plan.Reader == TReader::kFloat ||
        plan.Reader == TReader::kBit) {
      SQLBIGINT integer = 0;
      SQLDOUBLE real = 0;
      SQLCHAR bit = 0;
      SQLPOINTER target = plan.Reader == TReader::kInteger ? static_cast<SQLPOINTER>(&integer)
                          : plan.Reader == TReader::kFloat ? static_cast<SQLPOINTER>(&real)
                                                           : static_cast<SQLPOINTER>(&bit);
      SQLLEN length = 0;
      Check(SQLGetData(FStmt.Get(), number, plan.CType, target, plan.Width, &length));
      if (length == SQL_NULL_DATA) return value.SetNull();
      if (plan.Reader == TReader::kFloat) return value.SetFloat(real);
      return value.SetInteger(plan.Reader == TReader::kInteger ? integer : bit != 0);
    }
    const bool binary = plan.Reader == TReader::kBinary;
    const SQLSMALLINT c_type = binary ? SQL_C_BINARY : SQL_C_WCHAR;
    FPiece.resize(kPieceUnits);
    const SQLLEN capacity = kPieceUnits * sizeof(SQLWCHAR);
    const SQLLEN room = binary ? capacity : capacity - static_cast<SQLLEN>(sizeof(SQLWCHAR));
    FUnits.clear();
    FBytes.clear();
    for (bool first = true;; first = false) {
      SQLLEN length = 0;
      SQLRETURN rc = SQLGetData(FStmt.Get(), number, c_type, FPiece.data(), capacity, &length);
      if (rc == SQL_NO_DATA) break;
      Check(rc);
      if (length == SQL_NULL_DATA) {
        if (first) return value.SetNull();
        break;
      }
      SQLLEN got = (length == SQL_NO_TOTAL || length > room) ? room : length;
      if (binary) {
        FBytes.append(reinterpret_cast<const char*>(FPiece.data()), got);
      } else {
        FUnits.append(FPiece.data(), got / sizeof(SQLWCHAR));
      }
      if (rc == SQL_SUCCESS) break;
    }
    if (binary) return value.SetBlob(FBytes.data(), FBytes.size());
    value.Storage = TStorage::kText;
    value.Bytes.clear();
    AppendUtf16AsUtf8(FUnits, value.Bytes);
  }

  std::shared_ptr<TConnection> FConnection;
  THandle FStmt;
  TOdbcParams FParams;
  std::vector<TColumnInfo> FColumns;
  std::vector<TColumnPlan> FPlans;
  std::vector<TBoundColumn> FBoundColumns;
  std::size_t FFirstUnbound = 0;
  bool FBound = false;
  bool FCursorOpen = false;
  bool FAtEnd = true;
  SQLULEN FFetched = 0;
  SQLULEN FRowIndex = 0;
  std::u16string FPiece, FUnits;
  std::string FBytes;
  const std::size_t FParamCount;
  TOdbcPrefetch FPrefetch;
  TOdbcParamArray FArray;
  std::vector<std::vector<const TFieldValue*>> FSets;
  TOdbcAhead FCurrent;  // the result served from the window, while FServing
  std::size_t FServeIndex = 0;
  bool FServing = false;
  bool FArraysOff = false;
  bool FResultsMismatch = false;  // the driver gave another number of results than sets
  TRow FAheadRow;
};

}  // namespace

std::unique_ptr<TStatementBackend> NewOdbcStatement(std::shared_ptr<TConnection> connection,
                                                    const std::string& sql,
                                                    std::size_t param_count) {
  return std::make_unique<TOdbcStatement>(std::move(connection), sql, param_count);
}

}  // namespace varno::odbc
