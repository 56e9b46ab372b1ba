// Reports printed through the real varno-cli: raw text queues, CUPS options, named queues.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testing/pdf_text.h"
#include "testing/private_cupsd.h"
#include "testing/run_program.h"
#include "testing/socket_printer.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;

struct Result {
  int exit_code = -1;
  std::string err;
};

// Each test gets its own folder, CUPS server and socket printer. Tests vary a run by rewriting
// profile_ or tpl_ and passing other arguments to Run.
class CliPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::CreateSqliteDatabase(db_, R"(
      CREATE TABLE m (name VARCHAR(5));
      INSERT INTO m VALUES ('Noël'), ('Zoë');
    )");
    // Each record on a page of its own.
    tpl_ = dir_.Write("t.tpl",
                      "\f[name] \xe2\x82\xac\n[SEPARATOR]\n[SEPARATOR]\n"
                      "SELECT name FROM m ORDER BY name\n");
    // The file queues differ in paper size and leave their output in a file per queue, so a test
    // can tell which queue took a job. The default, office, should stay empty whenever another
    // queue is named.
    cupsd_.AddFileQueue("office", "A4");
    cupsd_.AddFileQueue("letter", "Letter");
    cupsd_.AddRawQueue("receipt", printer_.Uri());
    cupsd_.SetDefault("office");
  }

  Result Run(std::vector<std::string> args) {
    args.insert(args.begin(), "-q");
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so the test process keeps its own environment. The child keeps the
      // test's working directory, so relative output names resolve there.
      setenv("VARNO_INI", profile_.c_str(), 1);
      int err = open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      testing::ExecProgram(VARNO_CLI_PATH, args);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    // Follows the shell's convention: exit(1) gives 1, while a run ended by SIGTERM (15) gives
    // 143.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.err = ReadFile(dir_.File("stderr"));
    return r;
  }

  testing::TempDir dir_;
  testing::TPrivateCupsd cupsd_;
  testing::TSocketPrinter printer_;
  // Only the path is set here; SetUp creates the database. Initializers run in declaration order,
  // so dir_ must stay above db_ and profile_.
  std::string db_ = dir_.File("t.db");
  std::string tpl_;
  std::string profile_ = dir_.Write("p.ini", "");
};

// Runs the same report to a file and then to the raw queue, and expects the printer to receive the
// file's bytes once per copy.
TEST_F(CliPrintTest, RawQueueGetsTheBytesAFileWould) {
  const struct {
    std::vector<std::string> Options;
    std::string Printer;  // [printer] keys
    int Copies;
  } cases[] = {
      {{}, "raw=yes\n", 1},
      {{"--encoding", "CP437", "--eol", "lf"}, "raw=yes\noptions=copies=2\n", 2},
      {{"--oem"}, "name=receipt\nraw=YES\n", 1},
  };
  // Counts across the cases, because they share one printer; the last job in the list is then the
  // current case's.
  std::size_t jobs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Printer);
    profile_ = dir_.Write("p.ini", "[printer]\n" + c.Printer);
    std::vector<std::string> args = c.Options;
    args.insert(args.end(), {tpl_, db_, dir_.File("out.txt")});
    ASSERT_EQ(Run(args).exit_code, 0);
    const std::string file = ReadFile(dir_.File("out.txt"));
    // Without a form feed in the file, the comparison would not show that page breaks reach the
    // printer.
    ASSERT_NE(file.find('\f'), std::string::npos);

    // A profile with a name= key is tested with plain PRN, so the queue must come from the
    // profile; the others name it in the output argument.
    args.back() = c.Printer.find("name=") == std::string::npos ? "PRN:receipt" : "PRN";
    const Result r = Run(args);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::string expected;
    for (int i = 0; i < c.Copies; ++i) expected += file;
    EXPECT_EQ(printer_.Jobs(++jobs).back(), expected);
  }
  // Checked only after the jobs are done, since a job sent to office by mistake might not have
  // written its file yet.
  cupsd_.WaitForJobs();
  EXPECT_FALSE(std::filesystem::exists(cupsd_.OutputFile("office")));
}

