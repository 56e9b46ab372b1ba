// Pages through the real varno-cli: page header and footer, page numbers, breaks, and
// the two ways a page ends.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "testing/postgres_server.h"
#include "testing/run_program.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;

using Result = testing::TRunResult;

constexpr const char* kData = R"(
  CREATE TABLE c (id INTEGER, name VARCHAR(4));
  INSERT INTO c VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Cy');
  CREATE TABLE o (cid INTEGER, n INTEGER, amount REAL);
  INSERT INTO o VALUES (1, 1, 1.5), (1, 2, 2), (1, 3, 3), (2, 1, 4), (2, 2, 5), (3, 1, 6);
)";

// Twelve lines: each customer's header, orders and footer.
constexpr const char* kBody =
    "C [name]\n[SEPARATOR]\nend [name{*}]\n[SEPARATOR]\nSELECT id, name FROM c ORDER BY id\n"
    "[SEPARATOR]\n  o[n{2}] [amount{4}{R}{1}]\n[SEPARATOR]\n[SEPARATOR]\n"
    "SELECT n, amount FROM o WHERE cid = :id ORDER BY n\n[SEPARATOR]\n[SEPARATOR]\n"
    "[SEPARATOR]\n[SEPARATOR]\n";
const std::vector<std::string> kLines = {"C Ann ",  "  o1   1.5", "  o2   2.0", "  o3   3.0",
                                         "end Ann", "C Bob ",     "  o1   4.0", "  o2   5.0",
                                         "end Bob", "C Cy  ",     "  o1   6.0", "end Cy"};

class PagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = dir_.File("shop.db");
    testing::CreateSqliteDatabase(db_, kData);
  }

  Result Run(std::vector<std::string> args) { return Wait(Start(std::move(args))); }
  pid_t Start(std::vector<std::string> args) {
    args.insert(args.begin(), {"-q", "--eol", "lf"});
    return testing::StartWithProfile(VARNO_CLI_PATH, args, profile_, dir_.Path());
  }
  Result Wait(pid_t pid) { return testing::WaitForResult(pid, dir_.Path()); }
  std::string Template(const std::string& page_sections) {
    return dir_.Write("t.tpl", kBody + page_sections);
  }
  void Profile(const std::string& text) { profile_ = dir_.Write("p.ini", text); }

  testing::TempDir dir_;
  std::string db_;
  std::string profile_ = dir_.Write("empty.ini", "");
};

