// One report on several jobs through the real varno-cli: the bytes of one job on SQLite,
// PostgreSQL and a split, one snapshot while a writer commits, a stop and an error as one
// job gives them.
#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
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
const auto& Files = testing::FilesIn;
const auto& Lines = testing::LinesOf;

// Outputs of many lines: where the first differ, not the edit script of all of them.
::testing::AssertionResult SameText(const std::string& got, const std::string& want) {
  if (got == want) return ::testing::AssertionSuccess();
  const std::vector<std::string> a = Lines(got), b = Lines(want);
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return ::testing::AssertionFailure()
         << "line " << i + 1 << " of " << a.size() << " vs " << b.size() << ": '"
         << (i < a.size() ? a[i] : "(end)") << "' instead of '" << (i < b.size() ? b[i] : "(end)")
         << "'";
}

// What a run stopped at some record leaves of a report of "H ID" and "F ID" records: the full
// report's lines up to a point in a record, then that record's footer. A stop can cut a
// statement of that record short before the walk sees it, as on one job: the next record then
// still shows its header and footer.
::testing::AssertionResult StoppedAtARecord(const std::vector<std::string>& stopped,
                                            const std::vector<std::string>& full) {
  std::size_t i = 0;
  while (i < stopped.size() && i < full.size() && stopped[i] == full[i]) ++i;
  std::size_t footer = i == stopped.size() ? i - 1 : i;
  if (stopped.empty() || stopped[footer].substr(0, 2) != "F ") {
    return ::testing::AssertionFailure() << "line " << footer + 1 << " is no footer";
  }
  std::size_t header = footer;
  while (header > 0 && stopped[header - 1].substr(0, 2) != "H ") --header;
  if (header == 0 || stopped[header - 1] != "H " + stopped[footer].substr(2)) {
    return ::testing::AssertionFailure() << "'" << stopped[footer] << "' ends no record";
  }
  const std::size_t rest = stopped.size() - footer - 1;
  if (rest == 0) return ::testing::AssertionSuccess();
  if (rest == 2 && stopped[footer + 1].substr(0, 2) == "H " &&
      stopped[footer + 2] == "F " + stopped[footer + 1].substr(2)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << rest << " lines after line " << footer + 1 << ", '" << stopped[footer] << "'";
}

class JobsCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The bench's data, small: 60 customers of 1101 lines, some dozen chunks.
    big_dir_ = new testing::TempDir;
    big_db_ = big_dir_->File("big.db");
    testing::CreateSqliteDatabase(
        big_db_, testing::RunProgram(VARNO_SOURCE_DIR "/bench/make-data", {"60", "7"}));
  }
  static void TearDownTestSuite() { delete big_dir_; }

  // Lines end in LF and the clock is fixed: #Date and #Time do not keep a run on one job.
  pid_t Start(std::vector<std::string> args, bool fixed_clock = true) {
    args.insert(args.begin(), {"--eol", "lf"});
    if (fixed_clock) args.insert(args.begin(), {"--now", "2026-12-25 10:00:00"});
    return testing::StartWithProfile(VARNO_CLI_PATH, args, profile_, dir_.Path());
  }
  Result Wait(pid_t pid) { return testing::WaitForResult(pid, dir_.Path()); }
  Result Run(const std::vector<std::string>& args, bool fixed_clock = true) {
    return Wait(Start(args, fixed_clock));
  }
  Result RunJobs(const std::string& jobs, std::vector<std::string> args) {
    args.insert(args.begin(), {"--jobs", jobs});
    return Run(args);
  }

  static testing::TempDir* big_dir_;
  static std::string big_db_;
  testing::TempDir dir_;
  std::string profile_ = VARNO_SOURCE_DIR "/examples/demo.ini";
};

testing::TempDir* JobsCliTest::big_dir_ = nullptr;
std::string JobsCliTest::big_db_;

