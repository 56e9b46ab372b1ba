#include "platform/db/postgresql/postgresql_database.h"

#include <libpq-fe.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/cancel.h"
#include "platform/db/driver.h"
#include "platform/error.h"
#include "platform/login.h"
#include "platform/secret.h"
#include "platform/settings.h"

namespace varno {
namespace {

// Type OIDs of the built-in types (pg_type.oid; fixed since the first server libpq speaks to).
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kCharOid = 18;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kMoneyOid = 790;
constexpr Oid kBpcharOid = 1042;
constexpr Oid kVarcharOid = 1043;
constexpr Oid kDateOid = 1082;
constexpr Oid kTimeOid = 1083;
constexpr Oid kTimestampOid = 1114;
constexpr Oid kTimestamptzOid = 1184;
constexpr Oid kTimetzOid = 1266;
constexpr Oid kNumericOid = 1700;

// Rows per FETCH: a master of any length holds no more than this in memory.
constexpr int kBatchRows = 256;
// The server could not tell a parameter's type.
constexpr std::string_view kIndeterminateDatatype = "42P18";
// A server that keeps asking for a password gets this many tries at the prompt.
constexpr int kLoginAttempts = 3;

struct TResultDeleter {
  void operator()(PGresult* result) const { PQclear(result); }
};
using TResult = std::unique_ptr<PGresult, TResultDeleter>;

// libpq's messages come as lines; the panel and stderr want one line.
std::string OneLine(std::string_view message) {
  std::string line;
  for (char c : message) {
    if (c == '\n' || c == '\r' || c == '\t') {
      if (!line.empty() && line.back() != ' ') line += ' ';
    } else {
      line += c;
    }
  }
  return std::string(TrimTrailingBlanks(line));
}

void IgnoreNotice(void*, const char*) {}

// How a column's text becomes a value.
enum class TReader : std::uint8_t {
  kText,
  kInteger,
  kFloat,
  kMoney,
  kBoolean,
  kDate,
  kTime,
  kTimeTz,
  kDateTime,
  kDateTimeTz,
  kBytea
};

struct TTypeRule {
  Oid Type;
  TFieldType Field;
  TReader Reader;
};

constexpr TTypeRule kTypeRules[] = {
    {kInt2Oid, ftSmallint, TReader::kInteger},
    {kInt4Oid, ftInteger, TReader::kInteger},
    {kInt8Oid, ftInteger, TReader::kInteger},
    {kFloat4Oid, ftFloat, TReader::kFloat},
    {kFloat8Oid, ftFloat, TReader::kFloat},
    {kNumericOid, ftFloat, TReader::kFloat},
    {kMoneyOid, ftCurrency, TReader::kMoney},
    {kBoolOid, ftBoolean, TReader::kBoolean},
    {kDateOid, ftDate, TReader::kDate},
    {kTimeOid, ftTime, TReader::kTime},
    {kTimetzOid, ftTime, TReader::kTimeTz},
    {kTimestampOid, ftDateTime, TReader::kDateTime},
    {kTimestamptzOid, ftDateTime, TReader::kDateTimeTz},
    {kByteaOid, ftBytes, TReader::kBytea},
};

// text, name, and every type without a rule: a string in its text form, of no fixed width.
TColumnInfo ColumnType(Oid type, int modifier, TReader& reader) {
  TColumnInfo info;
  info.Type = ftString;
  reader = TReader::kText;
  if (type == kVarcharOid || type == kBpcharOid) {
    // The modifier is the declared length plus the 4-byte length word; -1 without one.
    if (modifier > 4) info.Size = static_cast<std::uint16_t>(std::min(modifier - 4, 255));
  } else if (type == kCharOid) {
    info.Size = 1;
  }
  for (const TTypeRule& rule : kTypeRules) {
    if (rule.Type == type) {
      info.Type = rule.Field;
      reader = rule.Reader;
    }
  }
  return info;
}

// "2024-01-31 13:45:00.123456+01" as the fields read it: milliseconds at most, and the time in
// the session's zone without the offset. Years BC and "infinity" stay as the server wrote them.
std::size_t DateTimeLength(std::string_view text, bool has_zone, std::size_t time_start) {
  if (text.ends_with(" BC") || time_start > text.size()) return text.size();
  std::size_t end = text.size();
  if (has_zone) {
    std::size_t sign = text.find_first_of("+-", time_start);
    if (sign != std::string_view::npos) end = sign;
  }
  std::size_t dot = text.find('.', time_start);
  if (dot != std::string_view::npos && dot < end) end = std::min(end, dot + 4);
  return end;
}

bool HexDigit(char c, unsigned& out) {
  if (c >= '0' && c <= '9') return out = c - '0', true;
  if (c >= 'a' && c <= 'f') return out = c - 'a' + 10, true;
  if (c >= 'A' && c <= 'F') return out = c - 'A' + 10, true;
  return false;
}

// What stops a wait on the server when the run is asked to stop: the statement is cancelled
// and the connection shut, so that even a server that no longer answers lets the run go on
// to its end. The run's transaction only read: nothing is lost with it.
struct TPgCancel {
  PGcancel* Cancel = nullptr;
  int Socket = -1;
  std::atomic<bool> Done{false};

