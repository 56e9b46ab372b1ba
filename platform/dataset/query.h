// A query: an SQL statement run on a database, walked forward row by row.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/string_list.h"
#include "platform/dataset/data_source.h"
#include "platform/dataset/field.h"
#include "platform/dataset/param_values.h"
#include "platform/db/database.h"
#include "platform/db/sql_text.h"

namespace varno {

// A query with a master data source is a detail: its parameters take the values of the
// master's current row, and every move of an open master (First, Next, the one that reaches
// the end included) runs the open detail again, and so on down. Re-running reuses the
// prepared statement. A detail run again with the values of its last run while open gives
// that run's rows again without running the statement, when they came to at most
// kKeptRowBytes (the run is one snapshot); else only one row is held at a time.
class TQuery {
 public:
  // The most a detail keeps of its last run's rows, in bytes of values.
  static constexpr std::size_t kKeptRowBytes = 64 * 1024;

  TQuery();
  ~TQuery();
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  const TStringList& SQL() const { return FSQL; }
  // Replaces the SQL lines: closes the query and finds its parameters again.
  void SetSQL(const TStringList& lines);
  const std::vector<Text>& ParamNames() const { return FSqlText.ParamNames; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  // Throws EDatabaseError "Cannot perform this operation on an open database" when active.
  void SetDatabaseName(const std::string& name);

  TDataSource* DataSource() const { return FDataSource; }
  // Throws EDatabaseError "Circular datalinks are not allowed" for a loop of masters.
  void SetDataSource(TDataSource* source);

  // Values for the parameters that no field of an open master binds; the caller's, and nullptr
  // for none. A parameter with neither is NULL without an open master, and else an error.
  void SetParamValues(const TParamValues* values) { FParamValues = values; }

  // Opens the database the name stands for, when not yet open: its errors name it.
  void Connect();
  // Connects and prepares the statement, when not yet prepared: then Columns() tells what
  // the fields will be, before any row is read.
  void Prepare();
  const std::vector<TColumnInfo>& Columns();

  // Runs the statement; with an open master, each parameter takes the type and value of the
  // master's current-row field of its name, else the value given for it ("Field '%s' not
  // found" when there is neither).
  void Open();
  void Close();
  bool Active() const { return FActive; }
  void First();
  void Next();
  // Moves on a row without reading it, for rows nobody shows (a job passing other jobs'
  // records): only without a master and with no detail open. The fields hold an older row
  // until the next Next.
  void Pass();
  // After First: there is no row. After Next: it found none; the last row stays current.
  bool Eof() const { return FEof; }
  // Details that run ahead do so for at most this many rows after the current one.
  void LimitRowsAhead(std::uint64_t rows) {
    if (FStatement) FStatement->LimitRowsAhead(rows);
  }

  std::size_t FieldCount() const { return FFields.size(); }
  std::vector<Text> FieldNames() const;
  TField& Fields(std::size_t index) { return *FFields[index]; }
  // Matches without regard to letter case, first in column order; nullptr when none.
  TField* FindField(TextView name);
  // Throws EDatabaseError "Field '%s' not found" when none or the query is closed.
  TField& FieldByName(TextView name);

  // For fields: the current row and its number, which changes whenever the query moves.
  const std::vector<TFieldValue>& Row() const { return FRow; }
  // The fields show row (one of this query's, as Row gave it) until the query moves: for a
  // query without a master that must show again a row it has moved past.
  void ShowRow(const std::vector<TFieldValue>& row) {
    FRow = row;
    ++FRowNumber;
  }
  std::uint64_t RowNumber() const { return FRowNumber; }
  // Changes whenever the fields are made anew, so a caller may keep a field it found by name
  // for as long as this stays the same and the query is open. Never 0 while there are fields.
  std::uint64_t FieldsVersion() const { return FFieldsVersion; }

 private:
  friend class TDataSource;
  // Throws EDatabaseError "Circular datalinks are not allowed" when this query is master or a
  // master above it, so that following master would make it its own master.
  void CheckCanFollow(const TQuery* master) const;
  void Execute();
  bool SameAsLastRun() const;
  void Replay();
  // Next's move, reading the row or not (Pass); false when already at the end.
  bool Advance(bool read);
  bool NextKept();
  bool NextFetched();
  void Forget();
  void RefreshDetails(bool stale_only = false);
  void Reopen();
  void BuildFields();
  void ReleaseStatement();
  void Unlink();

  TStringList FSQL;
  TSqlText FSqlText;
  std::string FDatabaseName;
  TDataSource* FDataSource = nullptr;
  const TParamValues* FParamValues = nullptr;
  std::vector<TDataSource*> FSources;  // data sources that show this query

  std::shared_ptr<TDatabaseBackend> FDatabase;
  std::unique_ptr<TStatementBackend> FStatement;
  std::vector<const TFieldValue*> FParams;
  // The master statement and fields the statement was last told its parameters come from.
  const TStatementBackend* FLinkedMaster = nullptr;
  std::uint64_t FLinkedFields = 0;
  std::vector<std::size_t> FLinkColumns;
  std::vector<TFieldValue> FNullParams;
  std::vector<TFieldValue> FRow;
  // The last run's rows for a re-open with the same values (see query.cpp).
  std::vector<std::vector<TFieldValue>> FKept;
  std::vector<TFieldValue> FRunParams;
  std::size_t FKeptRows = 0;
  std::size_t FKeptBytes = 0;
  std::size_t FReplayAt = 0;
  bool FKeeping = false;
  bool FReplaying = false;
  bool FRunEnded = false;
  std::vector<std::unique_ptr<TField>> FFields;
  std::unordered_map<Text, std::size_t> FFieldIndex;  // upper-cased name to field
  Text FLookupKey;
  // Templates ask for the same few names on every record: remember them as asked.
  struct TRecentName {
    Text Name;
    std::size_t Index = 0;
  };
  std::array<TRecentName, 16> FRecent;
  std::size_t FRecentNext = 0;
  std::uint64_t FRowNumber = 0;
  std::uint64_t FFieldsVersion = 0;
  bool FActive = false;
  bool FEof = true;
  bool FFresh = false;  // opened and not moved since
};

// "Field 'NAME' not found", and the names there are when there are any, nearest first.
std::string FieldNotFoundMessage(TextView name, const std::vector<Text>& names);

}  // namespace varno
