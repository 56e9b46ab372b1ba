// The SQLite driver: an SQLite file, or a connection made elsewhere (local tables).
#pragma once

#include <memory>
#include <string>

#include "platform/database.h"

struct sqlite3;

namespace varno {

// Opens the file read-only; the run reads one snapshot of it. Throws EDatabaseError.
std::unique_ptr<TDatabaseBackend> OpenSqliteFile(const std::string& path);
// Takes ownership of an open connection.
std::unique_ptr<TDatabaseBackend> AdoptSqliteConnection(sqlite3* db, const std::string& name);

// The type and size that a declared column type gives.
TColumnInfo SqliteColumnType(const std::string& declared_type);

}  // namespace varno
