// Totals and run parameters in header and footer lines, through the real varno-cli.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/postgres_server.h"
#include "testing/run_program.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;

using Result = testing::TRunResult;

// Runs varno-cli on small templates and compares its output, messages and exit code with texts
// written out in full. SetUp fills a new SQLite database for each test, Template writes the
// template next to it, and Run starts the program with both and with the profile that profile_
// names, so a template has to be written before the run that reads it. The tests move from totals
// at each level to exact arithmetic and its limits, then to run parameters and --check. The last
// one repeats the arithmetic on a PostgreSQL server by putting another profile in profile_.
class TotalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("shop.db");
    // The rows are picked for their edge cases: Cy has a NULL credit and no orders, order 11 has a
    // NULL amount beside a real one, and order 20 has a single negative item, so its maximum must
    // come out as -0.7 and not 0. Changing a row changes the figures in kShopReport and in the
    // whole-report test.
    testing::CreateSqliteDatabase(db_, R"(
      CREATE TABLE customers (id INTEGER, name VARCHAR(4), credit REAL);
      INSERT INTO customers VALUES (1, 'Ann', 1.5), (2, 'Bob', 2.25), (3, 'Cy', NULL);
      CREATE TABLE orders (id INTEGER, customer INTEGER, total REAL);
      INSERT INTO orders VALUES (10, 1, 5), (11, 1, 7.5), (20, 2, 1);
      CREATE TABLE items (order_id INTEGER, amount REAL, note TEXT);
      INSERT INTO items VALUES (10, 0.1, 'a'), (10, 0.2, 'b'), (11, 0.3, NULL), (11, NULL, 'x'),
                               (20, -0.7, 'y');
    )");
  }

  Result Run(std::vector<std::string> args) {
    // The options go in front of the caller's own arguments. The fixed line ending lets the
    // expected texts use a plain \n.
    args.insert(args.begin(), {"-q", "--eol", "lf"});
    return testing::RunWithProfile(VARNO_CLI_PATH, args, profile_, dir_.Path());
  }
  // Each call writes the same t.tpl, so the returned path is the same too, and a path kept from an
  // earlier call then leads to the newer text. Finish the runs of one template before writing the
  // next.
  std::string Template(const std::string& text) { return dir_.Write("t.tpl", text); }

  // Has to stay above profile_, whose initializer calls dir_.Write: members are initialized in the
  // order of their declaration.
  testing::TempDir dir_;
  std::string db_;
  std::string profile_ = dir_.Write("empty.ini", "");
};

// Customers, their orders, the orders' items: a total in a footer covers the records below
// its level's record, in a header the same figures ahead, and a field of the line's own level
// runs over that level's records so far.
constexpr const char* kShopTemplate =
    "C [name{4}] items=[#Sum(amount){5}{R}{1}] orders=[#Sum(total){5}{R}{1}] "
    "n=[#Count(amount){2}{R}] avg=[#Avg(amount){6}{R}{3}]\n"
    "[SEPARATOR]\n"
    "C [name{4}] items=[#Sum(amount){5}{R}{1}] min=[#Min(amount){5}{R}{1}] "
    "max=[#Max(amount){5}{R}{1}] credit=[#Sum(credit){5}{R}{2}] ids=[#Sum(id){2}{R}]\n"
    "[SEPARATOR]\n"
    "SELECT id, name, credit FROM customers ORDER BY id\n"
    "[SEPARATOR]\n"
    " O [id{2}] run=[#Sum(total){5}{R}{1}] items=[#Sum(amount){5}{R}{1}]\n"
    "[SEPARATOR]\n"
    " O [id{2}] items=[#Sum(amount){5}{R}{1}] n=[#Count(amount){1}]\n"
    "[SEPARATOR]\n"
    "SELECT id, total FROM orders WHERE customer = :id ORDER BY id\n"
    "[SEPARATOR]\n"
    "  I [amount{5}{R}{1}] run=[#Sum(amount){5}{R}{1}] max=[#Max(amount){5}{R}{1}]\n"
    "[SEPARATOR]\n"
    "[SEPARATOR]\n"
    "SELECT amount FROM items WHERE order_id = :id ORDER BY rowid\n";

