// The options of a placeholder's fourth group, through the real varno-cli: the edits of a
// number, wrapping, the cut mark, dates read from text, and widths in terminal columns.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/postgres_server.h"
#include "testing/run_program.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;

class PlaceholderOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("t.db");
    testing::CreateSqliteDatabase(db_, R"(
      CREATE TABLE n (big REAL, neg REAL, zero REAL, negzero REAL, huge REAL, qty INTEGER,
                      name VARCHAR(10), note TEXT, word TEXT, early TEXT, spaced TEXT);
      INSERT INTO n VALUES (1234567.5, -42.25, 0, -0.001, 1e40, 1234, 'Smith',
                            'the quick brown fox jumps over the lazy dog',
                            'supercalifragilisticexpialidocious', 'a supercalifragilistic',
                            'one   two');
      CREATE TABLE w (k INTEGER, t TEXT);
      INSERT INTO w VALUES (1, 'abc'), (2, '漢字'), (3, 'ＡＢ'), (4, 'e' || char(769) || 'te' ||
                            char(769)), (5, '😀x'), (6, 'ｶﾅ');
      CREATE TABLE d (k INTEGER, s TEXT);
      INSERT INTO d VALUES (1, '2024-01-05'), (2, '2024-02-29 13:05:09'), (3, '13:05'),
                           (4, 'soon');
    )");
  }

  // The report of a template whose level 1 runs sql, with the profile's text, LF line ends.
  struct Result {
    int exit_code = -1;
    std::string out, err;
  };
  Result Run(const std::string& lines, const std::string& sql, const std::string& profile = "",
             const std::string& database = "", bool check = false) {
    const std::string tpl = dir_.Write("t.tpl", lines + "[SEPARATOR]\n[SEPARATOR]\n" + sql + "\n");
    const std::string ini = dir_.Write("t.ini", profile);
    std::vector<std::string> args;
    if (check) {
      args = {"--check", tpl, database.empty() ? db_ : database};
    } else {
      args = {"-q", "--eol", "lf", tpl, database.empty() ? db_ : database, "-"};
    }
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("VARNO_INI", ini.c_str(), 1);
      freopen(dir_.File("stdout").c_str(), "w", stdout);
      freopen(dir_.File("stderr").c_str(), "w", stderr);
      testing::ExecProgram(VARNO_CLI_PATH, args);
    }
    const int status = testing::WaitForChild(pid);
    Result r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(dir_.File("stdout"));
    r.err = ReadFile(dir_.File("stderr"));
    return r;
  }

  struct Case {
    std::string line;
    std::string expected;
  };
  // All cases as the lines of one header, so one run shows them all; a case without a line
  // is a further line of output that the line before gives.
  void ExpectLines(const std::vector<Case>& cases, const std::string& sql,
                   const std::string& profile = "", const std::string& database = "") {
    std::string lines, expected;
    for (const Case& c : cases) {
      if (!c.line.empty()) lines += c.line + "\n";
      expected += c.expected + "\n";
    }
    const Result r = Run(lines, sql, profile, database);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::size_t from = 0;
    for (const Case& c : cases) {
      const std::size_t end = r.out.find('\n', from);
      const std::string got = r.out.substr(from, end == std::string::npos ? end : end - from);
      EXPECT_EQ(got, c.expected) << c.line;
      from = end == std::string::npos ? r.out.size() : end + 1;
    }
    EXPECT_EQ(r.out, expected);
  }

  testing::TempDir dir_;
  std::string db_;
};

TEST_F(PlaceholderOptionsTest, NumbersAreEditedAndTheEditedTextMustFit) {
  ExpectLines(
      {
          {"[big{14}{R}{2}{,}]|", "  1,234,567.50|"},
          {"[big{12}{R}{2}{,}]|", "1,234,567.50|"},
          {"[big{11}{R}{2}{,}]|", "***********|"},  // the separators made it too long
          {"[big{*}{}{2}{,}]|", "*********|"},      // unpadded, yet bound by the default 9
          {"[qty{*}{}{}{,}]|", "1,234|"},
          {"[qty{}{R}{}{ ,   cur=$ }]|", "   $1,234|"},
          {"[neg{10}{R}{2}{()}]|", "   (42.25)|"},
          {"[big{14}{R}{2}{()}]|", "   1234567.50 |"},  // a blank where ")" would be
          {"[neg{10}{R}{2}{-}]|", "    42.25-|"},
          {"[qty{10}{R}{}{-}]|", "     1234 |"},
          {"[neg{10}{R}{2}{cur=$}]|", "   -$42.25|"},
          {"[neg{10}{R}{2}{() cur=EUR}]|", "(EUR42.25)|"},
          {"[neg{9}{R}{2}{() cur=EUR}]|", "*********|"},
          {"[zero{6}{R}{2}{z}]|", "      |"},
          {"[negzero{6}{R}{2}{z}]|", "      |"},  // -0.00 is zero too
          {"[negzero{8}{R}{2}{()}]|", "  (0.00)|"},
          {"[neg{6}{R}{2}{z}]|", "-42.25|"},
          {"[neg{8}{C}{1}{()}]|", " (42.3) |"},
          {"[big{16}{}{2}{local}]|", "1234567.50      |"},  // the profile's point: "." here
          {"[huge{30}{R}{2}{, cur=$}]|[huge{30}{R}{2}]|",
           "     1.00000000000000003E+0040|     1.00000000000000003E+0040|"},  // as it was
      },
      "SELECT * FROM n");
  // The profile's separators, and none at all.
  ExpectLines(
      {
          {"[big{16}{R}{2}{, local}]|", "    1.234.567,50|"},
          {"[big{16}{R}{2}{,}]|", "    1.234.567.50|"},
          {"[neg{8}{R}{2}{local -}]|", "  42,25-|"},
      },
      "SELECT * FROM n", "[intl]\nsThousand=.\nsDecimal=,\n");
  ExpectLines({{"[big{12}{R}{2}{, local}]|", "  1234567.50|"}}, "SELECT * FROM n",
              "[intl]\nsThousand=\n");
}

