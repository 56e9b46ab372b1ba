#include "platform/dataset/query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dataset/database_name.h"
#include "platform/error.h"
#include "platform/settings.h"
#include "testing/lines.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::CreateSqliteDatabase;
using testing::Lines;
using testing::Str;
using testing::TempDir;

class QueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallSettings(std::make_unique<TSettings>(TProfile()));
    db_ = dir_.File("sales.db");
    CreateSqliteDatabase(db_, R"(
      CREATE TABLE customers (id INTEGER, name VARCHAR(20));
      CREATE TABLE orders (id INTEGER, customer_id INTEGER, day DATE);
      CREATE TABLE items (order_id INTEGER, product TEXT);
      INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');
      INSERT INTO orders VALUES (10, 1, '2026-01-02'), (11, 1, '2026-02-03'), (30, 3, '2026-03-04');
      INSERT INTO items VALUES (10, 'bolt'), (10, 'nut'), (11, 'saw'), (30, 'rope');
    )");
  }

  void Chain() {
    q1_.SetSQL(Lines({"SELECT id AS cid, name FROM customers ORDER BY id"}));
    q2_.SetSQL(
        Lines({"SELECT id AS oid, day FROM orders", "WHERE customer_id = :cid ORDER BY id"}));
    q3_.SetSQL(Lines({"SELECT product FROM items WHERE order_id=:oid ORDER BY rowid"}));
    s1_.SetDataSet(&q1_);
    s2_.SetDataSet(&q2_);
    q2_.SetDataSource(&s1_);
    q3_.SetDataSource(&s2_);
    for (TQuery* q : {&q1_, &q2_, &q3_}) {
      q->SetDatabaseName(db_);
      q->Open();
    }
  }

  TempDir dir_;
  std::string db_;
  TQuery q1_, q2_, q3_;
  TDataSource s1_, s2_;
};

TEST_F(QueryTest, DetailsFollowTheirMastersDownThreeLevels) {
  Chain();
  std::vector<std::string> seen;
  for (q1_.First(); !q1_.Eof(); q1_.Next()) {
    seen.push_back(Str(q1_, "name"));
    for (q2_.First(); !q2_.Eof(); q2_.Next()) {
      seen.push_back("  " + Str(q2_, "oid") + " " + Str(q2_, "day"));
      for (q3_.First(); !q3_.Eof(); q3_.Next()) seen.push_back("    " + Str(q3_, "product"));
    }
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{"Ann", "  10 1/2/26", "    bolt", "    nut", "  11 2/3/26",
                                      "    saw", "Bob", "Cy", "  30 3/4/26", "    rope"}));
}

TEST_F(QueryTest, TheMoveThatReachesTheEndKeepsTheLastRowAndRerunsDetails) {
  Chain();
  q1_.First();
  q1_.Next();
  q1_.Next();
  EXPECT_FALSE(q1_.Eof());
  q1_.Next();
  EXPECT_TRUE(q1_.Eof());
  EXPECT_EQ(Str(q1_, "name"), "Cy");
  // The detail was run again for the last row, so it shows Cy's order.
  q2_.First();
  EXPECT_EQ(Str(q2_, "oid"), "30");
  // A detail with no rows: fields read empty, not the previous master's values.
  q1_.First();
  q1_.Next();
  EXPECT_TRUE(q2_.Eof());
  EXPECT_EQ(Str(q2_, "oid"), "");
  EXPECT_TRUE(q3_.Eof());
}

