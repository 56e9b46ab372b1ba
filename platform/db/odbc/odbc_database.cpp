// A run over ODBC is one transaction, which never makes a change last.
//
// Autocommit goes off once the connection is made, so the run's first statement starts a
// transaction that lasts the run and ends with a rollback when the connection closes, or as
// soon as a statement fails: nothing is ever committed. It reads at repeatable read where the
// driver offers it, else serializable, so every level sees one snapshot; and it is read-only
// by ODBC's access mode. The drivers of MariaDB, MySQL and PostgreSQL take that mode without
// passing it on, and their prepared statements ignore the query timeout: their sessions are
// set read-only and given a statement timeout instead, while still in autocommit, so that
// both hold for the transaction to come. SQLite's driver takes no read-only mode at all: the
// run connects to it again with its file as a read-only URI. A driver without transactions
// (SQL_TC_NONE) runs as it is. What would end or change the transaction, or reach past the
// database, is refused before it is sent (odbc_sql_check.cpp).
#include "platform/db/odbc/odbc_database.h"

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/error.h"
#include "platform/core/secret.h"
#include "platform/core/settings.h"
#include "platform/core/text.h"
#include "platform/db/driver.h"
#include "platform/db/login_loop.h"
#include "platform/db/odbc/odbc_columns.h"
#include "platform/db/odbc/odbc_handle.h"
#include "platform/db/odbc/odbc_input_files.h"
#include "platform/db/odbc/odbc_sql_check.h"
#include "platform/db/odbc/odbc_statement.h"

namespace varno {
namespace {

using odbc::CellText;
using odbc::Chars;
using odbc::Check;
using odbc::Diagnose;
using odbc::NewOdbcStatement;
using odbc::Ok;
using odbc::TConnection;
using odbc::TDiagnostics;
using odbc::THandle;

class TOdbcDatabase : public TDatabaseBackend {
 public:
  TOdbcDatabase(std::shared_ptr<TConnection> connection, odbc::TSqlDialect dialect,
                std::vector<std::string> warnings)
      : FConnection(std::move(connection)), FDialect(dialect), FWarnings(std::move(warnings)) {}

  std::vector<std::string> ConnectionWarnings() const override { return FWarnings; }

  std::unique_ptr<TStatementBackend> Prepare(const TSqlText& sql) override {
    auto marker = [](std::size_t) { return std::string("?"); };
    std::string text = sql.Join(marker);
    if (auto refusal = odbc::RefuseStatement(text, FDialect)) {
      std::size_t line = 0, column = 0;
      sql.PlaceAt(marker, refusal->Offset, line, column);
      throw ESqlError(refusal->Message, line, column);
    }
    return NewOdbcStatement(FConnection, text, sql.ParamNames.size());
  }

