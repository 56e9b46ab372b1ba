// Makes an SQLite database file from SQL text, for tests and the example.
#pragma once

#include <string>

namespace varno::testing {

// Creates (or replaces) the file and runs the script in it; throws std::runtime_error.
void CreateSqliteDatabase(const std::string& path, const std::string& sql_script);

}  // namespace varno::testing
