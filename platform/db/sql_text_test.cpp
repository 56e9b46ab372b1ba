#include "platform/db/sql_text.h"

#include <gtest/gtest.h>

namespace varno {
namespace {

struct Case {
  std::vector<const char*> lines;
  std::string joined;  // with each parameter written as ?NAME
};

TEST(SqlTextTest, FindsParametersOutsideQuotes) {
  const Case cases[] = {
      {{"SELECT * FROM t WHERE a = :a"}, "SELECT * FROM t WHERE a = ?a"},
      {{"WHERE a=:a AND", "b IN (:b,:c);"}, "WHERE a=?a AND\nb IN (?b,?c);"},
      {{"WHERE a = :a+1"}, "WHERE a = ?a+1"},
      {{"WHERE a = ':a' OR b = \":b\" OR c = 'it''s :c'"},
       "WHERE a = ':a' OR b = \":b\" OR c = 'it''s :c'"},
      {{"SELECT x::int, y ::: z"}, "SELECT x::int, y ::: z"},
      {{"SELECT : , :)"}, "SELECT : , :)"},
      {{"WHERE a = :Größe\tAND b = :a"}, "WHERE a = ?Größe\tAND b = ?a"},
      {{"WHERE a = :x", ""}, "WHERE a = ?x\n"},
  };
  for (const Case& c : cases) {
    TStringList lines;
    for (const char* line : c.lines) lines.Add(FromUtf8(line));
    TSqlText sql = ParseSql(lines);
    EXPECT_EQ(sql.Join([&](std::size_t i) { return "?" + ToUtf8(sql.ParamNames[i]); }), c.joined);
  }
}

TEST(SqlTextTest, QuotedNamesStayOneIdentifier) {
  EXPECT_EQ(QuoteIdentifier("order lines"), "\"order lines\"");
  EXPECT_EQ(QuoteIdentifier("a\"; DROP TABLE t; --"), "\"a\"\"; DROP TABLE t; --\"");
}

}  // namespace
}  // namespace varno