TEST_F(JobsCliTest, JobsWriteTheBytesOfOneJob) {
  // Counters of every level, totals worked out ahead, of the records below and running over
  // level 1, wrapped and edited values.
  const std::string features = dir_.Write(
      "features.tpl",
      "[#{4}{R}] [#All{4}] [name{12}] [#Sum(price){10}{R}{2}] [#Count(qty){*}]\n"
      "[SEPARATOR]\n  total [#Sum(qty){8}{R}] of [#{*}] orders, so far [#Sum(aid){8}{R}]\n"
      "[SEPARATOR]\n"
      "SELECT id AS aid, name FROM a ORDER BY id\n[SEPARATOR]\n"
      "  [#{3}] [#All{6}] [title{12}{}{}{wrap}] [bid{9}{R}{2}{,}]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT id AS bid, title FROM b WHERE a_id = :aid ORDER BY id\n"
      "[SEPARATOR]\n    [#All{8}] [product{10}] [qty{4}{R}] [price{10}{R}{2}]\n[SEPARATOR]\n"
      "[SEPARATOR]\nSELECT product, qty, price FROM c WHERE b_id = :bid ORDER BY line\n");
  struct TCase {
    std::string Template, Database;
    std::vector<std::string> Args;
  };
  const std::string bench = VARNO_SOURCE_DIR "/bench/";
  const std::string examples = VARNO_SOURCE_DIR "/examples/";
  const std::vector<TCase> cases = {
      {bench + "big.tpl", big_db_, {}},
      {bench + "big-footer.tpl", big_db_, {}},
      {bench + "big-header.tpl", big_db_, {"--oem"}},
      {bench + "big-pages.tpl", big_db_, {"--page-length", "66"}},
      {bench + "big-pages-count.tpl", big_db_, {"--page-length", "66"}},
      {features, big_db_, {"--encoding", "ISO-8859-2"}},
      {features, big_db_, {"--encoding", "CP1252"}},
      {examples + "orders.tpl", VARNO_EXAMPLE_DB, {}},
      {examples + "shipping.tpl", VARNO_EXAMPLE_DB, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Template);
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {c.Template, c.Database, "-"});
    const Result one = RunJobs("1", args);
    ASSERT_EQ(one.exit_code, 0) << one.err;
    EXPECT_FALSE(one.out.empty());
    for (const char* jobs : {"2", "3", "8"}) {
      SCOPED_TRACE(jobs);
      EXPECT_EQ(RunJobs(jobs, args), one);
    }
  }
  // The clock, read as chunks are handed out, never goes back down the report.
  const std::string clock = dir_.Write(
      "clock.tpl",
      "T [aid] [#Time{*}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id AS aid FROM a ORDER BY id\n"
      "[SEPARATOR]\n  [title]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id AS bid, title FROM b "
      "WHERE a_id = :aid ORDER BY id\n[SEPARATOR]\n    [product] [qty] [price]\n[SEPARATOR]\n"
      "[SEPARATOR]\nSELECT product, qty, price FROM c WHERE b_id = :bid ORDER BY line\n");
  const Result timed = Run({"--jobs", "4", "--verbose", clock, big_db_, "-"}, false);
  ASSERT_EQ(timed.exit_code, 0) << timed.err;
  EXPECT_EQ(timed.err.find("one job"), std::string::npos) << timed.err;
  std::vector<std::string> times;
  for (const std::string& line : Lines(timed.out)) {
    if (line.starts_with("T ")) times.push_back(line.substr(2));
  }
  ASSERT_EQ(times.size(), 60u);
  for (std::size_t i = 1; i < times.size(); ++i) {
    EXPECT_LE(times[i - 1].substr(times[i - 1].find(' ')), times[i].substr(times[i].find(' ')));
  }
  // The same to a file.
  ASSERT_EQ(RunJobs("4", {features, big_db_, dir_.File("out.txt")}).exit_code, 0);
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), RunJobs("1", {features, big_db_, "-"}).out);
}