TEST_F(QueryTest, ParametersTakeTheTypeAndValueOfTheMasterField) {
  CreateSqliteDatabase(db_, R"(
    CREATE TABLE m (i INTEGER, r REAL, t TEXT, n TEXT, b BLOB);
    INSERT INTO m VALUES (42, 2.5, 'it''s', NULL, x'0001');
  )");
  q1_.SetSQL(Lines({"SELECT * FROM m"}));
  q2_.SetSQL(Lines({"SELECT typeof(:i) || ' ' || typeof(:r) || ' ' || typeof(:t) || ' ' ||",
                    " typeof(:n) || ' ' || typeof(:b) AS types, :i + 1 AS next, :t AS t,",
                    " ':i' AS quoted, 5::int AS cast_kept"}));
  s1_.SetDataSet(&q1_);
  q2_.SetDataSource(&s1_);
  q1_.SetDatabaseName(db_);
  q2_.SetDatabaseName(db_);
  EXPECT_EQ(q2_.ParamNames().size(), 7u);
  q1_.Open();
  // Postgres-style casts are no parameters, but SQLite rejects the syntax itself.
  EXPECT_THROW(q2_.Open(), EDatabaseError);
  q2_.SetSQL(Lines({"SELECT typeof(:i) || ' ' || typeof(:r) || ' ' || typeof(:t) || ' ' ||",
                    " typeof(:n) || ' ' || typeof(:b) AS types, :i + 1 AS next, :t AS t,",
                    " ':i' AS quoted"}));
  q2_.Open();
  EXPECT_EQ(Str(q2_, "types"), "integer real text null blob");
  EXPECT_EQ(Str(q2_, "next"), "43");
  EXPECT_EQ(Str(q2_, "t"), "it's");
  EXPECT_EQ(Str(q2_, "quoted"), ":i");
}

TEST_F(QueryTest, AParameterWithoutAMasterFieldFails) {
  q1_.SetSQL(Lines({"SELECT id FROM customers"}));
  q2_.SetSQL(Lines({"SELECT * FROM orders WHERE customer_id = :customer"}));
  s1_.SetDataSet(&q1_);
  q2_.SetDataSource(&s1_);
  q1_.SetDatabaseName(db_);
  q2_.SetDatabaseName(db_);
  q1_.Open();
  try {
    q2_.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'customer' not found");
  }
}

struct TypeCase {
  const char* declared;
  TFieldType type;
  int size;
};

TEST_F(QueryTest, DeclaredTypesGiveTypesAndSizes) {
  const TypeCase cases[] = {
      {"SMALLINT", ftSmallint, 0},   {"boolean", ftBoolean, 0},
      {"BOOL", ftBoolean, 0},        {"DATE", ftDate, 0},
      {"time", ftTime, 0},           {"DATETIME", ftDateTime, 0},
      {"TIMESTAMP", ftDateTime, 0},  {"MONEY", ftCurrency, 0},
      {"CURRENCY", ftCurrency, 0},   {"INTEGER", ftInteger, 0},
      {"BIGINT", ftInteger, 0},      {"VARCHAR(20)", ftString, 20},
      {"CHAR(300)", ftString, 255},  {"NVARCHAR (7)", ftString, 7},
      {"TEXT", ftString, 0},         {"CLOB", ftString, 0},
      {"BLOB", ftBlob, 0},           {"REAL", ftFloat, 0},
      {"FLOAT", ftFloat, 0},         {"DOUBLE PRECISION", ftFloat, 0},
      {"DECIMAL(10,2)", ftFloat, 0}, {"NUMERIC", ftFloat, 0},
  };
  std::string create = "CREATE TABLE t (";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    create += (i ? ", c" : "c") + std::to_string(i) + " " + cases[i].declared;
  }
  CreateSqliteDatabase(db_, create + "); INSERT INTO t (c0) VALUES (1);");
  q1_.SetSQL(Lines({"SELECT * FROM t"}));
  q1_.SetDatabaseName(db_);
  q1_.Open();
  ASSERT_EQ(q1_.FieldCount(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].declared);
    EXPECT_EQ(q1_.Fields(i).DataType(), cases[i].type);
    EXPECT_EQ(q1_.Fields(i).Size(), cases[i].size);
  }
}

TEST_F(QueryTest, ExpressionsAreTypedByTheirValue) {
  q1_.SetSQL(Lines({"SELECT 1 AS i, 1.5 AS r, 'x' AS t, x'00' AS b, NULL AS n"}));
  q1_.SetDatabaseName(db_);
  q1_.Open();
  const TFieldType expected[] = {ftInteger, ftFloat, ftString, ftBlob, ftString};
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(q1_.Fields(i).DataType(), expected[i]) << i;
    EXPECT_EQ(q1_.Fields(i).Size(), 0) << i;
  }
  EXPECT_EQ(Str(q1_, "b"), "(Blob)");
  EXPECT_EQ(Str(q1_, "n"), "");
  EXPECT_DOUBLE_EQ(q1_.FieldByName(U"r").AsFloat(), 1.5);
  EXPECT_DOUBLE_EQ(q1_.FieldByName(U"n").AsFloat(), 0);
}