  // Async-signal-safe: PQcancel is, and shutdown is a system call.
  static void Run(void* context) noexcept {
    auto* self = static_cast<TPgCancel*>(context);
    char error[256];
    if (self->Cancel) PQcancel(self->Cancel, error, sizeof error);
    self->Done.store(true);
    if (self->Socket >= 0) ::shutdown(self->Socket, SHUT_RDWR);
  }
};

class TPgStatement : public TStatementBackend {
 public:
  TPgStatement(PGconn* conn, TPgCancel& cancel, int id, std::string sql, std::size_t param_count)
      : FConn(conn),
        FCancel(cancel),
        FCursor("varno_c" + std::to_string(id)),
        FDeclareName("varno_d" + std::to_string(id)),
        FFetchName("varno_f" + std::to_string(id)),
        FCloseName("varno_x" + std::to_string(id)),
        FSql(std::move(sql)),
        FParamText(param_count),
        FValues(param_count),
        FLengths(param_count),
        FFormats(param_count) {}

  void Execute(std::span<const TFieldValue* const> params) override {
    FBatch.reset();
    if (FCancel.Done) return;  // stopped: no more rows
    TCancelScope scope(&TPgCancel::Run, &FCancel);
    if (!FPrepared) Prepare(params);
    BindParams(params);
    // One round trip per re-open: the previous cursor closed, the new one declared, and its
    // first rows fetched.
    if (PQenterPipelineMode(FConn) != 1) Fail(nullptr);
    bool sent =
        (!FCursorOpen ||
         PQsendQueryPrepared(FConn, FCloseName.c_str(), 0, nullptr, nullptr, nullptr, 0) == 1) &&
        PQsendQueryPrepared(FConn, FDeclareName.c_str(), static_cast<int>(FValues.size()),
                            FValues.data(), FLengths.data(), FFormats.data(), 0) == 1 &&
        PQsendQueryPrepared(FConn, FFetchName.c_str(), 0, nullptr, nullptr, nullptr, 0) == 1 &&
        PQpipelineSync(FConn) == 1;
    TResult results[3];
    int expected = FCursorOpen ? 3 : 2;
    int received = 0;
    bool synced = false;
    if (sent) {
      for (; received < expected; ++received) {
        PGresult* result = PQgetResult(FConn);
        if (!result) break;
        results[received].reset(result);
        // Each command's results end with a null.
        while (PGresult* extra = PQgetResult(FConn)) PQclear(extra);
      }
      if (received == expected) {
        TResult sync(PQgetResult(FConn));
        synced = sync && PQresultStatus(sync.get()) == PGRES_PIPELINE_SYNC;
      }
    }
    if (FCancel.Done) return;
    if (synced && PQexitPipelineMode(FConn) != 1) synced = false;
    FCursorOpen = false;
    for (int i = 0; i < received; ++i) {
      ExecStatusType status = PQresultStatus(results[i].get());
      if (status == PGRES_PIPELINE_ABORTED) continue;
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(results[i].get());
    }
    if (!synced) Fail(nullptr);
    FCursorOpen = true;
    TakeBatch(std::move(results[expected - 1]));
    if (FColumns.empty()) BuildColumns();
  }

  const std::vector<TColumnInfo>& Columns() const override { return FColumns; }

