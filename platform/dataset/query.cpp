// A detail's rows of its last run, kept for a re-open with the same parameter values.
//
// The engine runs a detail again when its master moves past its last record (the last row
// stays current, so the values are those of the run before), and a master may give the same
// values on rows in turn. Within a run every statement reads one snapshot, so such a re-open
// would read the same rows: a detail keeps the rows it reads and gives them again instead.
//
// Invariants, while FKeeping (a detail, open, every row of its last run read so far kept):
// - FRunParams holds the values that run was given.
// - Reading from the statement: FKept[0, FKeptRows) are the rows before the current one and
//   FRow the current one, when the run had rows. Rows move into FKept by swapping buffers,
//   so reading copies nothing.
// - Replaying (and after a run without rows): FKept[0, FKeptRows) are all the rows read, FRow
//   a copy of FKept[FReplayAt - 1]. Past them, the statement still stands where the reading
//   stopped, unless FRunEnded.
// - FKeptBytes, the size of the values in FKept, stays within kKeptRowBytes and one row: a run
//   that comes to more keeps nothing, and the next re-open runs the statement. The buffers of
//   FKept stay from run to run, so a detail reads its rows without allocating.
// Anything that ends or disturbs the statement's result (Close, an error, new SQL) forgets.
#include "platform/dataset/query.h"

#include <algorithm>
#include <atomic>

#include "platform/core/error.h"
#include "platform/dataset/open_database.h"

namespace varno {
namespace {

void FoldInto(TextView name, Text& out) {
  out.resize(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) out[i] = UpperCaseLetter(name[i]);
}

std::size_t RowBytes(const std::vector<TFieldValue>& row) {
  std::size_t bytes = sizeof(row);
  for (const TFieldValue& value : row) bytes += sizeof(value) + value.Bytes.capacity();
  return bytes;
}

}  // namespace

std::string FieldNotFoundMessage(TextView name, const std::vector<Text>& names) {
  std::string message = "Field '" + ToUtf8(name) + "' not found";
  std::vector<Text> sorted = NearestFirst(name, names);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    message += i == 0 ? "; the columns are " : ", ";
    AppendUtf8(sorted[i], message);
  }
  return message;
}

TQuery::TQuery() = default;

TQuery::~TQuery() {
  Close();
  for (TDataSource* source : FSources) {
    for (TQuery* detail : source->FDetails) detail->Unlink();
  }
  for (TDataSource* source : FSources) source->FDataSet = nullptr;
  if (FDataSource) std::erase(FDataSource->FDetails, this);
}

void TQuery::SetSQL(const TStringList& lines) {
  Close();
  ReleaseStatement();
  FSQL.Clear();
  for (const Text& line : lines) FSQL.Add(line);
  FSqlText = ParseSql(FSQL);
  FParams.assign(FSqlText.ParamNames.size(), nullptr);
  FNullParams.assign(FSqlText.ParamNames.size(), TFieldValue{});
}

void TQuery::SetDatabaseName(const std::string& name) {
  if (FActive) throw EDatabaseError("Cannot perform this operation on an open database");
  if (name != FDatabaseName) ReleaseStatement();
  FDatabaseName = name;
}

void TQuery::CheckCanFollow(const TQuery* master) const {
  for (const TQuery* q = master; q != nullptr;
       q = q->FDataSource ? q->FDataSource->FDataSet : nullptr) {
    if (q == this) throw EDatabaseError("Circular datalinks are not allowed");
  }
}

void TQuery::SetDataSource(TDataSource* source) {
  if (source == FDataSource) return;
  if (source) CheckCanFollow(source->FDataSet);
  if (FDataSource) std::erase(FDataSource->FDetails, this);
  FDataSource = source;
  if (FDataSource) FDataSource->FDetails.push_back(this);
}

void TQuery::Connect() {
  if (!FDatabase) FDatabase = OpenDatabase(FDatabaseName);
}

void TQuery::Prepare() {
  if (FStatement) return;
  Connect();
  FStatement = FDatabase->Prepare(FSqlText);
}

const std::vector<TColumnInfo>& TQuery::Columns() {
  Prepare();
  return FStatement->Columns();
}

std::vector<Text> TQuery::FieldNames() const {
  std::vector<Text> names;
  for (const auto& field : FFields) names.push_back(field->FieldName());
  return names;
}