// Ann's items are 0.1 + 0.2 + 0.3 = 0.6, and the NULL amount is not counted, so n is 3 and the
// average 0.200. Her ids are 10 + 11 = 21: where a level below has a field of that name too, the
// one below is taken, not the customer's own id. Credit exists at level 1 alone, so it runs on:
// 1.50, then 3.75, and Cy's NULL leaves it there. The run over orders starts again with each
// customer, and the run over items with each order. With nothing below Cy, sums and counts are 0
// while averages, minimum and maximum are blank.
constexpr const char* kShopReport =
    "C Ann  items=  0.6 orders= 12.5 n= 3 avg= 0.200\n"
    " O 10 run=  5.0 items=  0.3\n"
    "  I   0.1 run=  0.1 max=  0.1\n"
    "  I   0.2 run=  0.3 max=  0.2\n"
    " O 10 items=  0.3 n=2\n"
    " O 11 run= 12.5 items=  0.3\n"
    "  I   0.3 run=  0.3 max=  0.3\n"
    "  I   0.0 run=  0.3 max=  0.3\n"
    " O 11 items=  0.3 n=1\n"
    "C Ann  items=  0.6 min=  0.1 max=  0.3 credit= 1.50 ids=21\n"
    "C Bob  items= -0.7 orders=  1.0 n= 1 avg=-0.700\n"
    " O 20 run=  1.0 items= -0.7\n"
    "  I  -0.7 run= -0.7 max= -0.7\n"
    " O 20 items= -0.7 n=1\n"
    "C Bob  items= -0.7 min= -0.7 max= -0.7 credit= 3.75 ids=20\n"
    "C Cy   items=  0.0 orders=  0.0 n= 0 avg=      \n"
    "C Cy   items=  0.0 min=      max=      credit= 3.75 ids= 0\n";