  bool Fetch(std::vector<TFieldValue>& row) override {
    // Rows already here are not read after a stop either: the record in progress was the last.
    if (!FBatch || FCancel.Done) return false;
    if (FRowIndex == PQntuples(FBatch.get())) {
      if (PQntuples(FBatch.get()) < kBatchRows) return false;
      TCancelScope scope(&TPgCancel::Run, &FCancel);
      TResult batch(PQexecPrepared(FConn, FFetchName.c_str(), 0, nullptr, nullptr, nullptr, 0));
      if (FCancel.Done) return false;
      if (PQresultStatus(batch.get()) != PGRES_TUPLES_OK) Fail(batch.get());
      TakeBatch(std::move(batch));
      if (PQntuples(FBatch.get()) == 0) return false;
    }
    row.resize(FColumns.size());
    for (std::size_t i = 0; i < FColumns.size(); ++i) Read(static_cast<int>(i), row[i]);
    ++FRowIndex;
    return true;
  }

  // The cursor itself is closed in the next Execute's round trip, or by the transaction's end.
  void Reset() noexcept override { FBatch.reset(); }

 private:
  // Prepared once, with each parameter typed as the master field is. A string goes untyped,
  // as a quoted literal would, so the server gives it the type its use asks for (char(n)
  // compares as char(n)); where the use says nothing, it is text.
  void Prepare(std::span<const TFieldValue* const> params) {
    std::vector<Oid> types(params.size(), 0);
    for (std::size_t i = 0; i < params.size(); ++i) types[i] = ParamType(*params[i]);
    // NO SCROLL: rows are read forward once, so the server keeps none of them for us.
    std::string declare = "DECLARE " + FCursor + " NO SCROLL CURSOR FOR " + FSql;
    FPrefixChars = declare.size() - FSql.size();
    bool untyped = std::find(types.begin(), types.end(), 0) != types.end();
    // A failed statement spoils the run's transaction, unless a savepoint takes it back.
    if (untyped) Check(PQexec(FConn, "SAVEPOINT varno_prepare"));
    TResult result(PQprepare(FConn, FDeclareName.c_str(), declare.c_str(),
                             static_cast<int>(types.size()), types.data()));
    const char* state = PQresultErrorField(result.get(), PG_DIAG_SQLSTATE);
    if (untyped && state && state == kIndeterminateDatatype) {
      Check(PQexec(FConn, "ROLLBACK TO SAVEPOINT varno_prepare"));
      std::replace(types.begin(), types.end(), Oid{0}, kTextOid);
      result.reset(PQprepare(FConn, FDeclareName.c_str(), declare.c_str(),
                             static_cast<int>(types.size()), types.data()));
    }
    Check(result.release());
    if (untyped) Check(PQexec(FConn, "RELEASE SAVEPOINT varno_prepare"));
    Check(PQprepare(FConn, FFetchName.c_str(),
                    ("FETCH FORWARD " + std::to_string(kBatchRows) + " FROM " + FCursor).c_str(), 0,
                    nullptr));
    Check(PQprepare(FConn, FCloseName.c_str(), ("CLOSE " + FCursor).c_str(), 0, nullptr));
    FPrepared = true;
  }

  // By the field's type, which a null value has too; by the value for a field of no fixed type.
  static Oid ParamType(const TFieldValue& value) {
    switch (value.Type) {
      case ftSmallint:
      case ftInteger:
      case ftWord:
        return kInt8Oid;
      case ftBoolean:
        return kBoolOid;
      case ftFloat:
        return kFloat8Oid;
      case ftBCD:
        return kNumericOid;
      case ftCurrency:
        // money takes neither float8 nor numeric: untyped, its text suits both.
        return 0;
      case ftDate:
        return kDateOid;
      case ftTime:
        return kTimeOid;
      case ftDateTime:
        return kTimestampOid;
      case ftBytes:
      case ftVarBytes:
      case ftBlob:
      case ftGraphic:
        return kByteaOid;
      default:
        break;
    }
    switch (value.Storage) {
      case TStorage::kInteger:
        return kInt8Oid;
      case TStorage::kFloat:
        return kFloat8Oid;
      case TStorage::kBlob:
        return kByteaOid;
      default:
        return 0;
    }
  }

