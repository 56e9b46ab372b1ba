// The SQLite driver: an SQLite file, or a connection made elsewhere (local tables).
#pragma once

#include <memory>
#include <string>

#include "platform/database.h"

struct sqlite3;
struct sqlite3_stmt;

namespace varno {

// Opens the file read-only; the run reads one snapshot of it. Throws EDatabaseError.
std::unique_ptr<TDatabaseBackend> OpenSqliteFile(const std::string& path);
// Takes ownership of an open connection.
std::unique_ptr<TDatabaseBackend> AdoptSqliteConnection(sqlite3* db, const std::string& name);

// Binds a value to parameter index (from 1) without copying it: the value must stay as it is
// until the statement has stepped. Returns SQLite's result code.
int BindSqliteValue(sqlite3_stmt* stmt, int index, const TFieldValue& value);

// The type and size that a declared column type gives.
TColumnInfo SqliteColumnType(const std::string& declared_type);

}  // namespace varno