  std::vector<std::string> TableNames() override {
    THandle stmt(SQL_HANDLE_STMT, FConnection->Dbc->Get());
    // The current catalog's: without one, some drivers list every catalog's tables.
    SQLCHAR catalog[256] = {};
    SQLINTEGER catalog_length = 0;
    if (!Ok(SQLGetConnectAttr(FConnection->Dbc->Get(), SQL_ATTR_CURRENT_CATALOG, catalog,
                              sizeof catalog, &catalog_length)) ||
        catalog_length <= 0 || catalog_length >= static_cast<SQLINTEGER>(sizeof catalog)) {
      catalog_length = 0;
    }
    std::string types = "TABLE,VIEW";
    Check(SQLTables(stmt.Get(), catalog_length ? catalog : nullptr,
                    static_cast<SQLSMALLINT>(catalog_length), nullptr, 0, nullptr, 0, Chars(types),
                    SQL_NTS),
          SQL_HANDLE_STMT, stmt.Get());
    std::vector<std::string> names;
    SQLWCHAR name[512];
    SQLLEN length = 0;
    Check(SQLBindCol(stmt.Get(), 3, SQL_C_WCHAR, name, sizeof name, &length), SQL_HANDLE_STMT,
          stmt.Get());
    for (;;) {
      SQLRETURN rc = SQLFetch(stmt.Get());
      if (rc == SQL_NO_DATA) break;
      Check(rc, SQL_HANDLE_STMT, stmt.Get());
      if (length >= 0) {
        names.push_back(CellText(name, std::min<SQLLEN>(length, sizeof name - sizeof(SQLWCHAR))));
      }
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
  }

  // MySQL and MariaDB quote with a backquote unless in ANSI_QUOTES mode; the driver knows.
  std::string QuoteName(std::string_view name) override {
    SQLCHAR quote[8] = {};
    SQLSMALLINT length = 0;
    if (!Ok(SQLGetInfo(FConnection->Dbc->Get(), SQL_IDENTIFIER_QUOTE_CHAR, quote, sizeof quote,
                       &length)) ||
        length != 1) {
      return QuoteIdentifier(name);
    }
    // A blank: the database has no quoted identifiers.
    if (quote[0] == ' ') return std::string(name);
    return QuoteIdentifier(name, static_cast<char>(quote[0]));
  }

 private:
  std::shared_ptr<TConnection> FConnection;
  odbc::TSqlDialect FDialect;
  std::vector<std::string> FWarnings;
};

// Appends "NAME=value;", the value in braces when it holds what would end it. Appends in
// place, so that a password leaves no copy behind.
void AppendAttribute(std::string& out, const char* name, const std::string& value) {
  bool plain = value.find_first_of(";{}") == std::string::npos &&
               (value.empty() || (value.front() != ' ' && value.back() != ' '));
  out += name;
  out += plain ? "=" : "={";
  for (char c : value) {
    out += c;
    if (c == '}') out += '}';
  }
  out += plain ? ";" : "};";
}

// The attribute names of a connection string, in upper case; braced values are skipped whole.
std::vector<std::string> AttributeNames(std::string_view text) {
  std::vector<std::string> names;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t equals = text.find('=', i);
    std::size_t semicolon = text.find(';', i);
    if (equals == std::string_view::npos || semicolon < equals) {
      if (semicolon == std::string_view::npos) break;
      i = semicolon + 1;
      continue;
    }
    names.push_back(UpperStr(TrimBlanks(text.substr(i, equals - i))));
    i = equals + 1;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && text[i] == '{') {
      for (++i; i < text.size(); ++i) {
        if (text[i] == '}') {
          if (i + 1 < text.size() && text[i + 1] == '}') {
            ++i;
          } else {
            break;
          }
        }
      }
    }
    std::size_t end = text.find(';', i);
    i = end == std::string_view::npos ? text.size() : end + 1;
  }
  return names;
}

void SetTimeout(SQLHDBC dbc, SQLINTEGER attribute, int seconds) {
  // A driver that has no such timeout refuses it; the connection works all the same.
  SQLSetConnectAttr(dbc, attribute, reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)), 0);
}

// Database systems whose drivers take the read-only access mode without passing it on, or
// whose prepared statements ignore the query timeout: the session's settings instead.
struct TSessionSettings {
  std::string_view Dbms;
  const char* ReadOnly;
  const char* Timeout;  // followed by the timeout in TimeoutUnits a second
  int TimeoutUnits;
};
constexpr TSessionSettings kSessionSettings[] = {
    {"MariaDB", "SET SESSION TRANSACTION READ ONLY", "SET SESSION max_statement_time = ", 1},
    {"MySQL", "SET SESSION TRANSACTION READ ONLY", "SET SESSION max_execution_time = ", 1000},
    {"PostgreSQL", "SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY",
     "SET statement_timeout = ", 1000},
};

// Whether a PostgreSQL session's role is a superuser, asked before the run's transaction.
bool IsPostgreSqlSuperuser(SQLHDBC dbc) {
  THandle stmt(SQL_HANDLE_STMT, dbc);
  std::string sql = "SELECT current_setting('is_superuser')";
  SQLCHAR value[8] = {};
  SQLLEN length = 0;
  return Ok(SQLExecDirect(stmt.Get(), Chars(sql), SQL_NTS)) && Ok(SQLFetch(stmt.Get())) &&
         Ok(SQLGetData(stmt.Get(), 1, SQL_C_CHAR, value, sizeof value, &length)) &&
         std::string_view(reinterpret_cast<char*>(value)) == "on";
}