  void BindParams(std::span<const TFieldValue* const> params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      const TFieldValue& value = *params[i];
      FFormats[i] = 0;
      FLengths[i] = 0;
      char* buffer = FParamText[i].data();
      switch (value.Storage) {
        case TStorage::kNull:
          FValues[i] = nullptr;
          break;
        case TStorage::kInteger:
          if (value.Type == ftBoolean) {
            FValues[i] = value.Integer != 0 ? "true" : "false";
          } else {
            *std::to_chars(buffer, buffer + kNumberChars - 1, value.Integer).ptr = '\0';
            FValues[i] = buffer;
          }
          break;
        case TStorage::kFloat:
          *std::to_chars(buffer, buffer + kNumberChars - 1, value.Float).ptr = '\0';
          FValues[i] = buffer;
          break;
        case TStorage::kText:
          FValues[i] = value.Bytes.c_str();
          break;
        case TStorage::kBlob:
          FValues[i] = value.Bytes.data();
          FLengths[i] = static_cast<int>(value.Bytes.size());
          FFormats[i] = 1;
          break;
      }
    }
  }

  void TakeBatch(TResult batch) {
    FBatch = std::move(batch);
    FRowIndex = 0;
  }

  void BuildColumns() {
    const PGresult* result = FBatch.get();
    int n = PQnfields(result);
    FColumns.resize(n);
    FReaders.resize(n);
    for (int i = 0; i < n; ++i) {
      FColumns[i] = ColumnType(PQftype(result, i), PQfmod(result, i), FReaders[i]);
      FColumns[i].Name = PQfname(result, i);
    }
  }

  void Read(int column, TFieldValue& value) {
    const PGresult* batch = FBatch.get();
    value.Type = FColumns[column].Type;
    if (PQgetisnull(batch, FRowIndex, column)) return value.SetNull();
    const char* text = PQgetvalue(batch, FRowIndex, column);
    std::string_view s(text, PQgetlength(batch, FRowIndex, column));
    switch (FReaders[column]) {
      case TReader::kText:
        return value.SetText(s.data(), s.size());
      case TReader::kInteger: {
        std::int64_t number = 0;
        std::from_chars(s.data(), s.data() + s.size(), number);
        return value.SetInteger(number);
      }
      case TReader::kFloat:
        return ReadFloat(s, value);
      case TReader::kMoney: {
        // lc_monetary is C for the session: "-$1,234.56".
        FScratch.clear();
        for (char c : s) {
          if ((c >= '0' && c <= '9') || c == '.' || c == '-') FScratch += c;
        }
        return ReadFloat(FScratch, value);
      }
      case TReader::kBoolean:
        return value.SetInteger(s == "t" ? 1 : 0);
      case TReader::kDate:
        return value.SetText(s.data(), s.size());
      case TReader::kTime:
      case TReader::kTimeTz:
        return value.SetText(s.data(), DateTimeLength(s, FReaders[column] == TReader::kTimeTz, 0));
      case TReader::kDateTime:
      case TReader::kDateTimeTz: {
        std::size_t blank = s.find(' ');
        std::size_t time_start = blank == std::string_view::npos ? s.size() + 1 : blank + 1;
        return value.SetText(
            s.data(), DateTimeLength(s, FReaders[column] == TReader::kDateTimeTz, time_start));
      }
      case TReader::kBytea:
        return ReadBytea(s, value);
    }
  }

  static void ReadFloat(std::string_view s, TFieldValue& value) {
    double number = 0;
    std::from_chars(s.data(), s.data() + s.size(), number);
    value.SetFloat(number);
  }

  // bytea_output is hex for the session: "\x" and two digits a byte.
  static void ReadBytea(std::string_view s, TFieldValue& value) {
    value.Storage = TStorage::kBlob;
    value.Bytes.clear();
    if (s.size() < 2) return;
    for (std::size_t i = 2; i + 1 < s.size(); i += 2) {
      unsigned high = 0, low = 0;
      if (!HexDigit(s[i], high) || !HexDigit(s[i + 1], low)) break;
      value.Bytes.push_back(static_cast<char>(high << 4 | low));
    }
  }

  void Check(PGresult* raw) {
    TResult result(raw);
    if (PQresultStatus(raw) != PGRES_COMMAND_OK) Fail(raw);
  }

  // The server's message, the line of the SQL it points at, its detail and its hint.
  [[noreturn]] void Fail(const PGresult* result) {
    if (FCancel.Done) throw EDatabaseError("stopped while waiting for the server");
    const char* primary = result ? PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    if (!primary) {
      const char* message = result ? PQresultErrorMessage(result) : "";
      if (!*message) message = PQerrorMessage(FConn);
      throw EDatabaseError(OneLine(*message ? message : "The connection to the server failed"));
    }
    std::string message = OneLine(primary);
    if (const char* position = PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION)) {
      message += " (SQL line " + std::to_string(LineAt(std::atol(position))) + ")";
    }
    for (int field : {PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT}) {
      if (const char* text = PQresultErrorField(result, field)) message += "; " + OneLine(text);
    }
    throw EDatabaseError(message);
  }

