// The local-tables driver: a directory whose CSV and dBASE files are queried as tables.
#pragma once

#include <memory>
#include <string>

#include "platform/db/database.h"

namespace varno {

// Loads every *.csv and *.dbf file directly in the directory into an in-memory SQLite
// database, one table per file, named after the file without its extension; statements then
// run in SQLite's dialect and cannot change the tables. Throws EDatabaseError naming the file
// and the line or record of a malformed file.
std::unique_ptr<TDatabaseBackend> OpenLocalDirectory(const std::string& directory);

// Local tables are loaded into this driver's table store.
inline constexpr char kTableStoreDriver[] = "sqlite";

}  // namespace varno