TEST_F(PlaceholderOptionsTest, WrappedValuesGoOnInTheirOwnColumns) {
  // Broken at the blank near the end of the room, a long word where the room ends, a blank
  // near the start not taken; the rest of each continuation line is blank, as long as the
  // first line.
  ExpectLines(
      {
          {"<[note{10}{}{}{wrap}]>|", "<the quick >|"},
          {"", " brown fox   "},
          {"", " jumps over  "},
          {"", " the lazy    "},
          {"", " dog         "},
          {"[word{10}{R}{}{wrap}] [name{3}{}{}{wrap}].", "supercalif Smi."},
          {"", "ragilistic th  "},
          {"", "expialidoc     "},
          {"", "      ious     "},
          {"[early{10}{C}{}{wrap}]|", " a superca|"},
          {"", " lifragili "},
          {"", "   stic    "},
          {"[spaced{4}{}{}{wrap}]|[spaced{*}{}{}{wrap}]|", "one |one   two|"},
          {"", "two            "},
          {"[name{10}{}{}{wrap}]|", "Smith     |"},  // what fits goes on no further line
      },
      "SELECT * FROM n");

  // Every line of 255 characters at most, a continuation line as long as the first; what
  // passes the 255th character is lost, on the first line as on the others.
  const std::string x230(230, 'x');
  Result r = Run(x230 + "[note{20}{}{}{wrap}]|\n", "SELECT * FROM n");
  EXPECT_EQ(r.out, x230 + "the quick brown fox |\n" + std::string(230, ' ') +
                       "jumps over the lazy  \n" + std::string(230, ' ') + "dog" +
                       std::string(18, ' ') + "\n");
  const std::string x235(235, 'x');
  r = Run(x235 + "[note{30}{}{}{wrap}]\n", "SELECT * FROM n");
  EXPECT_EQ(r.out, x235 + "the quick brown fox \n" + std::string(235, ' ') + "the lazy dog" +
                       std::string(8, ' ') + "\n");
}

TEST_F(PlaceholderOptionsTest, ACutValueShowsTheMark) {
  ExpectLines(
      {
          {"[name{4}{}{}{cut=~}]|", "Smi~|"},
          {"[name{4}{R}{}{cut=…}]|", "Smi…|"},
          {"[name{5}{}{}{cut=~}]|", "Smith|"},  // not cut, no mark
          {"[name{3}{C}{}{cut=~}]|", " S~|"},
          {"[name{2}{}{}{cut=...}]|", "..|"},  // the mark is cut to the width itself
          {"[name{*}{}{}{cut=~}]|", "Smith|"},
          {"[#All{1}{}{}{cut=~}]|", "1|"},
      },
      "SELECT * FROM n");
}

TEST_F(PlaceholderOptionsTest, DatesAndTimesFromText) {
  ExpectLines(
      {
          {"[s{*}{}{}{date}]|[s{*}{}{}{time}]|[s{*}{}{}{date time}]|[s{12}{R}{}{DATE}]|",
           "05.01.2024|2024-01-05|2024-01-05|  05.01.2024|"},
          {"", "29.02.2024|13:05:09|29.02.2024 13:05:09|  29.02.2024|"},
          {"", "13:05|13:05:00|13:05|       13:05|"},
          {"", "soon|soon|soon|        soon|"},
      },
      "SELECT s FROM d ORDER BY k", "[intl]\nsShortDate=dd/mm/yyyy\nsDate=.\niTime=1\niTLZero=1\n");
}