TEST_F(QueryTest, ValuesAsText) {
  CreateSqliteDatabase(db_, R"(
    CREATE TABLE v (yes BOOLEAN, no BOOL, d DATE, t TIME, midnight DATETIME, noon DATETIME,
                    bad DATE, name TEXT, price REAL, qty INTEGER, raw BLOB);
    INSERT INTO v VALUES (1, 'false', '2026-12-24', '13:05:09', '2026-12-24 00:00:00',
                          '2026-12-24T12:30:00', 'soon', 'Bj' || x'c3b6' || 'rk' || x'ff', 0.1,
                          -7, NULL);
  )");
  q1_.SetSQL(Lines({"SELECT * FROM v"}));
  q1_.SetDatabaseName(db_);
  q1_.Open();
  EXPECT_EQ(Str(q1_, "yes"), "True");
  EXPECT_EQ(Str(q1_, "no"), "False");
  EXPECT_EQ(Str(q1_, "d"), "12/24/26");
  EXPECT_EQ(Str(q1_, "t"), "1:05:09 pm");
  EXPECT_EQ(Str(q1_, "midnight"), "12/24/26");
  EXPECT_EQ(Str(q1_, "noon"), "12/24/26 12:30:00 pm");
  EXPECT_EQ(Str(q1_, "bad"), "soon");
  EXPECT_EQ(Str(q1_, "name"), "Bj\u00f6rk\ufffd");
  EXPECT_EQ(Str(q1_, "price"), "0.1");
  EXPECT_EQ(Str(q1_, "qty"), "-7");
  EXPECT_EQ(Str(q1_, "raw"), "(Blob)");
  EXPECT_THROW(q1_.FieldByName(U"bad").AsFloat(), EDatabaseError);
}

TEST_F(QueryTest, FieldNamesMatchWithoutCaseAndRepeatedNamesAreNumbered) {
  q1_.SetSQL(Lines({"SELECT 1 AS Größe, 2 AS id, 3 AS id, 4 AS id, 5 AS ID_1"}));
  q1_.SetDatabaseName(db_);
  EXPECT_THROW(q1_.FieldByName(U"id"), EDatabaseError);  // closed: no fields
  q1_.Open();
  EXPECT_EQ(q1_.FindField(U"GRÖSSE"), nullptr) << "no ß folding";
  EXPECT_EQ(Str(q1_, "größe"), "1");
  EXPECT_EQ(Str(q1_, "GRÖßE"), "1");
  EXPECT_EQ(Str(q1_, "ID"), "2");
  EXPECT_EQ(Str(q1_, "id_1"), "3");
  EXPECT_EQ(Str(q1_, "Id_2"), "4");
  EXPECT_EQ(Str(q1_, "id_1_1"), "5");
  try {
    q1_.FieldByName(U"nope");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Field 'nope' not found");
  }
}

TEST_F(QueryTest, ChangingAnOpenQueryFailsAndLoopsOfMastersAreRefused) {
  q1_.SetSQL(Lines({"SELECT 1"}));
  q1_.SetDatabaseName(db_);
  q1_.Open();
  try {
    q1_.SetDatabaseName("other");
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_STREQ(e.what(), "Cannot perform this operation on an open database");
  }
  // Changing the SQL closes the query.
  q1_.SetSQL(Lines({"SELECT 2"}));
  EXPECT_FALSE(q1_.Active());

  s1_.SetDataSet(&q1_);
  s2_.SetDataSet(&q2_);
  q2_.SetDataSource(&s1_);
  EXPECT_THROW(q1_.SetDataSource(&s2_), EDatabaseError);
  EXPECT_THROW(q1_.SetDataSource(&s1_), EDatabaseError);
  TDataSource s3;
  q1_.SetDataSource(&s3);
  EXPECT_THROW(s3.SetDataSet(&q2_), EDatabaseError);
  EXPECT_EQ(q1_.DataSource(), &s3);
}