TEST_F(PagesTest, PagesOfThreeAndOfSixtySixLines) {
  const std::string tpl = Template(
      "[PAGE HEADER]\n== [name{4}] [#Page{*}]/[#Pages{*}]\n[PAGE FOOTER]\n-- [#Page{*}]\n");
  // Three lines: the page header, one line of the report, the page footer; the form feed
  // stands at the start of each page but the first.
  std::string three;
  const std::vector<std::string> names = {"Ann ", "Ann ", "Ann ", "Ann ", "Ann ", "Bob ",
                                          "Bob ", "Bob ", "Bob ", "Cy  ", "Cy  ", "Cy  "};
  for (std::size_t i = 0; i < kLines.size(); ++i) {
    const std::string page = std::to_string(i + 1);
    three +=
        (i ? "\f== " : "== ") + names[i] + " " + page + "/12\n" + kLines[i] + "\n-- " + page + "\n";
  }
  std::string sixty_six = "== Ann  1/1\n";
  for (const std::string& line : kLines) sixty_six += line + "\n";
  sixty_six += std::string(66 - 2 - kLines.size(), '\n') + "-- 1\n";

  Result r = Run({"--page-length", "3", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, three);
  // The option wins over the profile; a file gets what standard output gets.
  Profile("[page]\nlength=3\n");
  r = Run({"--page-length=66", tpl, db_, dir_.File("out.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), sixty_six);
  r = Run({tpl, db_, dir_.File("out.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), three);
  // CR LF line ends, as the report format has them.
  r = Run({"--eol", "crlf", "--page-length", "66", tpl, db_, "-"});
  std::string crlf;
  for (char c : sixty_six) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(r.out, crlf);
}

// A wrapped value takes the lines it needs in the report, and those count in the page; in a
// page header, whose lines are counted before the page, it shows its first line only.
TEST_F(PagesTest, WrappedLinesCountInThePage) {
  std::string text =
      "[name{2}{}{}{wrap}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT name FROM c WHERE id = 1\n";
  for (int i = 0; i < 7; ++i) text += "[SEPARATOR]\n";
  const std::string tpl = dir_.Write("w.tpl", text + "[PAGE HEADER]\n= [name{2}{}{}{wrap}]\n");
  Result r = Run({"--page-length", "2", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "= An\nAn\n\f= An\nn \n");
}

TEST_F(PagesTest, FormFeedOrBlankLinesEndAShortPage) {
  const std::string tpl = Template("[PAGE HEADER]\n== [#Page{*}]\n");
  struct Case {
    const char* profile;
    std::string out;
  } cases[] = {
      // Without a footer, a form feed ends a page; the last page ends with its last line.
      {"[page]\nlength=6\nkeep=3\n",
       "== 1\nC Ann \n  o1   1.5\n  o2   2.0\n  o3   3.0\nend Ann\n"
       "\f== 2\nC Bob \n  o1   4.0\n  o2   5.0\nend Bob\n"
       "\f== 3\nC Cy  \n  o1   6.0\nend Cy\n"},
      // Blank lines fill each page to its length, the last one too.
      {"[page]\nlength=6\nkeep=3\neject=BLANK\n",
       "== 1\nC Ann \n  o1   1.5\n  o2   2.0\n  o3   3.0\nend Ann\n"
       "== 2\nC Bob \n  o1   4.0\n  o2   5.0\nend Bob\n\n"
       "== 3\nC Cy  \n  o1   6.0\nend Cy\n\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Profile(c.profile);
    Result r = Run({tpl, db_, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(PagesTest, AGroupKeptTogetherAndHeadersRepeatedAcrossABreak) {
  const std::string tpl = Template("[PAGE HEADER]\n== [#Page{*}]\n");
  struct Case {
    const char* profile;
    std::string out;
  } cases[] = {
      // Bob's header would stand with one order at the bottom of page 1.
      {"[page]\nlength=8\n",
       "== 1\nC Ann \n  o1   1.5\n  o2   2.0\n  o3   3.0\nend Ann\nC Bob \n  o1   4.0\n"
       "\f== 2\n  o2   5.0\nend Bob\nC Cy  \n  o1   6.0\nend Cy\n"},
      {"[page]\nlength=8\nkeep=2\n",
       "== 1\nC Ann \n  o1   1.5\n  o2   2.0\n  o3   3.0\nend Ann\n"
       "\f== 2\nC Bob \n  o1   4.0\n  o2   5.0\nend Bob\nC Cy  \n  o1   6.0\nend Cy\n"},
      // Bob fits the rest of the page with a line to spare: kept where he is.
      {"[page]\nlength=8\nkeep=1\n",
       "== 1\nC Ann \n  o1   1.5\n  o2   2.0\n  o3   3.0\nend Ann\nC Bob \n  o1   4.0\n"
       "\f== 2\n  o2   5.0\nend Bob\nC Cy  \n  o1   6.0\nend Cy\n"},
      // A page that continues a customer's orders starts with the customer's header; one
      // that starts with the customer's footer does not.
      {"[page]\nlength=4\nrepeat_headers=yes\n",
       "== 1\nC Ann \n  o1   1.5\n  o2   2.0\n"
       "\f== 2\nC Ann \n  o3   3.0\nend Ann\n"
       "\f== 3\nC Bob \n  o1   4.0\n  o2   5.0\n"
       "\f== 4\nend Bob\nC Cy  \n  o1   6.0\n"
       "\f== 5\nend Cy\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    Profile(c.profile);
    Result r = Run({tpl, db_, "-"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
}

TEST_F(PagesTest, ANewPageForEachRecordNumberedPerRecord) {
  const std::string tpl = Template(
      "[PAGE HEADER]\n== [name{4}] p[#Page{*}]/[#Pages{*}]\n[PAGE FOOTER]\n"
      "-- sum [#Sum(amount){5}{R}{1}]\n");
  Profile("[page]\nlength=5\nnew_page=1\nnumber=record\neject=blank\n");
  Result r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The footer's sum runs over the report up to its page's last line, with the fields of the
  // customer that page belongs to.
  EXPECT_EQ(r.out,
            "== Ann  p1/2\nC Ann \n  o1   1.5\n  o2   2.0\n-- sum   3.5\n"
            "== Ann  p2/2\n  o3   3.0\nend Ann\n\n-- sum   6.5\n"
            "== Bob  p1/2\nC Bob \n  o1   4.0\n  o2   5.0\n-- sum  15.5\n"
            "== Bob  p2/2\nend Bob\n\n\n-- sum  15.5\n"
            "== Cy   p1/1\nC Cy  \n  o1   6.0\nend Cy\n-- sum  21.5\n");

  // A new page for each order, and so for each customer: a customer's header stays with its
  // first order.
  Profile("[page]\nlength=9\nnew_page=2\n");
  r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  auto page = [](const std::string& head, const std::string& lines, int blanks,
                 const std::string& sum) {
    return head + "\n" + lines + std::string(blanks, '\n') + "-- sum " + sum + "\n";
  };
  EXPECT_EQ(r.out, page("== Ann  p1/6", "C Ann \n  o1   1.5\n", 5, "  1.5") +
                       page("\f== Ann  p2/6", "  o2   2.0\n", 6, "  3.5") +
                       page("\f== Ann  p3/6", "  o3   3.0\nend Ann\n", 5, "  6.5") +
                       page("\f== Bob  p4/6", "C Bob \n  o1   4.0\n", 5, " 10.5") +
                       page("\f== Bob  p5/6", "  o2   5.0\nend Bob\n", 5, " 15.5") +
                       page("\f== Cy   p6/6", "C Cy  \n  o1   6.0\nend Cy\n", 4, " 21.5"));
}

TEST_F(PagesTest, EachFileOfASplitHasItsOwnPages) {
  const std::string tpl = Template(
      "[PAGE HEADER]\n== [name{4}] p[#Page{*}]/[#Pages{*}]\n[PAGE FOOTER]\n"
      "-- sum [#Sum(amount){5}{R}{1}]\n");
  Result r = Run({"--page-length", "4", "--split", tpl, db_, dir_.File("[name{*}].txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_.File("Ann.txt")),
            "== Ann  p1/3\nC Ann \n  o1   1.5\n-- sum   1.5\n"
            "\f== Ann  p2/3\n  o2   2.0\n  o3   3.0\n-- sum   6.5\n"
            "\f== Ann  p3/3\nend Ann\n\n-- sum   6.5\n");
  EXPECT_EQ(ReadFile(dir_.File("Cy.txt")),
            "== Cy   p1/2\nC Cy  \n  o1   6.0\n-- sum   6.0\n"
            "\f== Cy   p2/2\nend Cy\n\n-- sum   6.0\n");
  EXPECT_EQ(ReadFile(dir_.File("Bob.txt")),
            "== Bob  p1/2\nC Bob \n  o1   4.0\n-- sum   4.0\n"
            "\f== Bob  p2/2\n  o2   5.0\nend Bob\n-- sum   9.0\n");
}

TEST_F(PagesTest, APageTooShortIsAnErrorBeforeAnyOutput) {
  const std::string tpl = Template("[PAGE HEADER]\nhead\nline 2\n[PAGE FOOTER]\nfoot\n");
  const std::string out = dir_.File("out.txt");
  const std::string message =
      "a page of 3 lines cannot hold the page header (2 lines), the page footer (1 line) and a "
      "line of the report";
  Result r = Run({"--page-length", "3", tpl, db_, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: " + message + "\n");
  EXPECT_FALSE(std::filesystem::exists(out));
  Profile("[page]\nlength=3\n");
  r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "varno-cli: " + message + "\n");
  r = Run({"--check", tpl, db_});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, tpl + ":15:1: error: " + message + "\n");
  // Four lines leave one for the report.
  r = Run({"--page-length", "4", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out.substr(0, 23), "head\nline 2\nC Ann \nfoot");
}

TEST_F(PagesTest, WithoutALengthThePageSectionsWriteNothing) {
  std::string plain;
  for (const std::string& line : kLines) plain += line + "\n";
  Result r = Run({Template(""), db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, plain);
  r = Run({Template("ignored as ever\n[PAGE HEADER]\n[#Page] [#Pages]\n"), db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, plain);
  // A length of 0 turns the profile's pages off.
  r = Run({"--page-length", "0", Template("[PAGE FOOTER]\nx\n"), db_, "-"});
  EXPECT_EQ(r.out, plain);
}

TEST_F(PagesTest, CheckKnowsThePages) {
  struct Case {
    const char* name;
    std::string tpl;
    std::string profile;
    int exit_code;
    std::string out;
  } cases[] = {
      {"fine", std::string(kBody) + "[PAGE HEADER]\n[name] [#Page] [#Sum(amount)]\n",
       "[page]\nlength=10\n", 0, ""},
      {"no length",
       std::string(kBody) + "x\n[PAGE FOOTER]\n[#Page]\n[PAGE FOOTER]\n[#Pages] [nam]\n", "", 1,
       "@:15:1: warning: the lines from here on come after the ninth separator; the run "
       "discards them\n"
       "@:16:1: warning: the page header and footer are written only in pages: give them a "
       "length with [page] length or --page-length\n"
       "@:18:1: error: '[PAGE FOOTER]' stands a second time; each page section is given once\n"
       "@:19:10: error: page footer: Field 'nam' not found; the columns are name, id\n"},
      {"#Page elsewhere", "[#Page]\n", "", 0,
       "@:1:1: warning: level 1 header: '#Page' prints *ERR* here: it counts pages only in the "
       "page header and footer\n"},
      {"a bad key", kBody, "[page]\nlength=5\neject=never\n", 1,
       "%:3:1: error: [page] eject: expected formfeed or blank, got 'never'\n"},
      {"number=record alone", kBody, "[page]\nnumber=record\n", 1,
       "%:2:1: error: [page] number=record counts each record's pages, which needs "
       "new_page=LEVEL\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tpl = dir_.Write("t.tpl", c.tpl);
    Profile(c.profile);
    Result r = Run({"--check", tpl, db_});
    EXPECT_EQ(r.exit_code, c.exit_code);
    std::string expected = c.out;
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, tpl);
    }
    for (std::size_t at; (at = expected.find('%')) != std::string::npos;) {
      expected.replace(at, 1, profile_);
    }
    EXPECT_EQ(r.out, expected);
  }
}

TEST_F(PagesTest, AStopWhilePagesAreCountedWritesThePagesCounted) {
  std::string sections =
      "n [i{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000000) "
      "SELECT i FROM n\n";
  for (int i = 0; i < 7; ++i) sections += "[SEPARATOR]\n";
  const std::string tpl =
      dir_.Write("long.tpl", sections + "[PAGE HEADER]\np [#Page{*}]/[#Pages{*}]\n");
  // The temporary file of the output it replaces is made before the pages are counted.
  const std::string out = dir_.Write("out.txt", "old\n");
  pid_t pid = Start({"--page-length", "10", tpl, db_, out});
  auto writing = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().filename().string().find(".varno-") != std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 5000 && !writing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(pid, SIGINT);
  Result r = Wait(pid);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  const std::string text = ReadFile(out);
  // A machine slow enough that the stop came before the first record leaves no page at all,
  // as a run stopped there does.
  if (text.empty()) GTEST_SKIP() << "stopped before the first record";
  ASSERT_EQ(text.substr(0, 4), "p 1/");
  const std::string pages = text.substr(4, text.find('\n') - 4);
  // The walk that writes stops where the counting one did: every header's count is right.
  std::size_t count = 0;
  for (std::size_t at = 0; (at = text.find("p ", at)) != std::string::npos; at += 2) {
    if (at > 0 && text[at - 1] != '\f') continue;
    ++count;
    EXPECT_EQ(text.substr(at, text.find('\n', at) - at),
              "p " + std::to_string(count) + "/" + pages);
  }
  EXPECT_EQ(std::to_string(count), pages);
  EXPECT_LT(count, 2000000u / 9);
}

TEST_F(PagesTest, OverPostgreSQLThePagesAreSQLitesPages) {
  testing::TPostgresServer server;
  server.RunSql(kData);
  profile_ = dir_.Write("pg.ini", server.Alias() + "[page]\nlength=4\nrepeat_headers=yes\n");
  setenv("PGPASSWORD", testing::TPostgresServer::kPassword, 1);
  const std::string tpl = Template(
      "[PAGE HEADER]\n== [name{4}] p[#Page{*}]/[#Pages{*}]\n[PAGE FOOTER]\n"
      "-- sum [#Sum(amount){5}{R}{1}]\n");
  Result pg = Run({tpl, "pg", "-"});
  EXPECT_EQ(pg.exit_code, 0) << pg.err;
  Result sqlite = Run({tpl, db_, "-"});
  EXPECT_EQ(sqlite.exit_code, 0) << sqlite.err;
  EXPECT_EQ(pg.out, sqlite.out);
  EXPECT_EQ(pg.out.substr(0, 52), "== Ann  p1/9\nC Ann \n  o1   1.5\n-- sum   1.5\n\f== Ann ");
}

}  // namespace
}  // namespace varno