  // The server counts characters from 1 in the statement it was sent.
  std::size_t LineAt(long position) const {
    long chars = position - 1 - static_cast<long>(FPrefixChars);
    std::size_t line = 1;
    for (std::size_t i = 0; i < FSql.size() && chars > 0; ++i) {
      unsigned char c = static_cast<unsigned char>(FSql[i]);
      if ((c & 0xC0) == 0x80) continue;
      if (c == '\n') ++line;
      --chars;
    }
    return line;
  }

  static constexpr std::size_t kNumberChars = 32;

  PGconn* FConn;
  TPgCancel& FCancel;
  const std::string FCursor, FDeclareName, FFetchName, FCloseName;
  const std::string FSql;
  std::size_t FPrefixChars = 0;
  bool FPrepared = false;
  bool FCursorOpen = false;
  std::vector<std::array<char, kNumberChars>> FParamText;
  std::vector<const char*> FValues;
  std::vector<int> FLengths;
  std::vector<int> FFormats;
  std::vector<TColumnInfo> FColumns;
  std::vector<TReader> FReaders;
  TResult FBatch;
  int FRowIndex = 0;
  std::string FScratch;
};

class TPgDatabase : public TDatabaseBackend {
 public:
  explicit TPgDatabase(PGconn* conn) : FConn(conn) {
    FCancel.Cancel = PQgetCancel(FConn);
    FCancel.Socket = PQsocket(FConn);
  }
  // Ending the session rolls the read-only transaction back; there is nothing to commit, and
  // no reply to wait for from a server that may be gone.
  ~TPgDatabase() override {
    PQfreeCancel(FCancel.Cancel);
    PQfinish(FConn);
  }
  TPgDatabase(const TPgDatabase&) = delete;
  TPgDatabase& operator=(const TPgDatabase&) = delete;

  std::unique_ptr<TStatementBackend> Prepare(const TSqlText& sql) override {
    std::string text = sql.Join([](std::size_t i) { return "$" + std::to_string(i + 1); });
    return std::make_unique<TPgStatement>(FConn, FCancel, ++FStatements, std::move(text),
                                          sql.ParamNames.size());
  }

 private:
  PGconn* FConn;
  TPgCancel FCancel;
  int FStatements = 0;
};

struct TConnDeleter {
  void operator()(PGconn* conn) const { PQfinish(conn); }
};
using TConn = std::unique_ptr<PGconn, TConnDeleter>;

constexpr std::string_view kStatementTimeout = "statement_timeout";

TConn Connect(const TConnectionKeys& keys, const std::string* user, const std::string* password) {
  std::vector<const char*> names, values;
  auto add = [&](const char* name, const char* value) {
    names.push_back(name);
    values.push_back(value);
  };
  // Defaults the alias may override: a server that does not answer fails the Open instead of
  // hanging it, and one that vanishes mid-run is noticed within about a minute.
  if (!std::getenv("PGCONNECT_TIMEOUT")) add("connect_timeout", "10");
  add("keepalives_idle", "30");
  add("keepalives_interval", "10");
  add("keepalives_count", "3");
  add("fallback_application_name", "varno");
  for (const auto& [name, value] : keys) {
    if (name == kStatementTimeout) continue;  // a setting of the session, not of libpq
    // The first "dbname" is read as a whole connection string when it is one.
    add(name == "conninfo" ? "dbname" : name.c_str(), value.c_str());
  }
  add("client_encoding", "UTF8");
  if (user) add("user", user->c_str());
  if (password) add("password", password->c_str());
  add(nullptr, nullptr);
  return TConn(PQconnectdbParams(names.data(), values.data(), /*expand_dbname=*/1));
}

// Whether libpq reads the value of the first dbname as a whole connection string or URI, as
// it does for one holding "=" or starting with a URI's scheme; otherwise it is a name.
bool IsConnectionString(std::string_view value) {
  return value.find('=') != std::string_view::npos || value.starts_with("postgresql://") ||
         value.starts_with("postgres://");
}