// Whether the driver's narrow text (SQL_C_CHAR) is the server's UTF-8, unconverted, for every
// column: MariaDB and MySQL send each column in the session's result character set, and
// reading it as it comes spares the driver a conversion of each cell to UTF-16 (MariaDB's
// Connector/ODBC 3.1 sets up iconv for every cell, a tenth of a report's time on loopback).
// A literal outside Latin-1 and the basic plane proves the driver passes the bytes through.
bool TextComesAsUtf8(SQLHDBC dbc) {
  THandle stmt(SQL_HANDLE_STMT, dbc);
  std::string sql = "SELECT @@character_set_results, CONVERT(X'C3A9E282ACF09F9880' USING utf8mb4)";
  char set[32] = {}, probe[32] = {};
  SQLLEN set_length = 0, probe_length = 0;
  if (!Ok(SQLExecDirect(stmt.Get(), Chars(sql), SQL_NTS)) || !Ok(SQLFetch(stmt.Get())) ||
      !Ok(SQLGetData(stmt.Get(), 1, SQL_C_CHAR, set, sizeof set, &set_length)) ||
      !Ok(SQLGetData(stmt.Get(), 2, SQL_C_CHAR, probe, sizeof probe, &probe_length))) {
    return false;
  }
  return set_length > 0 && std::string_view(set).starts_with("utf8") &&
         std::string_view(probe, std::max<SQLLEN>(probe_length, 0)) ==
             "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
}

// One read-only transaction for the run, at the strictest isolation short of locking reads
// that the driver offers: repeatable read where there is one, serializable otherwise.
void StartRun(SQLHDBC dbc, const std::string& dbms, int query_timeout, const std::string& context) {
  SQLUINTEGER levels = 0;
  SQLUSMALLINT capable = SQL_TC_NONE;
  SQLGetInfo(dbc, SQL_TXN_ISOLATION_OPTION, &levels, sizeof levels, nullptr);
  SQLGetInfo(dbc, SQL_TXN_CAPABLE, &capable, sizeof capable, nullptr);
  SQLSetConnectAttr(dbc, SQL_ATTR_ACCESS_MODE, reinterpret_cast<SQLPOINTER>(SQL_MODE_READ_ONLY), 0);
  // Still in autocommit mode: the settings hold for the run's transaction, which starts later.
  for (const TSessionSettings& settings : kSessionSettings) {
    if (settings.Dbms != dbms) continue;
    std::vector<std::string> statements = {settings.ReadOnly};
    if (query_timeout > 0) {
      statements.push_back(settings.Timeout + std::to_string(static_cast<long>(query_timeout) *
                                                             settings.TimeoutUnits));
    }
    for (std::string& sql : statements) {
      THandle stmt(SQL_HANDLE_STMT, dbc);
      Check(SQLExecDirect(stmt.Get(), Chars(sql), SQL_NTS), SQL_HANDLE_STMT, stmt.Get(), context);
    }
  }
  if (capable == SQL_TC_NONE) return;
  SQLULEN level = (levels & SQL_TXN_REPEATABLE_READ) ? SQL_TXN_REPEATABLE_READ
                  : (levels & SQL_TXN_SERIALIZABLE)  ? SQL_TXN_SERIALIZABLE
                                                     : 0;
  if (level) {
    SQLSetConnectAttr(dbc, SQL_ATTR_TXN_ISOLATION, reinterpret_cast<SQLPOINTER>(level), 0);
  }
  Check(SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT,
                          reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0),
        SQL_HANDLE_DBC, dbc, context);
}