TEST_F(PlaceholderOptionsTest, WidthsInTerminalColumns) {
  const std::string line = "[t{5}]|[t{5}{R}]|[t{3}]|[t{4}{C}]|[t{4}{}{}{cut=~}]|";
  const std::string sql = "SELECT t FROM w ORDER BY k";
  // Narrow, wide, full-width, combining marks, an emoji, half-width katakana; a wide
  // character that does not fit leaves a blank in its place.
  ExpectLines(
      {
          {line, "abc  |  abc|abc| abc|abc |"},
          {"", "漢字 | 漢字|漢 | 漢 |漢字|"},
          {"", "ＡＢ | ＡＢ|Ａ | Ａ |ＡＢ|"},
          {"",
           "e\xcc\x81te\xcc\x81  |  e\xcc\x81te\xcc\x81|e\xcc\x81te\xcc\x81| "
           "e\xcc\x81te\xcc\x81|e\xcc\x81te\xcc\x81 |"},
          {"", "😀x  |  😀x|😀x| 😀x|😀x |"},
          {"", "ｶﾅ   |   ｶﾅ|ｶﾅ | ｶﾅ |ｶﾅ  |"},
      },
      sql, "[varno]\nwidths=columns\n");
  // Characters, the default, count each code point as one.
  ExpectLines(
      {
          {line, "abc  |  abc|abc| abc|abc |"},
          {"", "漢字   |   漢字|漢字 | 漢字 |漢字  |"},
          {"", "ＡＢ   |   ＡＢ|ＡＢ | ＡＢ |ＡＢ  |"},
          {"", "e\xcc\x81te\xcc\x81|e\xcc\x81te\xcc\x81|e\xcc\x81t| e\xcc\x81t|e\xcc\x81t~|"},
          {"", "😀x   |   😀x|😀x | 😀x |😀x  |"},
          {"", "ｶﾅ   |   ｶﾅ|ｶﾅ | ｶﾅ |ｶﾅ  |"},
      },
      sql);
  // Wrapping counts columns too, and a continuation line starts at the column of its value.
  ExpectLines(
      {
          {"漢[t{3}{}{}{wrap}]|", "漢漢 |"},
          {"", "  字  "},
      },
      "SELECT t FROM w WHERE k = 2", "[varno]\nwidths=columns\n");
  Result r = Run("[t]\n", sql, "[varno]\nwidths=cols\n");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: " + dir_.File("t.ini") +
                       ": [varno] widths: 'cols' is neither characters nor columns\n");
}

TEST_F(PlaceholderOptionsTest, CheckKnowsTheOptions) {
  Result r =
      Run("[big{14}{R}{2}{, ()x}] [big{12}{}{}{}] [name{4}{}{}{wrap}] [name{}{}{}{,}] "
          "[big{4}{R}{2}{cur=EUR}] [#{3}{}{}{wrp}] [qty{}{}{}{dte}] [qty{}{}{}{date}]\n",
          "SELECT * FROM n", "", "", true);
  const std::string at = dir_.File("t.tpl");
  const std::string options =
      "(the options, separated by blanks: , local () - z wrap date time cur=TEXT cut=TEXT)";
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            at +
                ":1:1: error: level 1 header: unknown option '()x' in [big{14}{R}{2}{, ()x}]; "
                "did you mean '()'? " +
                options + "\n" + at +
                ":1:24: error: level 1 header: the fourth group of [big{12}{}{}{}] is empty; it "
                "holds options, separated by blanks: , local () - z wrap date time cur=TEXT "
                "cut=TEXT\n" +
                at +
                ":1:60: warning: level 1 header: [name{}{}{}{,}] edits a number, but 'name' is "
                "no numeric column: its options for numbers do nothing\n" +
                at +
                ":1:76: warning: level 1 header: [big{4}{R}{2}{cur=EUR}] is 4 wide, but a "
                "number with 2 decimals and its options takes at least 7: it always prints "
                "****\n" +
                at + ":1:100: error: level 1 header: unknown option 'wrp' in [#{3}{}{}{wrp}]; " +
                "did you mean 'wrap'? " + options + "\n" + at +
                ":1:116: error: level 1 header: unknown option 'dte' in [qty{}{}{}{dte}]; did "
                "you mean 'date'? " +
                options + "\n" + at +
                ":1:133: warning: level 1 header: [qty{}{}{}{date}] reads a date or time from "
                "text, but 'qty' is a numeric column: 'date' and 'time' do nothing\n");
  // A column whose name holds the group is still found by it, as before there were options.
  r = Run("[a{5}{R}{0}{4}]|\n", "SELECT 'x' AS \"a{4}\"", "", "", true);
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "");
  r = Run("[a{5}{R}{0}{4}]|\n", "SELECT 'x' AS \"a{4}\"");
  EXPECT_EQ(r.out, "    x|\n");
}

TEST_F(PlaceholderOptionsTest, AnEditedNumericOverPostgreSQL) {
  testing::TPostgresServer server;
  server.RunSql(
      "CREATE TABLE m (id integer, amount numeric(12,2));"
      "INSERT INTO m VALUES (1, 1234567.5), (2, -42.25), (3, 0);");
  const std::string profile = server.Alias();
  setenv("PGPASSWORD", testing::TPostgresServer::kPassword, 1);
  ExpectLines(
      {
          {"[amount{14}{R}{2}{, ()}]|[amount{8}{R}{2}{z cur=$}]|", " 1,234,567.50 |********|"},
          {"", "       (42.25)| -$42.25|"},
          {"", "         0.00 |        |"},
      },
      "SELECT amount FROM m ORDER BY id", profile, "pg");
  unsetenv("PGPASSWORD");
}

}  // namespace
}  // namespace varno