// Pages over the whole report: each chunk's pages laid out from where the chunk before left
// them, with the page sections of the record each page's line belongs to.
TEST_F(JobsCliTest, PagesOverTheWholeReportAreTheOnesOfOneJob) {
  const std::string tpl = dir_.Write(
      "pages.tpl",
      "C [#{3}] [aid] [name{12}]\n[SEPARATOR]\n  end of [aid]\n[SEPARATOR]\n"
      "SELECT id AS aid, name FROM a ORDER BY id\n[SEPARATOR]\n  O [bid] [title{8}{}{}{wrap}]\n"
      "[SEPARATOR]\n[SEPARATOR]\nSELECT id AS bid, title FROM b WHERE a_id = :aid ORDER BY id\n"
      "[SEPARATOR]\n    [line{2}{R}] [product]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT line, product FROM c WHERE b_id = :bid ORDER BY line\n[SEPARATOR]\n"
      "[PAGE HEADER]\nP [#Page{4}{R}] [name{10}] [#] of [#All]\n\n[PAGE FOOTER]\n"
      "-- [aid] [#Page{*}] [#Date]\n");
  const std::string bare = dir_.Write(
      "bare.tpl",
      "C [aid]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id AS aid FROM a ORDER BY id\n[SEPARATOR]\n"
      "  O [bid]\n[SEPARATOR]\n  /O\n[SEPARATOR]\nSELECT id AS bid FROM b WHERE a_id = :aid "
      "ORDER BY id\n[SEPARATOR]\n    [line]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT line FROM c WHERE b_id = :bid ORDER BY line\n");
  const std::string counted = dir_.Write(
      "counted.tpl", ReadFile(bare) + "[SEPARATOR]\n[PAGE HEADER]\n[aid] [#Page] of [#Pages]\n");
  std::string few = ReadFile(counted);
  const std::string all = "FROM a ORDER BY id";
  few.replace(few.find(all), all.size(), "FROM a WHERE id <= 2 ORDER BY id");
  const std::string small = dir_.Write("small.tpl", few);
  const std::string summed = dir_.Write(
      "summed.tpl", ReadFile(tpl) + "= [#Sum(aid){8}] [#Max(aid){*}] [#Count(aid){*}]\n");
  const std::string demo = ReadFile(VARNO_SOURCE_DIR "/examples/demo.ini");
  struct TCase {
    const char* Page;
    std::string Template;
    std::vector<std::string> Args;
  };
  const std::vector<TCase> cases = {
      {"length=17\n", tpl, {}},
      {"length=23\neject=blank\nrepeat_headers=yes\nkeep=3\n", tpl, {}},
      {"length=30\nnew_page=1\nnumber=record\n", tpl, {}},
      {"length=19\nnew_page=2\neject=blank\nrepeat_headers=yes\n", tpl, {}},
      {"length=9\nkeep=2\nrepeat_headers=yes\n", bare, {}},
      // Lines kept as characters: the OEM conversion within another page than the output's.
      {"length=21\nrepeat_headers=yes\n", tpl, {"--oem", "--encoding", "CP1252"}},
      // Totals of a level 1 field in a page section, up to the record of each page.
      {"length=16\nrepeat_headers=yes\n", summed, {}},
      // #Pages: a first pass over the chunks counts them.
      {"length=25\nrepeat_headers=yes\n", counted, {}},
      {"length=15\nnew_page=1\nnumber=record\n", counted, {}},
      // Counted within the head start: written without jobs.
      {"length=25\n", small, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Page);
    profile_ = dir_.Write("pages.ini", demo + "\n[page]\n" + c.Page);
    std::vector<std::string> args = c.Args;
    args.insert(args.end(), {c.Template, big_db_, "-"});
    const Result one = RunJobs("1", args);
    ASSERT_EQ(one.exit_code, 0) << one.err;
    ASSERT_NE(one.out.find(c.Template == small ? "\nC 2 " : "\nC 60 "), std::string::npos);
    for (const char* jobs : {"2", "4"}) {
      SCOPED_TRACE(jobs);
      args.insert(args.begin(), "--verbose");
      const Result many = RunJobs(jobs, args);
      args.erase(args.begin());
      EXPECT_EQ(many.err.find("one job"), std::string::npos) << many.err;
      EXPECT_TRUE(SameText(many.out, one.out));
      EXPECT_EQ(many.exit_code, 0);
    }
  }
  // Totals of a level below: figures over every line before, which one job counts.
  const Result lower = RunJobs(
      "4",
      {"--verbose", dir_.Write("lower.tpl", ReadFile(tpl) + "= [#Sum(line)]\n"), big_db_, "-"});
  EXPECT_NE(lower.err.find("one job: the page header or footer shows totals of levels below 1"),
            std::string::npos)
      << lower.err;
}