std::string InfoText(SQLHDBC dbc, SQLUSMALLINT info) {
  SQLCHAR text[1024] = {};
  SQLSMALLINT length = 0;
  if (!Ok(SQLGetInfo(dbc, info, text, sizeof text, &length))) return "";
  return std::string(reinterpret_cast<char*>(text),
                     std::min<std::size_t>(std::max<SQLSMALLINT>(length, 0), sizeof text - 1));
}

// SQLite's file as a URI that SQLite opens read-only, or "" for a database of no file. Every
// byte that could end the value or the path is escaped: the driver knows no braces.
std::string ReadOnlySqliteUri(const std::string& database) {
  if (database.empty() || database == ":memory:") return "";
  if (database.starts_with("file:")) {
    // Of the URI's modes, the last counts.
    const std::size_t fragment = std::min(database.find('#'), database.size());
    const std::string query = database.find('?') < fragment ? "&mode=ro" : "?mode=ro";
    return database.substr(0, fragment) + query + database.substr(fragment);
  }
  std::string uri = database.starts_with('/') ? "file://" : "file:";
  for (unsigned char c : database) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '.' || c == '_' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      uri += escaped;
    }
  }
  return uri + "?mode=ro";
}

int ReadSeconds(const TProfile& profile, const std::string& section, const char* key,
                int default_seconds) {
  return static_cast<int>(profile.ReadNumber(
      section, key, default_seconds, 0, std::numeric_limits<int>::max(), "a number of seconds"));
}

}  // namespace

TOdbcAlias OdbcAliasKeys(const std::string& alias, const TProfile& profile) {
  const std::string section = "alias:" + alias;
  TOdbcAlias keys;
  keys.Dsn = profile.ReadString(section, "dsn", "");
  keys.Connect = profile.ReadString(section, "connect", "");
  keys.User = profile.ReadString(section, "user", "");
  keys.GivesPassword = profile.HasKey(section, "password");
  for (const std::string& name : AttributeNames(keys.Connect)) {
    if (name == "PWD" || name == "PASSWORD") keys.GivesPassword = true;
  }
  RetypeErrors<EDatabaseError>([&] {
    keys.LoginTimeout = ReadSeconds(profile, section, "login_timeout", keys.LoginTimeout);
    keys.QueryTimeout = ReadSeconds(profile, section, "query_timeout", keys.QueryTimeout);
    keys.PrefetchRecords = static_cast<std::size_t>(profile.ReadNumber(
        section, "prefetch_records", static_cast<std::int64_t>(keys.PrefetchRecords), 0,
        std::numeric_limits<std::int32_t>::max(), "a number of records"));
    keys.PrefetchBytes = static_cast<std::size_t>(
        profile.ReadNumber(section, "prefetch_bytes", static_cast<std::int64_t>(keys.PrefetchBytes),
                           0, std::numeric_limits<std::int64_t>::max(), "a number of bytes"));
  });
  return keys;
}