void TQuery::Open() {
  if (FActive) return;
  Prepare();
  Execute();
  if (FFields.empty()) BuildFields();
  FActive = true;
  RefreshDetails();
}

void TQuery::Close() {
  if (!FActive) return;
  FActive = false;
  FEof = true;
  FFresh = false;
  Forget();
  FStatement->Reset();
}

void TQuery::Forget() {
  FKeeping = false;
  FReplaying = false;
  FKeptRows = 0;
  FKeptBytes = 0;
}

void TQuery::ReleaseStatement() {
  // A detail's statement may be linked to this one: it forgets the link before this goes.
  for (TDataSource* source : FSources) {
    for (TQuery* detail : source->FDetails) detail->Unlink();
  }
  Unlink();
  Forget();
  FKept.clear();
  FFieldsVersion = 0;
  FFields.clear();
  FFieldIndex.clear();
  FRecentNext = 0;
  FStatement.reset();
  FDatabase.reset();
}

void TQuery::Unlink() {
  if (FStatement && FLinkedMaster) FStatement->SetMaster({});
  FLinkedMaster = nullptr;
  FLinkedFields = 0;
}

void TQuery::Execute() {
  TQuery* master = FDataSource ? FDataSource->DataSet() : nullptr;
  bool bound = master && master->Active();
  // The driver learns once per master statement and set of fields where the parameters come
  // from, so that it may run this statement ahead for the master's next rows.
  const TStatementBackend* master_statement = bound ? master->FStatement.get() : nullptr;
  std::uint64_t master_fields = bound ? master->FieldsVersion() : 0;
  bool relink = master_statement != FLinkedMaster || master_fields != FLinkedFields;
  if (relink) FLinkColumns.assign(FParams.size(), 0);
  // A value given for the run is no master column: such a statement is not run ahead.
  bool from_master = bound;
  for (std::size_t i = 0; i < FParams.size(); ++i) {
    const TextView name = FSqlText.ParamNames[i];
    const TField* field = bound ? master->FindField(name) : nullptr;
    // A master's field wins, so a re-open with one looks for no value given for the run.
    const TFieldValue* given = !field && FParamValues ? FParamValues->Find(name) : nullptr;
    if (field) {
      FParams[i] = &field->Value();
      if (relink) FLinkColumns[i] = field->Index();
    } else if (given) {
      FParams[i] = given;
      from_master = false;
    } else if (bound) {
      throw EDatabaseError(FieldNotFoundMessage(name, master->FieldNames()));
    } else {
      FParams[i] = &FNullParams[i];
    }
  }
  if (relink) {
    FStatement->SetMaster({from_master ? master->FStatement.get() : nullptr,
                           from_master ? FLinkColumns : std::vector<std::size_t>{}});
    FLinkedMaster = master_statement;
    FLinkedFields = master_fields;
    Forget();
  }
  if (FKeeping && SameAsLastRun()) return Replay();
  Forget();
  FStatement->Execute(FParams);
  ++FRowNumber;
  FFresh = true;
  FEof = !FStatement->Fetch(FRow);
  if (FEof) {
    // No row: every field reads as empty, whatever an earlier run left in the buffer.
    FRow.resize(FStatement->Columns().size());
    for (TFieldValue& value : FRow) value.SetNull();
  }
  if (!FDataSource) return;
  FRunParams.resize(FParams.size());
  for (std::size_t i = 0; i < FParams.size(); ++i) FRunParams[i] = *FParams[i];
  FRunEnded = FEof;
  FReplaying = FEof;  // all of no rows is kept
  FKeeping = true;
}

bool TQuery::SameAsLastRun() const {
  for (std::size_t i = 0; i < FParams.size(); ++i) {
    if (!SameBinding(*FParams[i], FRunParams[i])) return false;
  }
  return true;
}

void TQuery::Replay() {
  if (!FReplaying) {
    // The current row joins the rows before it.
    if (FKept.size() == FKeptRows) FKept.emplace_back();
    FKept[FKeptRows].swap(FRow);
    FKeptBytes += RowBytes(FKept[FKeptRows]);
    ++FKeptRows;
  }
  FReplaying = true;
  ++FRowNumber;
  FFresh = true;
  FEof = FKeptRows == 0;
  if (FEof) {
    FRow.resize(FStatement->Columns().size());
    for (TFieldValue& value : FRow) value.SetNull();
    FReplayAt = 0;
    return;
  }
  FRow = FKept[0];
  FReplayAt = 1;
}