TEST_F(JobsCliTest, ASplitOnJobsWritesTheFilesAndManifestOfOneJob) {
  const std::string tpl = VARNO_SOURCE_DIR "/bench/big.tpl";
  std::map<std::string, std::string> files[2];
  std::string manifests[2], commands[2];
  for (int i = 0; i < 2; ++i) {
    const std::string folder = dir_.File("out" + std::to_string(i));
    std::filesystem::create_directory(folder);
    Result r = RunJobs(i == 0 ? "1" : "4",
                       {"--split", "--manifest", dir_.File("m.jsonl"), "--exec", "sh", "-c",
                        "echo \"$VARNO_AID\" >>\"$1\"", "sh", dir_.File("commands"), ";", tpl,
                        big_db_, folder + "/[#{*}]-[name{*}].txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    files[i] = Files(folder);
    manifests[i] = ReadFile(dir_.File("m.jsonl"));
    for (std::size_t at; (at = manifests[i].find("out" + std::to_string(i))) != std::string::npos;)
      manifests[i].replace(at, 4, "out");
    commands[i] = ReadFile(dir_.File("commands"));
    std::filesystem::remove(dir_.File("commands"));
  }
  EXPECT_EQ(files[0].size(), 60u);
  EXPECT_EQ(files[1], files[0]);
  EXPECT_EQ(manifests[1], manifests[0]);
  // Commands run at once, each once.
  std::vector<std::string> ran = Lines(commands[1]);
  std::sort(ran.begin(), ran.end(), [](auto& a, auto& b) { return std::stoi(a) < std::stoi(b); });
  EXPECT_EQ(ran, Lines(commands[0]));

  // #Pages of each file: counted in a first pass over the chunks, each chunk's files reading
  // the counts from where the chunks before left off.
  std::string varied = ReadFile(tpl);
  // Customers of 1 to 7 orders in 7, so that files have pages of their own number.
  const std::string orders = "WHERE a_id = :aid";
  varied.replace(varied.find(orders), orders.size(), orders + " AND id % 7 <= :aid % 7");
  const std::string counted = dir_.Write(
      "counted.tpl", varied + "[SEPARATOR]\n[PAGE HEADER]\n[name] [#Page{*}]/[#Pages{*}]\n");
  for (int i = 0; i < 2; ++i) {
    const std::string folder = dir_.File("pages" + std::to_string(i));
    std::filesystem::create_directory(folder);
    const Result r = RunJobs(i == 0 ? "1" : "4", {"--verbose", "--page-length", "40", "--split",
                                                  counted, big_db_, folder + "/[aid{*}].txt"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("one job"), std::string::npos) << r.err;
    files[i] = Files(folder);
  }
  EXPECT_EQ(files[0].size(), 60u);
  EXPECT_EQ(files[1], files[0]);
  std::set<std::string> pages;
  for (const auto& [name, text] : files[0]) pages.insert(text.substr(text.find('/')));
  EXPECT_GT(pages.size(), 3u);

  // Two records of one name fail as with one job, whichever jobs rendered them.
  const std::string folder = dir_.File("same");
  std::filesystem::create_directory(folder);
  const std::vector<std::string> same = {"--split", tpl, big_db_, folder + "/[#{1}].txt"};
  const Result one = RunJobs("1", same);
  EXPECT_EQ(one.exit_code, 1);
  EXPECT_NE(one.err.find("record 10: the file name"), std::string::npos) << one.err;
  const std::map<std::string, std::string> written = Files(folder);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  EXPECT_EQ(RunJobs("4", same), one);
  EXPECT_EQ(Files(folder), written);
}

TEST_F(JobsCliTest, AnErrorIsTheFirstChunksWithTheLinesBeforeIt) {
  const std::string db = dir_.File("bad.db");
  std::filesystem::copy_file(big_db_, db);
  // Line 3 of order 4005 holds no JSON: its detail fails when the walk reaches it, some
  // forty chunks in.
  const std::string tpl = dir_.Write(
      "bad.tpl",
      "O [bid{*}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id AS bid FROM b ORDER BY id\n"
      "[SEPARATOR]\n  [line] [x] [#All]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT line, json_extract(CASE WHEN b_id = 4005 AND line = 3 THEN '{' ELSE '{\"x\":1}' "
      "END, '$.x') AS x FROM c WHERE b_id = :bid ORDER BY line\n");
  const Result one = RunJobs("1", {tpl, db, "-"});
  ASSERT_EQ(one.exit_code, 1);
  EXPECT_NE(one.err.find("bad.tpl:9: level 2 SQL: malformed JSON"), std::string::npos) << one.err;
  // The jobs count the failing chunk's records first, which fails too: its lines and the
  // error still come from the walk that writes.
  EXPECT_NE(one.out.find("O 4005\n"), std::string::npos);
  EXPECT_EQ(one.out.find("O 4006\n"), std::string::npos);
  for (const char* jobs : {"2", "8"}) EXPECT_EQ(RunJobs(jobs, {tpl, db, "-"}), one) << jobs;
  // In pages: the pages before it, as one job laid them out.
  const std::string paged =
      dir_.Write("paged.tpl", ReadFile(tpl) +
                                  "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n"
                                  "[PAGE HEADER]\n[#Page] [bid]\n[PAGE FOOTER]\n[#] --\n");
  const Result pages = RunJobs("1", {"--page-length", "13", paged, db, "-"});
  ASSERT_EQ(pages.exit_code, 1);
  EXPECT_NE(pages.out.find("\f2 "), std::string::npos);
  for (const char* jobs : {"2", "4"}) {
    EXPECT_EQ(RunJobs(jobs, {"--page-length", "13", paged, db, "-"}), pages) << jobs;
  }
  // A file output is left as it was.
  dir_.Write("old.txt", "old\n");
  EXPECT_EQ(RunJobs("4", {tpl, db, dir_.File("old.txt")}).exit_code, 1);
  EXPECT_EQ(ReadFile(dir_.File("old.txt")), "old\n");
}

// What a stop leaves is what one job leaves when stopped at some record: the lines of the
// records before it whole, then that record's lines so far and its footer.
TEST_F(JobsCliTest, AStopLeavesWhatOneJobLeavesAtTheFirstRecordNotWritten) {
  auto write = [&](const std::string& name, const std::string& n) {
    return dir_.Write(name,
                      "H [aid]\n[SEPARATOR]\nF [aid]\n[SEPARATOR]\n"
                      "SELECT id AS aid FROM a ORDER BY id\n[SEPARATOR]\n  [bid] [n] [#All]\n"
                      "[SEPARATOR]\n[SEPARATOR]\nSELECT id AS bid, " +
                          n + " AS n FROM b WHERE a_id = :aid ORDER BY id\n");
  };
  // Some milliseconds an order; the fast one gives the same lines at once.
  const std::string tpl = write("slow.tpl",
                                "(WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
                                "WHERE i < 100000) SELECT count(*) FROM r)");
  const std::vector<std::string> full =
      Lines(RunJobs("1", {write("fast.tpl", "100000"), big_db_, "-"}).out);
  for (int delay_ms : {80, 150, 600}) {
    SCOPED_TRACE(delay_ms);
    dir_.Write("old.txt", "old\n");
    pid_t pid = Start({"--jobs", "4", tpl, big_db_, dir_.File("old.txt")});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGINT);
    const Result r = Wait(pid);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
    const std::vector<std::string> stopped = Lines(ReadFile(dir_.File("old.txt")));
    EXPECT_TRUE(StoppedAtARecord(stopped, full));
  }
}

// With #Pages a stop leaves the report of a one-job run stopped at a record: in the counting
// pass, its pages counted as far as it is written; in the writing pass, all of them.
TEST_F(JobsCliTest, AStopLeavesPagesCountedAsFarAsWritten) {
  profile_ = dir_.Write("pages.ini",
                        ReadFile(VARNO_SOURCE_DIR "/examples/demo.ini") + "\n[page]\nlength=10\n");
  auto write = [&](const std::string& name, const std::string& n) {
    return dir_.Write(
        name,
        "H [aid]\n[SEPARATOR]\nF [aid]\n[SEPARATOR]\n"
        "SELECT id AS aid FROM a ORDER BY id\n[SEPARATOR]\n  [bid] [n]\n"
        "[SEPARATOR]\n[SEPARATOR]\nSELECT id AS bid, " +
            n +
            " AS n FROM b WHERE a_id = :aid ORDER BY id\n[SEPARATOR]\n"
            "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n[PAGE HEADER]\nP [#Page] of [#Pages]\n");
  };
  const std::string tpl = write("slow.tpl",
                                "(WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r "
                                "WHERE i < 100000) SELECT count(*) FROM r)");
  auto body = [](const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
      if (line.find("P ") == std::string::npos) kept.push_back(line);
    }
    return kept;
  };
  const std::vector<std::string> all =
      Lines(RunJobs("1", {write("fast.tpl", "100000"), big_db_, "-"}).out);
  const std::vector<std::string> full = body(all);
  const std::size_t all_pages = all.size() - full.size();
  // Stops early and late in the counting pass and in the writing one, by how long a run takes
  // here and now.
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(RunJobs("4", {tpl, big_db_, dir_.File("out.txt")}).exit_code, 0);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - begun)
                        .count();
  for (int percent : {10, 35, 80}) {
    const auto delay_ms = took * percent / 100;
    SCOPED_TRACE(delay_ms);
    pid_t pid = Start({"--jobs", "4", tpl, big_db_, dir_.File("out.txt")});
    std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    kill(pid, SIGINT);
    const Result r = Wait(pid);
    const std::vector<std::string> lines = Lines(ReadFile(dir_.File("out.txt")));
    if (r.exit_code == 0) {
      // The machine was quicker this time: the run ended before the stop.
      EXPECT_EQ(body(lines), full);
      continue;
    }
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.err;
    // A machine slow enough that the stop came before the first record: no page, as one job.
    if (lines.empty()) continue;
    std::size_t pages = 0;
    std::set<std::size_t> shown;
    for (const std::string& line : lines) {
      if (line.find("P ") == std::string::npos) continue;
      ++pages;
      shown.insert(std::stoul(line.substr(line.find(" of ") + 4)));
    }
    ASSERT_GT(pages, 0u);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(*shown.begin() == pages || *shown.begin() == all_pages) << *shown.begin();
    const std::vector<std::string> stopped = body(lines);
    ASSERT_FALSE(stopped.empty());
    EXPECT_TRUE(StoppedAtARecord(stopped, full));
  }
}