std::unique_ptr<TDatabaseBackend> OpenOdbc(const std::string& alias, const TOdbcAlias& keys) {
  const std::string context = "Cannot connect to database '" + alias + "': ";
  // SQLite's driver loads libodbcinst, whose cache of the ini files is lost, not freed, each
  // time the driver manager unloads the driver; kept loaded, the cache stays one and reachable.
  static void* const odbcinst = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
  (void)odbcinst;
  if (keys.GivesPassword) {
    throw EDatabaseError(context +
                         "the profile holds a password, which it must not; keep it in the data "
                         "source's entry of odbc.ini, or use the login");
  }
  if (keys.Dsn.empty() && keys.Connect.empty()) {
    throw EDatabaseError(context +
                         "the alias names no data source (\"dsn\") and gives no "
                         "connection string (\"connect\")");
  }
  std::string base;
  if (!keys.Dsn.empty()) AppendAttribute(base, "DSN", keys.Dsn);
  base += keys.Connect;
  if (!base.empty() && base.back() != ';') base += ';';

  std::unique_ptr<TDatabaseBackend> database;
  // The way without a person: where ODBC tools keep a password.
  const std::string kept =
      keys.Dsn.empty() ? "a data source of odbc.ini (dsn) whose entry holds Password="
                       : "Password= in the entry of data source '" + keys.Dsn + "' in odbc.ini";
  LoginLoop(alias, keys.User, context, kept, [&](std::string& user, const std::string* password) {
    auto connection = std::make_shared<TConnection>();
    SQLHDBC dbc = connection->Dbc->Get();
    SetTimeout(dbc, SQL_ATTR_LOGIN_TIMEOUT, keys.LoginTimeout);
    SetTimeout(dbc, SQL_ATTR_CONNECTION_TIMEOUT, keys.QueryTimeout);
    std::string text;
    // Room enough that the text never moves, leaving a copy of the password where it was.
    text.reserve(base.size() + 2 * (user.size() + (password ? password->size() : 0)) + 16);
    text = base;
    if (!user.empty()) AppendAttribute(text, "UID", user);
    if (password) AppendAttribute(text, "PWD", *password);
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, Chars(text), SQL_NTS, nullptr, 0, nullptr,
                                    SQL_DRIVER_NOPROMPT);
    std::string dbms = Ok(rc) ? InfoText(dbc, SQL_DBMS_NAME) : "";
    std::string read_only;  // the connection string again, SQLite's file read-only
    if (dbms == "SQLite" && InfoText(dbc, SQL_DBMS_VER).starts_with("3.")) {
      if (std::string uri = ReadOnlySqliteUri(InfoText(dbc, SQL_DATABASE_NAME)); !uri.empty()) {
        // The driver takes the first Database attribute it finds.
        read_only.reserve(text.size() + uri.size() + 16);
        read_only = "Database=" + uri + ";";
        read_only += text;
        SQLDisconnect(dbc);
        rc = SQLDriverConnect(dbc, nullptr, Chars(read_only), SQL_NTS, nullptr, 0, nullptr,
                              SQL_DRIVER_NOPROMPT);
        WipeSecret(read_only);
        if (!Ok(rc)) {
          WipeSecret(text);
          return TLoginReply{TLoginState::kRefused,
                             "the database file cannot be opened read-only: " +
                                 Diagnose(SQL_HANDLE_DBC, dbc).Message};
        }
      }
    }
    WipeSecret(text);
    if (!Ok(rc)) {
      TDiagnostics diagnostics = Diagnose(SQL_HANDLE_DBC, dbc);
      return TLoginReply{
          diagnostics.NeedsLogin ? TLoginState::kNeedsPassword : TLoginState::kRefused,
          std::move(diagnostics.Message)};
    }
    connection->Connected = true;
    connection->QueryTimeout = keys.QueryTimeout;
    connection->PrefetchRecords = keys.PrefetchRecords;
    connection->PrefetchBytes = keys.PrefetchBytes;
    std::vector<std::string> warnings;
    if (dbms == "PostgreSQL" && IsPostgreSqlSuperuser(dbc)) {
      warnings.push_back(
          "the run's role is a superuser, whom a read-only transaction does not stop from "
          "calling server functions with side effects (lo_export() writes a file on the server, "
          "pg_terminate_backend() ends other sessions); give reports a role of their own, "
          "without superuser, that may only read");
    }
    connection->Utf8Text = (dbms == "MariaDB" || dbms == "MySQL") && TextComesAsUtf8(dbc);
    StartRun(dbc, dbms, keys.QueryTimeout, context);
    database = std::make_unique<TOdbcDatabase>(std::move(connection), odbc::DialectOf(dbms),
                                               std::move(warnings));
    return TLoginReply{TLoginState::kConnected, ""};
  });
  return database;
}

namespace {

std::unique_ptr<TDatabaseBackend> Open(const TDatabaseTarget& target) {
  return OpenOdbc(target.Alias, OdbcAliasKeys(target.Alias, Settings().Profile()));
}

}  // namespace
}  // namespace varno

VARNO_DRIVER(odbc) = {
    .Open = &varno::Open, .NewTableStore = nullptr, .InputFiles = &varno::OdbcInputFiles};