bool TQuery::NextKept() {
  if (FReplayAt < FKeptRows) {
    FRow = FKept[FReplayAt++];
    return true;
  }
  if (FRunEnded) return false;
  // Read on where the first reading stopped: FRow is a copy of the last row read.
  FReplaying = false;
  --FKeptRows;
  FKeptBytes -= RowBytes(FKept[FKeptRows]);
  return NextFetched();
}

bool TQuery::NextFetched() {
  if (!FKeeping) return FStatement->Fetch(FRow);
  if (FKept.size() == FKeptRows) FKept.emplace_back();
  std::vector<TFieldValue>& next = FKept[FKeptRows];
  if (!FStatement->Fetch(next)) {
    FRunEnded = true;
    return false;
  }
  next.swap(FRow);
  FKeptBytes += RowBytes(next);
  ++FKeptRows;
  if (FKeptBytes > kKeptRowBytes) {
    // Too big to keep. The buffers stay for the next run, within the cap but for one row: a
    // row bigger than it all goes.
    Forget();
    if (RowBytes(next) > kKeptRowBytes) std::vector<TFieldValue>().swap(next);
  }
  return true;
}

void TQuery::Reopen() {
  try {
    Execute();
  } catch (...) {
    FActive = false;
    Forget();
    FStatement->Reset();
    throw;
  }
  RefreshDetails();
}

void TQuery::RefreshDetails(bool stale_only) {
  for (TDataSource* source : FSources) {
    for (TQuery* detail : source->FDetails) {
      // A fresh detail was run for this very row: running it again would read the same rows.
      if (detail->FActive && !(stale_only && detail->FFresh)) detail->Reopen();
    }
  }
}

void TQuery::First() {
  if (!FActive) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (FFresh) {
    RefreshDetails(/*stale_only=*/true);
    return;
  }
  Execute();
  RefreshDetails();
}

void TQuery::Next() {
  if (Advance(/*read=*/true)) RefreshDetails();
}

void TQuery::Pass() {
  Advance(/*read=*/false);
}

bool TQuery::Advance(bool read) {
  if (!FActive) throw EDatabaseError("Cannot perform this operation on a closed dataset");
  if (FEof) return false;
  FFresh = false;
  bool found = false;
  try {
    found = !read ? FStatement->Skip(FRow) : FReplaying ? NextKept() : NextFetched();
  } catch (...) {
    Forget();
    throw;
  }
  if (found) {
    ++FRowNumber;
  } else {
    FEof = true;  // the last row stays current
  }
  return true;
}

void TQuery::BuildFields() {
  const std::vector<TColumnInfo>& columns = FStatement->Columns();
  FFields.clear();
  FFieldIndex.clear();
  FRecentNext = 0;
  // Queries of several threads (a run's jobs) make fields at once.
  static std::atomic<std::uint64_t> versions{0};
  FFieldsVersion = ++versions;
  Text key;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    Text name = FromUtf8(columns[i].Name);
    FoldInto(name, key);
    if (FFieldIndex.count(key)) {
      // A repeated name gets "%s_%d", counting from 1, skipping names already taken.
      Text base = name;
      for (int n = 1;; ++n) {
        name = base + FromUtf8("_" + std::to_string(n));
        FoldInto(name, key);
        if (!FFieldIndex.count(key)) break;
      }
    }
    FFieldIndex.emplace(key, i);
    FFields.push_back(std::make_unique<TField>(*this, i, std::move(name), columns[i]));
  }
}

TField* TQuery::FindField(TextView name) {
  if (!FActive) return nullptr;
  for (std::size_t i = 0; i < FRecentNext && i < FRecent.size(); ++i) {
    if (FRecent[i].Name == name) return FFields[FRecent[i].Index].get();
  }
  FoldInto(name, FLookupKey);
  auto it = FFieldIndex.find(FLookupKey);
  if (it == FFieldIndex.end()) return nullptr;
  TRecentName& recent = FRecent[FRecentNext++ % FRecent.size()];
  recent.Name.assign(name);
  recent.Index = it->second;
  return FFields[it->second].get();
}

TField& TQuery::FieldByName(TextView name) {
  TField* field = FindField(name);
  if (!field)
    throw EDatabaseError(FieldNotFoundMessage(name, FActive ? FieldNames() : std::vector<Text>{}));
  return *field;
}

}  // namespace varno
