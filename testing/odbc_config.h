// A private ODBC configuration for the test process: the drivers of odbcinst.ini and the data
// sources of odbc.ini in a folder of its own, named by ODBCSYSINI and ODBCINI.
#pragma once

#include <string>

namespace varno::testing {

// The driver names odbcinst.ini gives: the SQLite, MariaDB and PostgreSQL (Unicode) drivers.
inline constexpr char kSqliteOdbcDriver[] = "SQLite3";
inline constexpr char kMariaDbOdbcDriver[] = "MariaDB";
inline constexpr char kPostgresOdbcDriver[] = "PostgreSQL";

// Adds (or replaces) section [name] of the process's odbc.ini, with the driver's name and the
// given "Key=Value" lines; the first call makes the folder and points the environment at it.
void AddOdbcDataSource(const std::string& name, const std::string& driver,
                       const std::string& lines);

}  // namespace varno::testing