TEST_F(TotalsTest, FootersHeadersAndRunningTotalsAtEachLevel) {
  Result r = Run({Template(kShopTemplate), db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, kShopReport);
  EXPECT_EQ(r.err, "");

  // One file per customer: each file's totals, and its name's, are its customer's.
  const std::string tpl = Template(
      "[name] [#Sum(total){*}{}{1}]\n[SEPARATOR]\n[#Count(total){*}]\n[SEPARATOR]\n"
      "SELECT id, name FROM customers ORDER BY id\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT total FROM orders WHERE customer = :id\n");
  // The count in the file name is needed before the customer's orders are printed, so it tests
  // totals taken ahead outside the header as well. Ann has two orders, which gives Ann-2.txt, and
  // Cy has none, which gives Cy-0.txt.
  r = Run({"--split", tpl, db_, dir_.File("[name{*}]-[#Count(total){*}].txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("Ann-2.txt")), "Ann  12.5\n2\n");
  EXPECT_EQ(ReadFile(dir_.File("Cy-0.txt")), "Cy   0.0\n0\n");
}

TEST_F(TotalsTest, ALevel1WithoutSqlTotalsTheWholeReport) {
  // The third section, the SQL of level 1, is left empty, so header and footer are printed once
  // around all the rows of level 2. Level 3 has a query but no lines of its own: its amounts show
  // up in the totals alone.
  const std::string tpl = Template(
      "all=[#Sum(amount){5}{R}{2}] n=[#Count(amount){*}] orders=[#Sum(total){*}{}{1}]\n"
      "[SEPARATOR]\n"
      "end=[#Sum(amount){5}{R}{2}] max=[#Max(total){*}{}{1}] avg=[#Avg(total){*}{}{3}]\n"
      "[SEPARATOR]\n[SEPARATOR]\n [name{*}] [#All{*}]\n[SEPARATOR]\n [#Sum(total){*}{}{1}]\n"
      "[SEPARATOR]\n"
      "SELECT c.id, c.name, o.id AS order_id, o.total FROM customers c\n"
      "  LEFT JOIN orders o ON o.customer = c.id ORDER BY c.id, o.id\n"
      "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT amount FROM items WHERE order_id = :order_id\n");
  Result r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // A customer without orders has one row with a NULL total: left out of the figures. The
  // walk ahead for the header counts no record.
  EXPECT_EQ(r.out,
            "all=-0.10 n=4 orders=13.5\n"
            " Ann 1\n 5.0\n Ann 2\n 12.5\n Bob 3\n 13.5\n Cy 4\n 13.5\n"
            "end=-0.10 max=7.5 avg=4.500\n");
}

TEST_F(TotalsTest, SumsAreExactDecimals) {
  // A float's shortest text is what is added: binary doubles would miss every one of these.
  auto series = [](const std::string& value, int count) {
    // The recursive query yields count rows that all hold the same value, so a long series needs
    // no table. The text ends in a plain SELECT, which lets a case append a UNION ALL.
    return "WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < " +
           std::to_string(count) + ") SELECT " + value + " AS v FROM n";
  };
  // SQLite names the columns of a VALUES list column1, column2 and so on; the alias makes the
  // field v as in the series. Each case closes the parenthesis itself.
  const std::string values = "SELECT column1 AS v FROM (VALUES ";
  struct Case {
    std::string sql;
    std::string line;
    std::string out;
  } cases[] = {
      {series("0.1", 10), "[#Sum(v){20}{}{18}] [#Avg(v){20}{}{18}]",
       "1.000000000000000000 0.100000000000000000"},
      {series("0.01", 1000000), "[#Sum(v){30}{R}{18}] [#Count(v){*}]",
       "      10000.000000000000000000 1000000"},
      {series("-0.1", 10) + " UNION ALL SELECT 0.3", "[#Sum(v){*}{}{2}] [#Min(v){*}{}{1}]",
       "-0.70 -0.1"},
      // Averages round half away from zero; a negative figure that rounds to 0 keeps its sign.
      {values + "(1), (2))", "[#Avg(v){*}] [#Avg(v){*}{}{1}]", "2 1.5"},
      {values + "(-1), (-2))", "[#Avg(v){*}] [#Sum(v){*}{}{2}]", "-2 -3.00"},
      {values + "(-0.004), (NULL))", "[#Sum(v){*}{}{2}] [#Count(v){*}]", "-0.00 1"},
      // All the digits of a big sum, where a field keeps 18; from 1e36 on a field's form.
      {values + "(12345678901234567890123), (0.5))", "[#Sum(v){40}{R}{1}]",
       "               12345678901234568000000.5"},
      {values + "(123456789012345678), (123456789012345678))", "[#Sum(v){*}{}{1}]", "*********"},
      {values + "(123456789012345678), (123456789012345678))", "[#Sum(v){20}{R}]",
       "  246913578024691356"},
      {values + "(4e36), (1e36))", "[#Sum(v){30}{R}]", "     4.99999999999999977E+0036"},
      {values + "(NULL))", "[#Sum(v){3}{R}]|[#Avg(v){3}]|[#Min(v)]|[#Count(v){2}{R}]",
       "  0|   |         | 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    // The total stands in the footer of a level 1 without SQL, and the query in a level 2 whose
    // header and footer are empty. The output is therefore the one total line, whatever the number
    // of rows.
    const std::string tpl = Template("[SEPARATOR]\n" + c.line + "\n[SEPARATOR]\n[SEPARATOR]\n" +
                                     "[SEPARATOR]\n[SEPARATOR]\n" + c.sql + "\n");
    Result r = Run({tpl, db_, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out + "\n");
  }
}

TEST_F(TotalsTest, WhatATotalCannotHoldStopsTheRunNamingTheField) {
  struct Case {
    std::string sql;
    std::string err;
  } cases[] = {
      {"SELECT 9e37 AS v UNION ALL SELECT 9e37",
       "the sum of field 'v' passes the 38 digits that a total holds"},
      {"SELECT 1e300 AS v",
       "Field 'v': '1e+300' cannot be totalled exactly: a total holds 38 digits, at most 38 of "
       "them decimals"},
      {"SELECT 1.5 AS v UNION ALL SELECT 'abc'",
       "Field 'v': 'abc' is not a number, and totals take numbers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    const std::string tpl =
        Template("[SEPARATOR]\nx\n[#Sum(v)]\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n" +
                 c.sql + "\n");
    Result r = Run({tpl, db_, dir_.File("out.txt")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "varno-cli: " + tpl + ":3: level 1 footer: " + c.err + "\n");
    // The error arises while rows are being read, with an output file already named on the command
    // line; a failed run must not leave a partial report there.
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.txt")));
  }
}

TEST_F(TotalsTest, ParamShowsWhatTheRunWasGiven) {
  // The parameter n is used twice, as printed text and as :n in the query. With n=2 just Ann
  // matches, so the header is printed once. WHO in capitals checks that parameter names ignore
  // letter case.
  const std::string tpl = Template(
      "for [#Param(who)] from [#Param(since)] n=[#Param(n){4}{R}] rate=[#Param(rate)]|"
      "[#Param(WHO){6}{C}]|\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT name FROM customers WHERE id < :n\n");
  Result r = Run({"-p", "who=Zoë", "-p", "since:date=2024-01-31", "-p", "n:int=2", "-p",
                  "rate:float=0.25", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Widths count characters, not bytes: Zoë takes four bytes in UTF-8 but three places, so
  // centring in 6 leaves three blanks, of which the odd one goes to the left.
  EXPECT_EQ(r.out, "for Zoë from 2024-01-31 n=   2 rate=0.25|  Zoë |\n");
  r = Run({"--encoding", "CP1252", "-p", "who=Zoë", "-p", "since=x", "-p", "n=2", "-p",
           "rate=", tpl, db_, "-"});
  // In CP1252 the ë is the single byte EB, and the padding stays the same as in UTF-8. In the
  // literals a hex escape runs on over any hex digits that follow; here a blank ends it.
  EXPECT_EQ(r.out, "for Zo\xEB from x n=   2 rate=|  Zo\xEB |\n");

  // A parameter without a value stops the run before a line is written.
  r = Run({"-p", "n=3", "-p", "since=x", "-p", "rate=1", tpl, db_, dir_.File("out.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: " + tpl +
                       ":1: level 1 header: '#Param(who)': parameter 'who' has no value; give "
                       "it one with --param who=VALUE\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.txt")));
}

TEST_F(TotalsTest, CheckKnowsTheNewNames) {
  struct Case {
    const char* name;
    std::string tpl;
    std::vector<std::string> options;
    int exit_code;
    std::string out;
  } cases[] = {
      {"the shop report", kShopTemplate, {}, 0, ""},
      {"mistakes",
       "[#sum(amount)] [#Sum(amnt)] [#Avg(name)] [#Param(who)] [#Count(note)] [#Mean(x)]\n"
       "[SEPARATOR]\n[SEPARATOR]\nSELECT id, name FROM customers\n[SEPARATOR]\n[#Max(name)]\n"
       "[SEPARATOR]\n[SEPARATOR]\nSELECT total FROM orders WHERE customer = :id\n"
       "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\nSELECT amount, note FROM items\n",
       {},
       1,
       "@:1:1: warning: level 1 header: '#sum(amount)' prints *ERR*; did you mean "
       "'#Sum(amount)'? (the special names are #, #All, #Date, #Time, #Page, #Pages, "
       "#Sum(FIELD), #Avg(FIELD), #Min(FIELD), #Max(FIELD), #Count(FIELD) and #Param(NAME), in "
       "this letter case)\n"
       "@:1:16: error: level 1 header: no level from 1 down has a field for its total: Field "
       "'amnt' not found; the columns are amount, name, note, id, total\n"
       "@:1:29: error: level 1 header: Field 'name' of level 1 is not numeric: totals take "
       "numbers\n"
       "@:1:42: error: level 1 header: '#Param(who)': parameter 'who' has no value; give it one "
       "with --param who=VALUE\n"
       "@:1:56: error: level 1 header: Field 'note' of level 3 is not numeric: totals take "
       "numbers\n"
       "@:1:71: warning: level 1 header: '#Mean(x)' prints *ERR*; did you mean '#Min(x)'? (the "
       "special names are #, #All, #Date, #Time, #Page, #Pages, #Sum(FIELD), #Avg(FIELD), "
       "#Min(FIELD), #Max(FIELD), #Count(FIELD) and #Param(NAME), in this letter case)\n"
       "@:6:1: error: level 2 header: no level from 2 down has a field for its total: Field "
       "'name' not found; the columns are note, amount, total\n"},
      {"a parameter given", "[#Param(who)]\n", {"-p", "who=x"}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tpl = Template(c.tpl);
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {tpl, db_});
    Result r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    std::string expected = c.out;
    // Each search starts again at the front of the text, so the loop ends only if the path put in
    // has no @ of its own.
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, tpl);
    }
    EXPECT_EQ(r.out, expected);
    EXPECT_EQ(r.err, "");
  }
  // The run says the same where --check does.
  const std::string tpl = Template(
      "[#Sum(amnt)]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM "
      "customers\n");
  // A normal run reports the mistake on stderr with the program's name and without a column,
  // whereas --check lists its findings on stdout.
  Result r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: " + tpl +
                       ":1: level 1 header: no level from 1 down has a field for its total: "
                       "Field 'amnt' not found; the columns are id\n");
}

TEST_F(TotalsTest, OverPostgreSQLNumericsKeepTheirDigits) {
  // The sums here need 30 digits, far more than a double's 17 or so, which shows whether a numeric
  // reaches the total as text. Group 3 has no entries, and the tiny negative value of group 2
  // rounds to zero but has to keep its sign.
  testing::TPostgresServer server;
  server.RunSql(
      "CREATE TABLE groups (id integer, name text);"
      "INSERT INTO groups VALUES (1, 'one'), (2, 'two'), (3, 'none');"
      "CREATE TABLE entries (grp integer, v numeric, f float8, m money);"
      "INSERT INTO entries VALUES"
      " (1, 12345678901234567890.1234567891, 0.1, '1.10'),"
      " (1, 12345678901234567890.1234567891, 0.2, '2.20'),"
      " (1, NULL, NULL, NULL),"
      " (2, -0.000000000000000000000000000001, 0.3, '-1,000.01');");
  // Details sent ahead, sent as their records come, and read through cursors.
  for (const char* prefetch : {"prefetch_records=256", "prefetch_records=0", "prefetch_bytes=1"}) {
    SCOPED_TRACE(prefetch);
    // Run reads profile_ at each call, so assigning it here is enough to switch the setting. The
    // profile also defines the name pg that is passed below in place of a database file.
    profile_ = dir_.Write("pg.ini", server.Alias() + prefetch + "\n");
    setenv("PGPASSWORD", testing::TPostgresServer::kPassword, 1);
    const std::string tpl = Template(
        "[name{4}] [#Sum(v){31}{R}{10}] [#Sum(f){*}{}{1}] [#Sum(m){8}{R}{2}]\n[SEPARATOR]\n"
        "[name{4}] [#Sum(v){31}{R}{10}] [#Avg(v){32}{R}{11}] [#Min(v){23}{R}{1}] "
        "[#Count(v){*}]\n"
        "[SEPARATOR]\nSELECT id, name FROM groups ORDER BY id\n[SEPARATOR]\n"
        " [v{23}{R}{2}] [#Sum(f){*}{}{1}]\n[SEPARATOR]\n[SEPARATOR]\n"
        "SELECT v, f, m FROM entries WHERE grp = :id ORDER BY v NULLS LAST\n");
    Result r = Run({tpl, "pg", "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The digits of a numeric field itself stay those of a double, as they always were.
    EXPECT_EQ(r.out,
              "one  24691357802469135780.2469135782 0.3     3.30\n"
              " 12345678901234567200.00 0.1\n"
              " 12345678901234567200.00 0.3\n"
              "                    0.00 0.3\n"
              "one  24691357802469135780.2469135782 12345678901234567890.12345678910  "
              "12345678901234567890.1 2\n"
              "two                    -0.0000000000 0.3 -1000.01\n"
              "                   -0.00 0.3\n"
              "two                    -0.0000000000                   -0.00000000000 "
              "                   -0.0 1\n"
              "none                    0.0000000000 0.0     0.00\n"
              "none                    0.0000000000 " +
                  std::string(32 + 1 + 23, ' ') + " 0\n");
  }
}

}  // namespace
}  // namespace varno