// The queue in the output argument wins over the profile's name=office, and its prefix may be in
// lower case.
TEST_F(CliPrintTest, PrnNameChoosesTheQueue) {
  profile_ = dir_.Write("p.ini", "[printer]\nname=office\n");
  tpl_ =
      dir_.Write("t.tpl", "[name]\n[SEPARATOR]\n[SEPARATOR]\nSELECT name FROM m ORDER BY name\n");
  Result r = Run({tpl_, db_, "prn:letter"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  cupsd_.WaitForJobs();
  EXPECT_EQ(testing::PdfText(cupsd_.OutputFile("letter")), "Noël\nZoë\n\f");
  // Letter paper is 8.5 inches wide, at 72 points an inch: 612.
  EXPECT_EQ(testing::PdfInfo(cupsd_.OutputFile("letter")).Width, 612);
  EXPECT_FALSE(std::filesystem::exists(cupsd_.OutputFile("office")));

  const struct {
    std::string Output;
    std::string Error;
  } failures[] = {
      {"PRN:nosuch", "varno-cli: Cannot print: printer 'nosuch' does not exist\n"},
      {"PRN:", "varno-cli: the output 'PRN:' names no printer queue (PRN:NAME)\n"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.Output);
    r = Run({tpl_, db_, f.Output});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, f.Error);
    // A refused printer name must not be taken for the name of a file to write.
    EXPECT_FALSE(std::filesystem::exists(f.Output));
  }
}

// The pages of a report written to a file: split at form feeds, or, without any, every length
// lines (pages padded with blank lines). Each page as its first line, without blanks at the end.
std::vector<std::string> FirstLines(const std::string& text, int length) {
  std::vector<std::string> firsts;
  const bool form_feeds = text.find('\f') != std::string::npos;
  int line = 0;
  for (std::size_t at = 0; at < text.size(); ++line) {
    const std::size_t end = text.find('\n', at);
    std::string_view row(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
    const bool starts_page = form_feeds ? (line == 0 || row.starts_with('\f')) : line % length == 0;
    if (starts_page) {
      firsts.emplace_back(row.substr(row.starts_with('\f') ? 1 : 0));
      // For a row of blanks alone, find_last_not_of returns npos, and npos + 1 wraps to 0, so the
      // whole string is erased.
      firsts.back().erase(firsts.back().find_last_not_of(' ') + 1);
    }
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return firsts;
}

TEST_F(CliPrintTest, PagesOfALengthArePrintedOneASheet) {
  const struct {
    int Length;
    int Records;
    const char* Page;  // more keys of [page]
  } cases[] = {{3, 7, ""}, {3, 6, "eject=blank\n"}, {66, 150, ""}};
  // At one line a record, 7 records on pages of 3 and 150 on pages of 66 leave the last page
  // partly filled (1 and 18 lines), while 6 on pages of 3 end exactly at a page boundary.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.Length) + " " + c.Page);
    const std::string pdf = dir_.File("pages.pdf");
    profile_ = dir_.Write("p.ini", "[printer]\nfile=" + pdf + "\ncolumns=20\n[page]\nlength=" +
                                       std::to_string(c.Length) + "\n" + c.Page);
    const std::string tpl =
        dir_.Write("n.tpl",
                   "record [i]\n[SEPARATOR]\n[SEPARATOR]\nWITH RECURSIVE n(i) AS (SELECT 1 UNION "
                   "ALL SELECT i + 1 FROM n WHERE i < " +
                       std::to_string(c.Records) + ") SELECT i FROM n\n");
    // FirstLines splits at line feeds and trims only spaces, so a carriage return would stay in
    // the expected text.
    ASSERT_EQ(Run({"--eol", "lf", tpl, db_, dir_.File("out.txt")}).exit_code, 0);
    const std::vector<std::string> pages = FirstLines(ReadFile(dir_.File("out.txt")), c.Length);
    ASSERT_EQ(pages.front(), "record 1");

    const Result r = Run({tpl, db_, "PRN"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Stops the test on a mismatch, because the loop below reads a PDF page for each expected one.
    ASSERT_EQ(testing::PdfInfo(pdf).Pages, static_cast<int>(pages.size()));
    for (std::size_t p = 0; p < pages.size(); ++p) {
      const std::string text = testing::SqueezeBlanks(testing::PdfText(pdf, p + 1));
      EXPECT_EQ(text.substr(0, text.find('\n')), pages[p]) << "page " << p + 1;
    }
  }
}

// Pages over the whole report on several jobs are the sheets of one job.
TEST_F(CliPrintTest, APagedReportOnJobsPrintsTheSheetsOfOneJob) {
  const std::string pdf = dir_.File("jobs.pdf");
  profile_ = dir_.Write(
      "p.ini", "[printer]\nfile=" + pdf + "\ncolumns=20\n[page]\nlength=100\nrepeat_headers=yes\n");
  std::string tpl =
      "record [i]\n[SEPARATOR]\n[SEPARATOR]\nWITH RECURSIVE n(i) AS (SELECT 1 UNION "
      "ALL SELECT i + 1 FROM n WHERE i < 50000) SELECT i FROM n\n";
  // Separators with nothing between them leave the sections between the SQL and the page header
  // empty.
  for (int i = 0; i < 7; ++i) tpl += "[SEPARATOR]\n";
  tpl = dir_.Write("jobs.tpl", tpl + "[PAGE HEADER]\npage [#Page] at [i]\n");
  std::string texts[2];
  for (int i = 0; i < 2; ++i) {
    const Result r = Run({"--verbose", "--jobs", i == 0 ? "1" : "4", tpl, db_, "PRN"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("one job"), std::string::npos) << r.err;
    // Read before the next run, which writes to the same PDF.
    texts[i] = testing::PdfText(pdf);
  }
  // The page header takes one of the 100 lines, leaving 99 records a page: 505 pages hold 49995,
  // and the last 5 need page 506.
  EXPECT_EQ(testing::PdfInfo(pdf).Pages, 506);
  // Compared inside EXPECT_TRUE, so that a failure does not print two texts of 50000 records.
  EXPECT_TRUE(texts[1] == texts[0]);
}

}  // namespace
}  // namespace varno
