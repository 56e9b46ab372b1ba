// ODBC handles, freed with their owners, and the driver's diagnostics as our errors.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <string>

namespace varno::odbc {

static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "unixODBC's SQLWCHAR is UTF-16");

inline bool Ok(SQLRETURN rc) {
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO;
}

inline SQLCHAR* Chars(const std::string& text) {
  return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

struct TDiagnostics {
  std::string Message;  // "message (SQLSTATE xxxxx)", records joined with "; "
  bool NeedsLogin = false;
};

TDiagnostics Diagnose(SQLSMALLINT type, SQLHANDLE handle);

// A statement's own failure is an ESqlError (ODBC gives no position in its text), any other
// an EDatabaseError; context goes in front of the diagnostics.
[[noreturn]] void Fail(SQLSMALLINT type, SQLHANDLE handle, const std::string& context = "");

inline void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle,
                  const std::string& context = "") {
  if (!Ok(rc)) Fail(type, handle, context);
}

// One ODBC handle, freed with it.
class THandle {
 public:
  THandle(SQLSMALLINT type, SQLHANDLE parent);
  ~THandle() { SQLFreeHandle(FType, FHandle); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  SQLHANDLE Get() const { return FHandle; }

 private:
  SQLSMALLINT FType;
  SQLHANDLE FHandle = SQL_NULL_HANDLE;
};

// The environment and the connection, which every statement keeps alive until it is freed.
struct TConnection {
  TConnection();
  // Nothing was written: rolling back ends the transaction without a word to a lost server.
  ~TConnection();
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  THandle Env;
  std::unique_ptr<THandle> Dbc;
  bool Connected = false;
  int QueryTimeout = 0;
  // How far details run ahead (odbc_prefetch.h): records and bytes; 0 records runs none.
  std::size_t PrefetchRecords = 0;
  std::size_t PrefetchBytes = 0;
  int ArraySelects = -1;  // the driver gives a result per parameter set: -1 not yet asked
  // Bounded text columns are read as SQL_C_CHAR, the server's UTF-8 (TextComesAsUtf8).
  bool Utf8Text = false;
};

}  // namespace varno::odbc
