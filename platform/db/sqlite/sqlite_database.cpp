// The SQLite driver: SQLite files, and the scratch databases that local tables load into.
#include <sqlite3.h>

#include <errno.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/core/application.h"
#include "platform/core/cancel.h"
#include "platform/core/error.h"
#include "platform/core/profile.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/db/driver.h"
#include "platform/db/sql_text.h"
#include "platform/db/sqlite/sqlite_authorizer.h"
#include "platform/db/sqlite/sqlite_driver.h"

namespace varno {
namespace {

TColumnInfo SqliteColumnType(const std::string& declared_type);
int BindSqliteValue(sqlite3_stmt* stmt, int index, const TFieldValue& value);

// SQLite's message, or the true reason where its own misleads.
std::string ErrorMessage(sqlite3* db) {
  switch (sqlite3_extended_errcode(db)) {
    case SQLITE_READONLY_ROLLBACK:
      return "a writer left an unfinished transaction (a hot journal), which a read-only run "
             "cannot roll back; open the database once with write access";
    case SQLITE_READONLY_RECOVERY:
      return "the write-ahead log needs a recovery that a read-only run cannot make; open the "
             "database once with write access";
    case SQLITE_NOMEM:
      return "out of memory";
    default:
      break;
  }
  const int error = sqlite3_system_errno(db);
  if (error == EMFILE || error == ENFILE || error == ENOMEM) return std::strerror(error);
  return sqlite3_errmsg(db);
}

[[noreturn]] void Fail(sqlite3* db, const std::string& context) {
  throw EDatabaseError(context + ErrorMessage(db));
}

[[noreturn]] void RefuseReading(const std::string& what) {
  throw EDatabaseError("only reading statements are allowed: " + what);
}

// The size of the main database file now, or -1 for a database in memory.
std::int64_t MainFileSize(sqlite3* db) {
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = 0;
  if (sqlite3_file_control(db, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr ||
      file->pMethods->xFileSize(file, &size) != SQLITE_OK) {
    return -1;
  }
  return size;
}

// The size a file had when the first of this process's open connections to it began reading.
// The connections a run opens later read the same snapshot, so a file shorter than that was
// cut short, even if it already was when they opened it.
class TSnapshotSizes {
 public:
  using TKey = std::pair<dev_t, ino_t>;
  static std::optional<TKey> KeyOf(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return std::nullopt;
    return TKey{st.st_dev, st.st_ino};
  }
  // The size a connection opened now holds the file to: the first holder's, or its own.
  std::int64_t Hold(const TKey& key, std::int64_t size) {
    std::lock_guard lock(FMutex);
    TEntry& entry = FSizes[key];
    if (entry.Holders++ == 0) entry.Size = size;
    return std::max(entry.Size, size);
  }
  void Release(const TKey& key) {
    std::lock_guard lock(FMutex);
    auto it = FSizes.find(key);
    if (it != FSizes.end() && --it->second.Holders == 0) FSizes.erase(it);
  }
  // Whether the file is shorter now than a connection held to it saw it.
  bool Shorter(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    std::lock_guard lock(FMutex);
    auto it = FSizes.find({st.st_dev, st.st_ino});
    return it != FSizes.end() && st.st_size < it->second.Size;
  }

 private:
  struct TEntry {
    std::int64_t Size = 0;
    int Holders = 0;
  };
  std::mutex FMutex;
  std::map<TKey, TEntry> FSizes;
};

TSnapshotSizes& SnapshotSizes() {
  static TSnapshotSizes sizes;
  return sizes;
}

constexpr const char* kTruncated = "the database file was truncated while it was read";

EDatabaseError CannotOpen(const std::string& name, const std::string& why) {
  return EDatabaseError("Cannot open database '" + name + "': " + why);
}

// What a connection's statements share: the handle, and the size of its file when the run
// began. Another process that cuts the file short meanwhile (no writer that SQLite knows does
// that under a reader) makes SQLite read missing pages as zeros and call the file malformed,
// which it is not: the failure says what happened.
struct TSqliteConnection {
  sqlite3* Db = nullptr;
  std::int64_t FileSize = -1;
  // A template's statement steps: a stop may end it. Preparing one, or a look at the schema,
  // is not stopped, since its failure would be the run's.
  bool Stepping = false;
  // What the authorizer refused first in the statement being prepared, or in the step of
  // one (a pragma's table asks when it runs).
  std::string Refused;

  bool Truncated() const { return FileSize >= 0 && MainFileSize(Db) < FileSize; }

  [[noreturn]] void Fail(const std::string& context) const {
    if (Truncated()) throw EDatabaseError(context + kTruncated);
    if (sqlite3_errcode(Db) == SQLITE_AUTH && !Refused.empty()) RefuseReading(Refused);
    varno::Fail(Db, context);
  }
};

// Opcodes between two looks at a stop: some microseconds of a statement's work.
constexpr int kProgressOps = 1000;

// SQLite calls this inside a statement that runs long (a recursive query, a big sort): a
// stop asked meanwhile ends the statement, and the window's events (its Stop among them) are
// dispatched meanwhile, as a wait on a server dispatches them.
int OnProgress(void* connection) {
  if (!StopRequested()) ProcessMessagesWhileWaiting();
  return StopAsked() && static_cast<const TSqliteConnection*>(connection)->Stepping;
}

class TSqliteStatement : public TStatementBackend {
 public:
  TSqliteStatement(std::shared_ptr<TSqliteConnection> connection, sqlite3_stmt* stmt)
      : FConnection(std::move(connection)), FDb(FConnection->Db), FStmt(stmt) {
    int n = sqlite3_column_count(stmt);
    FColumns.reserve(n);
    for (int i = 0; i < n; ++i) {
      const char* decl = sqlite3_column_decltype(stmt, i);
      TColumnInfo column = SqliteColumnType(decl ? decl : "");
      const char* name = sqlite3_column_name(stmt, i);
      column.Name = name ? name : "";
      FColumns.push_back(std::move(column));
    }
  }
  ~TSqliteStatement() override { sqlite3_finalize(FStmt); }

  void Execute(std::span<const TFieldValue* const> params) override {
    sqlite3_reset(FStmt);
    for (std::size_t i = 0; i < params.size(); ++i) Bind(static_cast<int>(i) + 1, *params[i]);
  }

  const std::vector<TColumnInfo>& Columns() const override { return FColumns; }

  // After a stop no statement gives a row: the record in progress was the last, and the run
  // ends as a stop does.
  bool Fetch(std::vector<TFieldValue>& row) override {
    if (!Step()) return false;
    // The count once: each Read is a call the compiler cannot see through.
    const std::size_t count = FColumns.size();
    row.resize(count);
    TFieldValue* values = row.data();
    for (std::size_t i = 0; i < count; ++i) Read(static_cast<int>(i), values[i]);
    return true;
  }

  bool Skip(std::vector<TFieldValue>&) override { return Step(); }

 private:
  bool Step() {
    if (StopAsked()) return false;
    if (!FConnection->Refused.empty()) FConnection->Refused.clear();
    FConnection->Stepping = true;
    int rc = sqlite3_step(FStmt);
    FConnection->Stepping = false;
    if (rc == SQLITE_DONE) return false;
    if (rc != SQLITE_ROW) {
      if (rc == SQLITE_INTERRUPT && StopAsked()) return false;
      FConnection->Fail("");
    }
    return true;
  }

 public:
  void Reset() noexcept override { sqlite3_reset(FStmt); }

 private:
  void Bind(int index, const TFieldValue& value) {
    // The master's row buffer outlives every step made with these bindings: the master does
    // not move while its detail is read, and a move binds anew.
    if (BindSqliteValue(FStmt, index, value) != SQLITE_OK) {
      Fail(FDb, "Cannot bind parameter " + std::to_string(index) + ": ");
    }
  }

  void Read(int i, TFieldValue& value) {
    const TColumnInfo& column = FColumns[i];
    // One look-up of the column, then the value's own accessors: each sqlite3_column_* call
    // would find the column again and check for a failed allocation.
    sqlite3_value* v = sqlite3_column_value(FStmt, i);
    switch (sqlite3_value_type(v)) {
      case SQLITE_INTEGER:
        value.SetInteger(sqlite3_value_int64(v));
        value.Type = column.TypedByValue ? ftInteger : column.Type;
        break;
      case SQLITE_FLOAT:
        value.SetFloat(sqlite3_value_double(v));
        value.Type = column.TypedByValue ? ftFloat : column.Type;
        break;
      case SQLITE_TEXT: {
        const char* text = reinterpret_cast<const char*>(sqlite3_value_text(v));
        value.SetText(text ? text : "", sqlite3_value_bytes(v));
        value.Type = column.TypedByValue ? ftString : column.Type;
        break;
      }
      case SQLITE_BLOB: {
        const void* blob = sqlite3_value_blob(v);
        value.SetBlob(static_cast<const char*>(blob), blob ? sqlite3_value_bytes(v) : 0);
        value.Type = column.TypedByValue ? ftBlob : column.Type;
        break;
      }
      default:
        value.SetNull();
        value.Type = column.TypedByValue ? ftString : column.Type;
        break;
    }
  }

  std::shared_ptr<TSqliteConnection> FConnection;
  sqlite3* FDb;
  sqlite3_stmt* FStmt;
  std::vector<TColumnInfo> FColumns;
};

class TSqliteDatabase : public TDatabaseBackend {
 public:
  // opened_size: the file's size when it was opened, before anything was read.
  TSqliteDatabase(sqlite3* db, std::string name, std::int64_t opened_size = -1)
      : FDb(db), FName(std::move(name)) {
    FConnection->Db = FDb;
    // One read transaction for the life of the connection: the run sees one snapshot. It is
    // never committed: closing ends it, and nothing was written.
    if (sqlite3_exec(FDb, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::string message = ErrorMessage(FDb);
      sqlite3_close(FDb);
      throw CannotOpen(FName, message);
    }
    // From here on the template's statements only read.
    sqlite3_limit(FDb, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_set_authorizer(FDb, OnlyReading, &FConnection->Refused);
    sqlite3_progress_handler(FDb, kProgressOps, OnProgress, FConnection.get());
    FConnection->FileSize = std::max(opened_size, MainFileSize(FDb));
    const char* file = sqlite3_db_filename(FDb, "main");
    if (FConnection->FileSize >= 0 && file && (FFile = TSnapshotSizes::KeyOf(file))) {
      FConnection->FileSize = SnapshotSizes().Hold(*FFile, FConnection->FileSize);
    }
  }
  ~TSqliteDatabase() override {
    if (FFile) SnapshotSizes().Release(*FFile);
    if (FProbe) sqlite3_close_v2(FProbe);
    sqlite3_close_v2(FDb);
  }

  // PRAGMA data_version on a connection of its own that reads nothing else: it changes when
  // any other connection has committed since the last time it was asked.
  std::optional<std::uint64_t> CommitStamp() override {
    const char* file = sqlite3_db_filename(FDb, "main");
    if (!file || !*file) return std::nullopt;  // a database in memory has no other readers
    if (!FProbe && sqlite3_open_v2(file, &FProbe, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
      std::string message = FConnection->Truncated() ? kTruncated : ErrorMessage(FProbe);
      sqlite3_close_v2(FProbe);
      FProbe = nullptr;
      throw CannotOpen(FName, message);
    }
    sqlite3_stmt* stmt = nullptr;
    std::optional<std::uint64_t> stamp;
    if (sqlite3_prepare_v2(FProbe, "PRAGMA data_version", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
      stamp = static_cast<std::uint64_t>(sqlite3_column_int64(stmt, 0));
    }
    sqlite3_finalize(stmt);
    if (!stamp) {
      // Asked as the jobs open their connections: the failure is theirs.
      if (FConnection->Truncated()) throw CannotOpen(FName, kTruncated);
      Fail(FProbe, "");
    }
    return stamp;
  }

  std::unique_ptr<TStatementBackend> Prepare(const TSqlText& sql) override {
    auto marker = [](std::size_t i) { return "?" + std::to_string(i + 1); };
    std::string text = sql.Join(marker);
    sqlite3_stmt* stmt = nullptr;
    const char* tail = nullptr;
    FConnection->Refused.clear();
    if (sqlite3_prepare_v3(FDb, text.c_str(), static_cast<int>(text.size() + 1),
                           SQLITE_PREPARE_PERSISTENT, &stmt, &tail) != SQLITE_OK) {
      if (!FConnection->Refused.empty()) RefuseReading(FConnection->Refused);
      if (FConnection->Truncated()) FConnection->Fail("");
      std::size_t line = 0, column = 0;
      if (int offset = sqlite3_error_offset(FDb); offset >= 0) {
        sql.PlaceAt(marker, static_cast<std::size_t>(offset), line, column);
      }
      throw ESqlError(sqlite3_errmsg(FDb), line, column);
    }
    if (!stmt) throw ESqlError("The SQL statement is empty");
    if (tail && *(tail = SkipBlankSql(tail)) != '\0') {
      sqlite3_finalize(stmt);
      std::size_t line = 0, column = 0;
      sql.PlaceAt(marker, static_cast<std::size_t>(tail - text.c_str()), line, column);
      throw ESqlError("Only one SQL statement is allowed; found more after the first", line,
                      column);
    }
    // VACUUM passes no authorizer, but SQLite knows it writes.
    if (!sqlite3_stmt_readonly(stmt)) {
      sqlite3_finalize(stmt);
      RefuseReading("a statement that writes");
    }
    return std::make_unique<TSqliteStatement>(FConnection, stmt);
  }

  std::vector<std::string> TableNames() override {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(FDb,
                           "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND "
                           "name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                           -1, &stmt, nullptr) != SQLITE_OK) {
      Fail(FDb, "");
    }
    std::vector<std::string> names;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      const char* name = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      names.emplace_back(name ? name : "");
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE) FConnection->Fail("");
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  // What follows the statement may be blanks, semicolons and comments, nothing else: the
  // first character that is none of them, or the end.
  static const char* SkipBlankSql(const char* tail) {
    while (*tail) {
      if (std::isspace(static_cast<unsigned char>(*tail)) || *tail == ';') {
        ++tail;
      } else if (tail[0] == '-' && tail[1] == '-') {
        while (*tail && *tail != '\n') ++tail;
      } else if (tail[0] == '/' && tail[1] == '*') {
        const char* end = std::strstr(tail + 2, "*/");
        if (!end) return tail + std::strlen(tail);
        tail = end + 2;
      } else {
        return tail;
      }
    }
    return tail;
  }

  sqlite3* FDb;
  sqlite3* FProbe = nullptr;
  std::string FName;
  std::optional<TSnapshotSizes::TKey> FFile;  // held in SnapshotSizes()
  std::shared_ptr<TSqliteConnection> FConnection = std::make_shared<TSqliteConnection>();
};

// Binds a value without copying it: the value must stay as it is until the statement has
// stepped.
int BindSqliteValue(sqlite3_stmt* stmt, int index, const TFieldValue& value) {
  switch (value.Storage) {
    case TStorage::kNull:
      return sqlite3_bind_null(stmt, index);
    case TStorage::kInteger:
      return sqlite3_bind_int64(stmt, index, value.Integer);
    case TStorage::kFloat:
      return sqlite3_bind_double(stmt, index, value.Float);
    case TStorage::kText:
      return sqlite3_bind_text64(stmt, index, value.Bytes.data(), value.Bytes.size(), SQLITE_STATIC,
                                 SQLITE_UTF8);
    case TStorage::kBlob:
      return sqlite3_bind_blob64(stmt, index, value.Bytes.data(), value.Bytes.size(),
                                 SQLITE_STATIC);
  }
  return SQLITE_MISUSE;
}

TColumnInfo SqliteColumnType(const std::string& declared_type) {
  TColumnInfo info;
  std::string upper = UpperStr(declared_type);
  std::size_t paren = upper.find('(');
  const std::string base(TrimBlanks(std::string_view(upper).substr(0, paren)));
  auto contains = [&](const char* part) { return upper.find(part) != std::string::npos; };

  if (base.empty()) {
    info.TypedByValue = true;
    info.Type = ftString;
  } else if (base == "SMALLINT") {
    info.Type = ftSmallint;
  } else if (base == "BOOLEAN" || base == "BOOL") {
    info.Type = ftBoolean;
  } else if (base == "DATE") {
    info.Type = ftDate;
  } else if (base == "TIME") {
    info.Type = ftTime;
  } else if (base == "DATETIME" || base == "TIMESTAMP") {
    info.Type = ftDateTime;
  } else if (base == "MONEY" || base == "CURRENCY") {
    info.Type = ftCurrency;
  } else if (base == "MEMO") {
    info.Type = ftMemo;
  } else if (contains("INT")) {
    info.Type = ftInteger;
  } else if (contains("CHAR") || contains("CLOB") || contains("TEXT")) {
    info.Type = ftString;
    if (paren != std::string::npos) {
      long n = std::strtol(upper.c_str() + paren + 1, nullptr, 10);
      info.Size = static_cast<std::uint16_t>(n < 0 ? 0 : (n > 255 ? 255 : n));
    }
  } else if (contains("BLOB")) {
    info.Type = ftBlob;
  } else if (contains("REAL") || contains("FLOA") || contains("DOUB") || base == "DECIMAL" ||
             base == "NUMERIC") {
    info.Type = ftFloat;
  } else {
    // A type name SQLite accepts but this table does not know: go by the value.
    info.TypedByValue = true;
    info.Type = ftString;
  }
  return info;
}

// How a database file is read: the profile's section [sqlite], one key a setting. A run only
// reads, front to back through its indexes, once.
struct TSqliteReading {
  // Not mapped: a mapped file that another process cuts short kills the reader with SIGBUS
  // at the first missing page, where pread reads the page as missing, which a run can report.
  // Mapping saved no time on the benchmark's three-level report (see the README).
  std::int64_t MmapSize = 0;
  // SQLite's own cache then holds only what the mapping cannot serve; its default of 2 MiB
  // (-2000, in KiB) already keeps a run without mapping from reading a page twice in the
  // benchmark, and more would only add private memory.
  std::int64_t CacheSize = -2000;
  // Milliseconds to wait for a lock that a writer or a recovering reader holds briefly.
  std::int64_t BusyTimeout = 5000;
};

TSqliteReading SqliteReadingFromProfile(const TProfile& profile) {
  constexpr std::string_view kSection = "sqlite";
  constexpr std::int64_t kMaxInt = std::numeric_limits<int>::max();
  TSqliteReading reading;
  RetypeErrors<EDatabaseError>([&] {
    // Up to a day: what the lock wait is held to.
    reading.BusyTimeout = profile.ReadNumber(kSection, "busy_timeout", reading.BusyTimeout, 0,
                                             24 * 3600 * 1000, "a number of milliseconds");
    reading.MmapSize =
        profile.ReadNumber(kSection, "mmap_size", reading.MmapSize, 0,
                           std::numeric_limits<std::int64_t>::max(), "a number of bytes");
    // SQLite's own range of the pragma.
    reading.CacheSize =
        profile.ReadNumber(kSection, "cache_size", reading.CacheSize, -kMaxInt - 1, kMaxInt);
  });
  return reading;
}

void ApplyReading(sqlite3* db, const TSqliteReading& reading) {
  constexpr std::int64_t kMaxTimeout = 24 * 3600 * 1000;
  sqlite3_busy_timeout(
      db, static_cast<int>(std::clamp<std::int64_t>(reading.BusyTimeout, 0, kMaxTimeout)));
  const std::string pragmas = "PRAGMA mmap_size = " + std::to_string(reading.MmapSize) +
                              "; PRAGMA cache_size = " + std::to_string(reading.CacheSize);
  if (sqlite3_exec(db, pragmas.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
    Fail(db, "");
  }
}

std::unique_ptr<TDatabaseBackend> OpenSqliteFile(const std::string& path) {
  StartSqlite();
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, kSqliteFileFlags, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? ErrorMessage(db) : "out of memory";
    sqlite3_close(db);
    throw CannotOpen(path, message);
  }
  // A cut that comes before the first read is a cut too.
  const std::int64_t opened_size = MainFileSize(db);
  auto truncated = [&] {
    return (opened_size >= 0 && MainFileSize(db) < opened_size) || SnapshotSizes().Shorter(path);
  };
  try {
    LockDown(db);
    ApplyReading(db, SqliteReadingFromProfile(Settings().Profile()));
  } catch (EVarnoError& e) {
    const bool cut = truncated();
    sqlite3_close(db);
    if (cut) {
      throw CannotOpen(path, kTruncated);
    }
    e.AddContext("Cannot open database '" + path + "'");
    throw;
  }
  // Reading the schema now makes a file that is no database fail here, with its name.
  if (sqlite3_exec(db, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK) {
    std::string message = truncated() ? kTruncated : ErrorMessage(db);
    sqlite3_close(db);
    throw CannotOpen(path, message);
  }
  return std::make_unique<TSqliteDatabase>(db, path, opened_size);
}

// The column type as SQLite is told it, so that SqliteColumnType reads back type and size.
std::string DeclaredType(const TColumnInfo& column) {
  switch (column.Type) {
    case ftString:
      return column.Size > 0 ? "VARCHAR(" + std::to_string(column.Size) + ")" : "TEXT";
    case ftSmallint:
      return "SMALLINT";
    case ftInteger:
    case ftWord:
      return "INTEGER";
    case ftFloat:
    case ftBCD:
      return "REAL";
    case ftCurrency:
      return "MONEY";
    case ftDate:
      return "DATE";
    case ftTime:
      return "TIME";
    case ftDateTime:
      return "DATETIME";
    case ftBoolean:
      return "BOOLEAN";
    case ftMemo:
      return "MEMO";
    case ftBytes:
    case ftVarBytes:
    case ftBlob:
    case ftGraphic:
      return "BLOB";
    case ftUnknown:
      break;
  }
  return "";
}

// An in-memory database filled through one prepared INSERT a table, in one transaction.
class TSqliteTableStore : public TTableStore {
 public:
  TSqliteTableStore() {
    int rc =
        sqlite3_open_v2(":memory:", &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = FDb ? sqlite3_errmsg(FDb) : "out of memory";
      sqlite3_close(FDb);
      FDb = nullptr;
      throw EDatabaseError("Cannot open an in-memory database: " + message);
    }
    try {
      LockDown(FDb);
    } catch (...) {
      sqlite3_close(FDb);
      FDb = nullptr;
      throw;
    }
    Exec("BEGIN");
  }
  ~TSqliteTableStore() override {
    sqlite3_finalize(FInsert);
    if (FDb) sqlite3_close_v2(FDb);
  }
  TSqliteTableStore(const TSqliteTableStore&) = delete;
  TSqliteTableStore& operator=(const TSqliteTableStore&) = delete;

  void CreateTable(const std::string& name, const std::vector<TColumnInfo>& columns,
                   const std::string& source) override {
    sqlite3_finalize(FInsert);
    FInsert = nullptr;
    FSource = source;
    std::string create = "CREATE TABLE " + QuoteIdentifier(name) + " (";
    std::string insert = "INSERT INTO " + QuoteIdentifier(name) + " VALUES (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) create += ", ", insert += ", ";
      create += QuoteIdentifier(columns[i].Name) + " " + DeclaredType(columns[i]);
      insert += "?";
    }
    Exec(create + ")");
    if (sqlite3_prepare_v2(FDb, (insert + ")").c_str(), -1, &FInsert, nullptr) != SQLITE_OK) {
      Fail(FDb, FSource + ": ");
    }
  }

  void AddRow(std::span<const TFieldValue> values) override {
    // Tables that a stop cut short are never read: the run ends as it stands.
    if (StopRequested()) throw EDatabaseError(FSource + ": the run was stopped while it loaded");
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The values stay put until the step below is done with them.
      if (BindSqliteValue(FInsert, static_cast<int>(i) + 1, values[i]) != SQLITE_OK) {
        Fail(FDb, FSource + ": ");
      }
    }
    int rc = sqlite3_step(FInsert);
    sqlite3_reset(FInsert);
    if (rc != SQLITE_DONE) Fail(FDb, FSource + ": ");
  }

  std::unique_ptr<TDatabaseBackend> Finish(const std::string& name) override {
    sqlite3_finalize(FInsert);
    FInsert = nullptr;
    FSource = name;
    Exec("COMMIT");
    // Loaded first, then locked down: the tables are copies of the files.
    Exec("PRAGMA query_only = 1");
    sqlite3* db = FDb;
    FDb = nullptr;
    return std::make_unique<TSqliteDatabase>(db, name);
  }

 private:
  void Exec(const std::string& sql) {
    if (sqlite3_exec(FDb, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      Fail(FDb, FSource.empty() ? "" : FSource + ": ");
    }
  }

  sqlite3* FDb = nullptr;
  sqlite3_stmt* FInsert = nullptr;
  std::string FSource;
};

std::unique_ptr<TDatabaseBackend> Open(const TDatabaseTarget& target) {
  if (target.Path.empty()) throw EDatabaseError("No key \"path\" for " + target.Where);
  return OpenSqliteFile(target.Path);
}

std::unique_ptr<TTableStore> NewTableStore() {
  return std::make_unique<TSqliteTableStore>();
}

}  // namespace

const int kSqliteFileFlags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;

void StartSqlite() {
  // SQLite's count of the memory it holds takes a global lock on every allocation, and a run
  // reads no such count. Effective only before SQLite starts; later it is refused, harmlessly.
  static const bool kConfigured = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
  (void)kConfigured;
}

}  // namespace varno

VARNO_DRIVER(sqlite) = {.Open = &varno::Open,
                        .NewTableStore = &varno::NewTableStore,
                        .InputFiles = &varno::SqliteInputFiles};
