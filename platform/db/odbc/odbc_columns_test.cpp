#include "platform/db/odbc/odbc_columns.h"

#include <gtest/gtest.h>

#include <string>

namespace varno::odbc {
namespace {

// A UTF-8 cell as the driver fills it: whole, or cut where the buffer ends (with its NUL).
TEST(OdbcColumnsTest, AUtf8CellIsReadWholeOrCutAtACharacter) {
  const struct {
    std::string cell;  // the buffer's bytes
    SQLLEN length;     // what the driver says the value has
    SQLLEN room;
    std::string text;
  } cases[] = {
      {"Noël", 5, 8, "Noël"},
      {"", 0, 8, ""},
      {std::string("ab\xE2\x82", 4) + '\0', 5, 4, "ab"},  // the euro sign cut through
      {std::string("ab\xE2\x82\xAC") + '\0', 5, 5, "ab\xE2\x82\xAC"},
      {std::string("a\xF0\x9F\x98") + '\0', SQL_NO_TOTAL, 4, "a"},
      {std::string("ab\xC3") + '\0', 9, 3, "ab"},
      {"abc", 9, 3, "abc"},
      {"a\xFF"
       "b",
       3, 8,
       "a\xEF\xBF\xBD"
       "b"},  // an invalid byte
  };
  for (const auto& c : cases) {
    std::string out = "old";
    AssignUtf8Cell(c.cell.data(), c.length, c.room, out);
    EXPECT_EQ(out, c.text) << c.cell;
  }
}

}  // namespace
}  // namespace varno::odbc
