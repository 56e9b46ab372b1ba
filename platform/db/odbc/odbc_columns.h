// How the columns of a result are typed, asked for and read: the field type of each ODBC SQL
// type, and the C type and cell width its values come in.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <string>

#include "platform/db/field_value.h"

namespace varno::odbc {

// How a column's cells are asked for and become values.
enum class TReader : std::uint8_t { kText, kInteger, kFloat, kBit, kBinary };

struct TColumnPlan {
  TReader Reader = TReader::kText;
  SQLSMALLINT CType = SQL_C_WCHAR;
  SQLLEN Width = 0;  // bytes of a bound cell; 0: read with SQLGetData
};

// Character columns come as UTF-16 from the driver itself, whatever the locale, or as UTF-8
// where the connection proved that the driver's narrow text is the server's UTF-8
// (utf8_text); dates, times and the types not listed as the driver's text, which never fails
// to convert (MariaDB's zero dates, SQLite's free-form values).
TColumnInfo ColumnType(SQLSMALLINT type, SQLULEN size, bool utf8_text, TColumnPlan& plan);

// UTF-16 cells as UTF-8 text.
std::string CellText(const SQLWCHAR* units, SQLLEN bytes);
// A UTF-8 cell of length bytes (SQL_NO_TOTAL or more than room: cut to room, at a character)
// as text; an invalid sequence becomes U+FFFD.
void AssignUtf8Cell(const char* cell, SQLLEN length, SQLLEN room, std::string& out);

bool IsTimeType(TFieldType type);

}  // namespace varno::odbc