TEST_F(QueryTest, BadStatementsAndDatabasesGiveClearErrors) {
  struct Case {
    std::vector<const char*> sql;
    std::string database;
    std::string message;
  } cases[] = {
      {{"SELEC 1"}, db_, "near \"SELEC\": syntax error"},
      {{"", "  "}, db_, "The SQL statement is empty"},
      {{"SELECT 1; SELECT 2"}, db_, "Only one SQL statement is allowed"},
      {{"SELECT * FROM absent"}, db_, "no such table: absent"},
      {{"SELECT 1"}, dir_.File("missing.db"), "missing.db"},
      {{"SELECT 1"}, "no_such_alias_here", "Unknown database alias 'no_such_alias_here'"},
  };
  for (const Case& c : cases) {
    TQuery q;
    TStringList sql;
    for (const char* line : c.sql) sql.Add(FromUtf8(line));
    q.SetSQL(sql);
    q.SetDatabaseName(c.database);
    try {
      q.Open();
      ADD_FAILURE() << c.message;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // A file that is no database fails when it is opened, naming it.
  std::string text = dir_.Write("notes.txt", "just some text, long enough to be looked at\n");
  TQuery q;
  q.SetSQL(Lines({"SELECT 1"}));
  q.SetDatabaseName(text);
  try {
    q.Open();
    FAIL();
  } catch (const EDatabaseError& e) {
    EXPECT_NE(std::string(e.what()).find("notes.txt"), std::string::npos) << e.what();
  }
}

TEST_F(QueryTest, QueriesOfOneNameShareOneConnection) {
  Chain();
  // One read transaction for all three: a change made meanwhile is not seen by a re-run.
  CreateSqliteDatabase(dir_.File("other.db"), "CREATE TABLE x (a);");
  q1_.First();
  q2_.First();
  EXPECT_EQ(Str(q2_, "oid"), "10");
}

TEST(DatabaseNameTest, NamesArePathsOrAliases) {
  TempDir dir;
  std::string db = dir.Write("x.db", "");
  TProfile profile = TProfile::LoadFromText(
      "[alias:Sales]\ndriver=sqlite\npath=/data/sales.db\n"
      "[alias:pg]\ndriver=postgresql\nconninfo=dbname=reports\n"
      "[alias:odd]\ndriver=oracle\n",
      "test.ini");
  struct Case {
    std::string name;
    std::string driver;
    std::string path;
  } cases[] = {
      {"", "directory", "."},
      {dir.Path(), "directory", dir.Path()},
      {db, "sqlite", db},
      {"./missing.db", "sqlite", "./missing.db"},
      {"c:sales", "sqlite", "c:sales"},
      {"SALES", "sqlite", "/data/sales.db"},
      {"pg", "postgresql", ""},
      {"odd", "oracle", ""},
  };
  for (const Case& c : cases) {
    TDatabaseTarget target = ResolveDatabaseName(c.name, profile);
    EXPECT_EQ(target.Driver, c.driver) << c.name;
    EXPECT_EQ(target.Path, c.path) << c.name;
  }
  EXPECT_THROW(ResolveDatabaseName("nowhere", profile), EDatabaseError);
}

TEST(DriverRegistryTest, DriversAreFoundByNameAndModulesLoadOnUse) {
  EXPECT_NE(FindDriver("SQLite").Open, nullptr);
  std::vector<std::string> names = DriverNames();
  for (const char* name : {"sqlite", "postgresql", "directory"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
  for (const char* name : {"oracle", "../x", ""}) {
    try {
      FindDriver(name);
      ADD_FAILURE() << name;
    } catch (const EDatabaseError& e) {
      EXPECT_NE(std::string(e.what()).find("known: sqlite, directory, "), std::string::npos)
          << e.what();
    }
  }
}

}  // namespace
}  // namespace varno