// A connection string or URI (user:password@host) that gives a password.
bool HoldsPassword(const std::string& conninfo) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
  if (!options) {
    // libpq's message quotes the text, password and all.
    PQfreemem(error);
    throw EDatabaseError(
        "the connection string or URI cannot be read (its text is not shown: it may hold a "
        "password); check its quotes, brackets, percent signs and key names");
  }
  bool found = false;
  for (PQconninfoOption* option = options; option->keyword; ++option) {
    if (std::string_view(option->keyword) == "password" && option->val && *option->val) {
      found = true;
    }
  }
  PQconninfoFree(options);
  return found;
}

}  // namespace

TConnectionKeys PostgreSQLAliasKeys(const std::string& alias, const TProfile& profile) {
  const std::string section = "alias:" + alias;
  TConnectionKeys keys;
  // "password" is read only to be refused.
  for (const char* name :
       {"conninfo", "host", "port", "dbname", "user", "service", "password", "statement_timeout"}) {
    if (profile.HasKey(section, name)) {
      keys.emplace_back(name, profile.ReadString(section, name, ""));
    }
  }
  return keys;
}

std::unique_ptr<TDatabaseBackend> OpenPostgreSQL(const std::string& alias,
                                                 const TConnectionKeys& keys) {
  const std::string context = "Cannot connect to database '" + alias + "': ";
  bool first_dbname = true;  // only the first is read as a connection string
  for (const auto& [name, value] : keys) {
    const bool dbname = name == "conninfo" || name == "dbname";
    bool holds = name == "password";
    if (dbname && first_dbname && IsConnectionString(value)) {
      try {
        holds = HoldsPassword(value);
      } catch (const EDatabaseError& e) {
        throw EDatabaseError(context + "key \"" + name + "\": " + e.Message());
      }
    }
    if (dbname) first_dbname = false;
    if (holds) {
      throw EDatabaseError(context +
                           "the profile holds a password, which it must not; use PGPASSWORD, "
                           "the password file, or the login");
    }
  }
  std::string user, password;
  bool prompted = false;
  TConn conn;
  for (int attempt = 0;; ++attempt) {
    conn = Connect(keys, prompted ? &user : nullptr, prompted ? &password : nullptr);
    if (!conn) throw EDatabaseError(context + "out of memory");
    if (PQstatus(conn.get()) == CONNECTION_OK) break;
    if (!PQconnectionNeedsPassword(conn.get())) {
      WipeSecret(password);
      throw EDatabaseError(context + OneLine(PQerrorMessage(conn.get())));
    }
    if (!prompted) {
      const char* default_user = PQuser(conn.get());
      user = default_user ? default_user : "";
    }
    conn.reset();
    WipeSecret(password);
    if (attempt == kLoginAttempts || !PromptLogin(alias, user, password)) {
      WipeSecret(password);
      throw EDatabaseError(context + "the server asks for a password and none was given");
    }
    prompted = true;
  }
  WipeSecret(password);
  PQsetNoticeProcessor(conn.get(), IgnoreNotice, nullptr);

  // The session's formats are the ones the statements read; one snapshot for the whole run.
  TResult begin(PQexec(conn.get(),
                       "SET DateStyle = ISO; SET extra_float_digits = 3; "
                       "SET bytea_output = hex; SET lc_monetary = 'C'; "
                       "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"));
  if (PQresultStatus(begin.get()) != PGRES_COMMAND_OK) {
    throw EDatabaseError(context + OneLine(PQresultErrorMessage(begin.get())));
  }
  for (const auto& [name, value] : keys) {
    if (name != kStatementTimeout) continue;
    // A parameter, never pasted into the SQL: the server checks the value.
    const char* values[] = {value.c_str()};
    TResult set(PQexecParams(conn.get(), "SELECT set_config('statement_timeout', $1, false)", 1,
                             nullptr, values, nullptr, nullptr, 0));
    if (PQresultStatus(set.get()) != PGRES_TUPLES_OK) {
      const char* primary = PQresultErrorField(set.get(), PG_DIAG_MESSAGE_PRIMARY);
      throw EDatabaseError(context + "key \"statement_timeout\": " +
                           OneLine(primary ? primary : PQresultErrorMessage(set.get())));
    }
  }
  return std::make_unique<TPgDatabase>(conn.release());
}

namespace {

std::unique_ptr<TDatabaseBackend> Open(const TDatabaseTarget& target) {
  return OpenPostgreSQL(target.Alias, PostgreSQLAliasKeys(target.Alias, Settings().Profile()));
}

}  // namespace
}  // namespace varno

VARNO_DRIVER(postgresql) = {&varno::Open, nullptr};