// A writer commits all the time: every customer line shows one state of the file, and the
// run's output is that state's.
TEST_F(JobsCliTest, AWriterCommittingMeanwhileChangesNothing) {
  for (const char* mode : {"WAL", "DELETE"}) {
    SCOPED_TRACE(mode);
    const std::string db = dir_.File(std::string(mode) + ".db");
    testing::CreateSqliteDatabase(
        db, std::string("PRAGMA journal_mode=") + mode +
                ";CREATE TABLE v (n INTEGER); INSERT INTO v VALUES (0);"
                "CREATE TABLE a (id INTEGER PRIMARY KEY);"
                "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r WHERE i < 30000)"
                " INSERT INTO a SELECT i FROM r;");
    // Level 2 reads the counter each customer: a job that read another state shows it.
    const std::string detail =
        dir_.Write("d.tpl",
                   "[id]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM a ORDER BY id\n[SEPARATOR]\n"
                   "  [n]\n[SEPARATOR]\n[SEPARATOR]\nSELECT n FROM v WHERE :id > 0\n");
    std::atomic<bool> done{false};
    std::thread writer([&] {
      sqlite3* w = nullptr;
      sqlite3_open(db.c_str(), &w);
      sqlite3_busy_timeout(w, 5000);
      while (!done) {
        sqlite3_exec(w, "UPDATE v SET n = n + 1", nullptr, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      sqlite3_close(w);
    });
    for (int run = 0; run < 5; ++run) {
      const Result r = RunJobs("4", {detail, db, "-"});
      ASSERT_EQ(r.exit_code, 0) << r.err;
      const std::vector<std::string> lines = Lines(r.out);
      ASSERT_EQ(lines.size(), 60000u);
      for (std::size_t i = 3; i < lines.size(); i += 2) ASSERT_EQ(lines[i], lines[1]) << i;
    }
    done = true;
    writer.join();
  }
}

TEST_F(JobsCliTest, PostgreSQLJobsReadTheRunsSnapshot) {
  testing::TPostgresServer server;
  server.RunSql(
      "CREATE TABLE a (id integer, name text);"
      "INSERT INTO a SELECT i, 'customer ' || i FROM generate_series(1, 400) i;"
      "CREATE TABLE b (id integer, a_id integer, title text);"
      "INSERT INTO b SELECT i, (i - 1) / 20 + 1, 'order ' || i FROM generate_series(1, 8000) i;");
  profile_ = dir_.Write("pg.ini", server.Alias());
  setenv("PGPASSWORD", testing::TPostgresServer::kPassword, 1);
  const std::string tpl = dir_.Write(
      "pg.tpl",
      "[#] [name] [#Sum(id){8}]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT id AS aid, name FROM a ORDER BY id\n[SEPARATOR]\n  [id] [title]\n"
      "[SEPARATOR]\n[SEPARATOR]\nSELECT id, title FROM b WHERE a_id = :aid ORDER BY id\n");
  const Result one = RunJobs("1", {tpl, "pg", "-"});
  ASSERT_EQ(one.exit_code, 0) << one.err;
  EXPECT_EQ(Lines(one.out).size(), 8400u);
  EXPECT_TRUE(SameText(RunJobs("4", {"--verbose", tpl, "pg", "-"}).out, one.out));
  // A change committed after the jobs began is not seen by any of them.
  pid_t pid = Start({"--jobs", "4", tpl, "pg", "-"});
  server.RunSql("UPDATE b SET title = 'changed'; DELETE FROM a WHERE id > 200;");
  Result r = Wait(pid);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(r.out == one.out || r.out.find("changed") != std::string::npos) << r.err;
  if (r.out != one.out) {
    EXPECT_EQ(r.out.find("order "), std::string::npos);
  }
  // #Pages: both passes read one snapshot, so the pages counted are the pages written, while
  // a change is committed between them.
  server.RunSql(
      "DROP TABLE b; CREATE TABLE b (id integer, a_id integer, title text);"
      "INSERT INTO b SELECT i, (i - 1) / 20 + 1, 'order ' || i "
      "FROM generate_series(1, 8000) i;");
  const std::string paged =
      dir_.Write("paged.tpl", ReadFile(tpl) +
                                  "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n"
                                  "[PAGE HEADER]\nP [#Page{*}] of [#Pages{*}]\n");
  const std::vector<std::string> args = {"--page-length", "13", paged, "pg", "-"};
  const Result pages = RunJobs("1", args);
  ASSERT_EQ(pages.exit_code, 0) << pages.err;
  std::vector<std::string> with_jobs = {"--jobs", "4"};
  with_jobs.insert(with_jobs.end(), args.begin(), args.end());
  EXPECT_EQ(RunJobs("4", args), pages);
  pid = Start(with_jobs);
  server.RunSql("DELETE FROM b WHERE id % 3 = 0;");
  r = Wait(pid);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::size_t written = 0;
  std::set<std::string> counts;
  for (const std::string& line : Lines(r.out)) {
    const std::size_t at = line.find("P ");
    if (at == std::string::npos || (at > 0 && line[at - 1] != '\f')) continue;
    ++written;
    counts.insert(line.substr(line.find(" of ") + 4));
  }
  EXPECT_EQ(counts, std::set<std::string>{std::to_string(written)});
}

}  // namespace
}  // namespace varno
