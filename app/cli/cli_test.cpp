// Runs the real varno-cli binary and looks at its output, messages and exit code.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/cli/cli.h"
#include "testing/pdf_text.h"
#include "testing/postgres_server.h"
#include "testing/private_cupsd.h"
#include "testing/run_program.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;
using testing::TempDir;

// What one finished run left behind. The -1 is a value Wait cannot produce, since it returns an
// exit status or 128 plus a signal number, so a Result that was never filled in cannot pass for a
// run.
struct Result {
  int exit_code = -1;
  std::string out, err;
};

// Each run writes to the same two files, "stdout" and "stderr", in the test's own folder, so one
// run must be waited for before the next is started; otherwise the second truncates what the first
// has yet to show. Tests steer a run through its arguments, its standard input, profile_ and the
// environment of the test process, which the child inherits.
class CliTest : public ::testing::Test {
 protected:
  // Starts varno-cli with the example profile; stdin from a file, stdout and stderr to files.
  pid_t Start(const std::vector<std::string>& args, const std::string& stdin_file = "/dev/null") {
    // Returns to the caller while the child is still running, so a test can act on it in between.
    // The pid has to go to Wait, which reaps the child and collects its output.
    pid_t pid = fork();
    if (pid == 0) {
      // Set after the fork, so the variable reaches this child alone and the test process keeps
      // its own environment.
      setenv("VARNO_INI", profile_.c_str(), 1);
      int in = open(stdin_file.c_str(), O_RDONLY);
      // O_TRUNC matters as the files are reused: without it a short output would leave the tail of
      // a longer one from the run before.
      int out = open(dir_.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      testing::ExecProgram(VARNO_CLI_PATH, args);
    }
    return pid;
  }
  // Blocks until the child has ended and only then reads the files, so the output is complete.
  // Expects the "stdout" and "stderr" files to be there, which Start sees to; a test that forks by
  // itself has to create them.
  Result Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    // The shell's convention: death by signal N gives 128 + N, so SIGINT (2) gives 130 and SIGPIPE
    // (13) gives 141. A program that exits with 130 of its own accord looks the same here.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(dir_.File("stdout"));
    r.err = ReadFile(dir_.File("stderr"));
    return r;
  }
  // Start and Wait in one step, for the runs that need nothing done to them while they are going
  // on.
  Result Run(const std::vector<std::string>& args, const std::string& stdin_file = "/dev/null") {
    return Wait(Start(args, stdin_file));
  }

  TempDir dir_;
  // Not const like its neighbours: tests point it at a profile of their own before a run, and
  // Start reads it at that moment.
  std::string profile_ = VARNO_SOURCE_DIR "/examples/demo.ini";
  const std::string db_ = VARNO_EXAMPLE_DB;
  const std::string tpl_ = VARNO_SOURCE_DIR "/examples/orders.tpl";
  // The exact bytes of the example report, line ends included, as the tests compare it whole.
  const std::string expected_ = ReadFile(VARNO_SOURCE_DIR "/examples/orders.expected.txt");
};

TEST_F(CliTest, WritesTheReportToAFileOrStandardOutput) {
  // Quiet on success when standard error is no terminal, as under cron.
  Result r = Run({tpl_, db_, dir_.File("out.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), expected_);
  // Standard error is a file here as well, so it is --verbose that brings out the final word.
  r = Run({"--verbose", tpl_, db_, dir_.File("out.txt")});
  EXPECT_EQ(r.err, "varno-cli: Done\n");
  // With both options, and -q given last, the run stays silent.
  EXPECT_EQ(Run({"-v", "-q", tpl_, db_, "-"}).err, "");

  // An empty OUTPUT argument stands for standard output just as "-" does.
  for (const char* output : {"-", ""}) {
    r = Run({"--quiet", tpl_, db_, output});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_);
  }
}

TEST_F(CliTest, ConvertsToTheOemCodePage) {
  // The template is UTF-8: C3 A8 is è and E2 82 AC is the euro sign.
  std::string tpl = dir_.Write("t.tpl",
                               "Cr\xC3\xA8me \xE2\x82\xAC [name]\n[SEPARATOR]\n[SEPARATOR]\n"
                               "SELECT name FROM customers WHERE id = 2\n");
  Result r = Run({"--oem", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // In the OEM page è is 8A and ë is 89, one byte each, while the euro sign has no place there and
  // becomes "?". The name is padded after counting characters: 14 for "Brasserie Noël" and 6
  // blanks make the column's 20.
  EXPECT_EQ(r.out, "Cr\x8Ame ? Brasserie No\x89l      \r\n");
}

TEST_F(CliTest, OldTemplatesInWindows1252) {
  // The profile makes the template's bytes Windows-1252, where E8 is è and 80 is the euro sign.
  // Read as UTF-8 the same bytes would not be valid.
  profile_ = dir_.Write("cp1252.ini", "[intl]\nsCodePage=CP1252\n");
  std::string tpl = dir_.Write("t.tpl",
                               "Cr\xE8me \x80 [name]\n[SEPARATOR]\n[SEPARATOR]\n"
                               "SELECT name FROM customers WHERE id IN (2, 3)\n");
  Result r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Database text is UTF-8; the output is in the template's code page, "?" where it has none.
  EXPECT_EQ(r.out,
            "Cr\xE8me \x80 Brasserie No\xEBl      \r\nCr\xE8me \x80 C?lin Textiles      \r\n");
  // The OEM page takes the place of the template's for output: E8 comes out as 8A, and the euro
  // sign, which Windows-1252 could still hold, turns into "?".
  r = Run({"--oem", tpl, db_, "-"});
  EXPECT_EQ(r.out, "Cr\x8Ame ? Brasserie No\x89l      \r\nCr\x8Ame ? C?lin Textiles      \r\n");
}

TEST_F(CliTest, ArgumentsAndOptions) {
  // This hint follows errors in the command line itself, those with exit code 2. Failures of a run
  // that was asked for correctly exit with 1 and do not carry it.
  const std::string try_help = "Try 'varno-cli --help'.\n";
  const std::string missing = dir_.File("missing.tpl");
  // Each case is one whole run. Exit code 2 stands for a command line that cannot be used, 1 for a
  // run that failed, 0 for success.
  struct Case {
    std::vector<std::string> args;
    std::string profile;  // VARNO_INI, when not the example's
    int exit_code;
    std::string err;  // the whole of standard error
  } cases[] = {
      {{}, "", 2, "varno-cli: expected TEMPLATE DATABASE [OUTPUT], got 0 arguments\n" + try_help},
      {{"a"}, "", 2, "varno-cli: expected TEMPLATE DATABASE [OUTPUT], got 1 argument\n" + try_help},
      {{tpl_, db_, "-", "extra"},
       "",
       2,
       "varno-cli: expected TEMPLATE DATABASE [OUTPUT], got 4 arguments\n" + try_help},
      {{"-qx", "a", "b", "c"}, "", 2, "varno-cli: unknown option '-x' in '-qx'\n" + try_help},
      {{"a", "b", "c", "-qp"}, "", 2, "varno-cli: option '--param' needs a value\n" + try_help},
      {{"--bogus", "a", "b", "c"}, "", 2, "varno-cli: unknown option '--bogus'\n" + try_help},
      {{"a", "b", "c", "--eol"}, "", 2, "varno-cli: option '--eol' needs a value\n" + try_help},
      {{"--eol=cr", "a", "b", "c"},
       "",
       2,
       "varno-cli: --eol: expected crlf or lf, got 'cr'\n" + try_help},
      {{"--encoding", "NO-SUCH-PAGE", "a", "b", "c"},
       "",
       2,
       "varno-cli: --encoding: Unknown code page 'NO-SUCH-PAGE'\n" + try_help},
      {{missing, db_, "-"},
       "",
       1,
       "varno-cli: Cannot open '" + missing + "': No such file or directory\n"},
      {{tpl_, db_, "-"},
       dir_.File("none.ini"),
       1,
       "varno-cli: VARNO_INI: Cannot read '" + dir_.File("none.ini") +
           "': No such file or directory\n"},
      {{tpl_, db_, "-"},
       dir_.Path(),
       1,
       "varno-cli: Cannot read '" + dir_.Path() + "': Is a directory\n"},
      {{"--help"}, "", 0, ""},
      {{"--version"}, "", 0, ""},
  };
  // Kept aside because the loop overwrites profile_, which is what Start hands to the program.
  const std::string example_profile = profile_;
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Set for every case, so that the missing profile of one case does not carry over into the
    // next.
    profile_ = c.profile.empty() ? example_profile : c.profile;
    Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err, c.err);
    // An error must leave standard output empty, as a pipe behind it would take the text for a
    // report. The cases with exit code 0 do print there, and are looked at after the loop.
    if (c.exit_code != 0) {
      EXPECT_EQ(r.out, "");
    }
  }
  profile_ = example_profile;
  const std::string help = Run({"--help"}).out;
  // Pieces rather than the whole text, so the help can be reworded as long as it still names these
  // options, files and manual pages.
  for (const char* part : {"usage: varno-cli", "--split", "--eol crlf|lf", "$VARNO_INI",
                           "~/.config/varno/varno.ini", "varno-cli(1)", "varno.ini(5)"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  // "varno-cli " is 10 characters long; the version number behind it is left unchecked, so a new
  // release does not break the test.
  EXPECT_EQ(Run({"--version"}).out.substr(0, 10), "varno-cli ");
}

TEST_F(CliTest, NoOutputIsStandardOutput) {
  Result r = Run({tpl_, db_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected_);
  // A bundle of three: -q, -v, and -p, which takes the next argument, "unused=1", as its value.
  // That leaves two operands, so the report goes to standard output, and the extra parameter does
  // not stop it.
  r = Run({"-qvp", "unused=1", tpl_, db_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected_);
  EXPECT_NE(Run({"--help"}).out.find("TEMPLATE DATABASE [OUTPUT]"), std::string::npos);
}

TEST_F(CliTest, TemplateFromStandardInput) {
  // The first "-" is the template and the last is the output; the second argument of Run connects
  // the template file to the child's standard input.
  Result r = Run({"-", db_, "-"}, tpl_);
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected_);
  std::string bad = dir_.Write("bad.tpl", "ok\n\xFF\n");
  r = Run({"-", db_, "-"}, bad);
  EXPECT_EQ(r.exit_code, 1);
  // "varno-cli: standard input:2: " is 29 characters: 11 for the program's name, 14 for the source
  // and 4 for the line. The words of the decoding error behind it are left open.
  EXPECT_EQ(r.err.substr(0, 29), "varno-cli: standard input:2: ") << r.err;
}

TEST_F(CliTest, LineEndsAndEncoding) {
  std::string tpl = dir_.Write("t.tpl",
                               "Cr\xC3\xA8me [name]\n[SEPARATOR]\n[SEPARATOR]\n"
                               "SELECT name FROM customers WHERE id IN (1, 2)\n");
  Result r = Run({"--eol", "lf", tpl, db_, "-"});
  // Both names fill 20 characters: 13 and 7 blanks, 14 and 6. The ë takes two bytes in UTF-8 but
  // counts as one character, so the columns stay aligned.
  EXPECT_EQ(r.out, "Cr\xC3\xA8me Andersen & Co       \nCr\xC3\xA8me Brasserie No\xC3\xABl      \n");
  // The value of --eol is taken in either letter case, and both options accept the form with "=".
  r = Run({"--encoding=cp1252", "--eol=CRLF", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Cr\xE8me Andersen & Co       \r\nCr\xE8me Brasserie No\xEBl      \r\n");
  // Over the profile's code page, and over the OEM page that --oem writes in.
  profile_ = dir_.Write("cp1252.ini", "[intl]\nsCodePage=CP1252\n");
  std::string tpl1252 = dir_.Write("t1252.tpl", "Cr\xE8me \x80\n[SEPARATOR]\n[SEPARATOR]\n");
  // The profile still says how the template is read, as Windows-1252; --encoding says how the
  // report is written. So E8 becomes C3 A8 and 80 becomes E2 82 AC.
  EXPECT_EQ(Run({"--encoding", "UTF-8", tpl1252, db_, "-"}).out, "Cr\xC3\xA8me \xE2\x82\xAC\r\n");
  // The text still passes through the OEM page before it is written as UTF-8: è exists there and
  // survives, the euro sign does not and arrives as "?".
  EXPECT_EQ(Run({"--oem", "--encoding", "UTF-8", tpl1252, db_, "-"}).out, "Cr\xC3\xA8me ?\r\n");
}

// The line end comes from --eol if given, else from the profile's [varno] section, else it is
// CRLF. Section, key and value are read without regard to letter case.
TEST_F(CliTest, TheProfileChoosesTheLineEnd) {
  const std::string tpl = dir_.Write("t.tpl", "a\nb\n[SEPARATOR]\n[SEPARATOR]\n");
  // err holds just the part after the profile's path, which is not known until the file has been
  // written; the loop puts "varno-cli: " and the path in front.
  struct Case {
    std::string profile;
    std::vector<std::string> options;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"", {}, 0, "a\r\nb\r\n", ""},
      {"[varno]\neol=lf\n", {}, 0, "a\nb\n", ""},
      {"[VARNO]\nEOL = CRLF\n", {}, 0, "a\r\nb\r\n", ""},
      {"[varno]\neol=lf\n", {"--eol=crlf"}, 0, "a\r\nb\r\n", ""},
      {"[varno]\neol=crlf\n", {"--eol=lf"}, 0, "a\nb\n", ""},
      {"\n[varno]\neol=cr\n", {}, 1, "", ":3: [varno] eol: expected crlf or lf, got 'cr'\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    profile_ = dir_.Write("eol.ini", c.profile);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {tpl, db_, "-"});
    Result r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err.empty() ? "" : "varno-cli: " + profile_ + c.err);
  }
}

TEST_F(CliTest, StandardOutputClosedByItsReader) {
  // Far more than one buffer of output, so the run is still writing when the reader goes.
  std::string tpl = dir_.Write(
      "long.tpl",
      "[i{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
      "SELECT i FROM n\n");
  // Wait reads a "stdout" file, but this child writes into a pipe and creates none, so an empty
  // one is put there first.
  dir_.Write("stdout", "");
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  // Forked by hand, because Start would connect standard output to a file and this test needs a
  // pipe whose reader can go away.
  pid_t pid = fork();
  if (pid == 0) {
    setenv("VARNO_INI", profile_.c_str(), 1);
    int err = open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(pipe_fds[1], 1);
    dup2(err, 2);
    // The child must not keep the reading end: as long as any process holds it open the pipe still
    // has a reader, and writing to it would block instead of failing.
    close(pipe_fds[0]);
    execl(VARNO_CLI_PATH, VARNO_CLI_PATH, tpl.c_str(), db_.c_str(), "-", nullptr);
    // Reached only when execl fails. _exit leaves without running the exit handlers of the test
    // process that was copied by the fork, and 127 cannot be mistaken for the expected 141.
    _exit(127);
  }
  // With the parent's copy of the writing end closed, a child that dies early makes the read below
  // return 0 rather than wait forever.
  close(pipe_fds[1]);
  char first[3] = {};
  ASSERT_EQ(read(pipe_fds[0], first, 3), 3);
  close(pipe_fds[0]);  // as head -1 does once it has its line
  // first has room for the three bytes and no terminator, hence the explicit length.
  EXPECT_EQ(std::string(first, 3), "1\r\n");
  Result r = Wait(pid);
  // 128 + 13, the status of a program ended by SIGPIPE. There is no message either: a reader that
  // has seen enough is not an error.
  EXPECT_EQ(r.exit_code, 141);
  EXPECT_EQ(r.err, "");

  // A write error of another kind stays an error.
  pid = fork();
  if (pid == 0) {
    setenv("VARNO_INI", profile_.c_str(), 1);
    // Each write to /dev/full fails with ENOSPC, which gives a write error that is not a vanished
    // reader.
    int full = open("/dev/full", O_WRONLY);
    int err = open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(full, 1);
    dup2(err, 2);
    execl(VARNO_CLI_PATH, VARNO_CLI_PATH, tpl.c_str(), db_.c_str(), "-", nullptr);
    _exit(127);
  }
  r = Wait(pid);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: Cannot write standard output: No space left on device\n");
}

TEST_F(CliTest, AFailureNamesItsCauseAndWritesNoFile) {
  std::string tpl = dir_.Write("t.tpl",
                               "[name]\n[SEPARATOR]\n[nmae]\n[SEPARATOR]\n"
                               "SELECT name FROM customers ORDER BY id\n");
  std::string out = dir_.File("out.txt");
  Result r = Run({tpl, db_, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: " + tpl +
                       ":3: level 1 footer: Field 'nmae' not found; the columns are name\n");
  // Not even an empty or partial file may remain under the name that was asked for.
  EXPECT_EQ(access(out.c_str(), F_OK), -1);

  // The template still has its bad field, yet the error reported is the missing folder of the
  // output.
  r = Run({tpl, db_, dir_.File("no/such/dir/out.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("No such file or directory"), std::string::npos) << r.err;
}

TEST_F(CliTest, AnInterruptStopsTheRunCleanly) {
  // A million numbers, with a footer per record; the interrupt comes while they are written.
  std::string tpl = dir_.Write(
      "long.tpl",
      "n [i{*}]\n[SEPARATOR]\nend [i{*}]\n[SEPARATOR]\n"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) "
      "SELECT i FROM n\n");
  // A report it replaces: the new one is written to a temporary file beside it until the run
  // ends.
  std::string out = dir_.Write("out.txt", "old\r\n");
  pid_t pid = Start({tpl, db_, out});
  // The ".varno-" in its name marks the temporary file, and its appearance in the folder shows
  // that the run has got as far as opening its output.
  auto writing = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().filename().string().find(".varno-") != std::string::npos) return true;
    }
    return false;
  };
  // Waits for the sign rather than for a fixed time, giving up after 5000 sleeps of at least 1 ms
  // each, so a run that never gets there fails the test instead of hanging it.
  for (int i = 0; i < 5000 && !writing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The file exists before it has records in it; this pause lets some be written, so that the
  // interrupt lands in the middle of them.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
  Result r = Wait(pid);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  // Read under the final name: the records up to the interrupt have replaced the old report.
  std::string text = ReadFile(out);
  ASSERT_GE(text.size(), 2u);
  // The record in progress is finished: its footer is the last line.
  std::size_t last = text.rfind("\r\n", text.size() - 3);
  // Starts after that line end and stops before the final one. In the same example it takes 12 - 3
  // - 4 = 5 characters from position 5, "end 1".
  std::string last_line = text.substr(last + 2, text.size() - last - 4);
  std::size_t header = text.rfind("n ", last);
  EXPECT_EQ(last_line.substr(0, 4), "end ");
  // Header and footer must carry the same number, which shows that the last record was written
  // whole and not cut between the two.
  EXPECT_EQ("n " + last_line.substr(4), text.substr(header, last - header));
  // A complete report would be larger: 10 bytes of fixed text per record and its number twice, so
  // 10,000,000 + 2 × 5,888,896 = 21,777,792 bytes.
  EXPECT_LT(text.size(), 20'000'000u) << "the run went on to the end";
}

TEST_F(CliTest, SplitsTheReportIntoOneFilePerRecord) {
  const std::string db = dir_.File("inv.db");
  testing::CreateSqliteDatabase(db,
                                "CREATE TABLE inv (id INTEGER, who TEXT, tag TEXT);"
                                "INSERT INTO inv VALUES (7, 'Ann', 'a'), (9, 'Bob', 'b');"
                                "CREATE TABLE line (inv_id INTEGER, what TEXT);"
                                "INSERT INTO line VALUES (7, 'nails'), (7, 'glue'), (9, 'rope');");
  // Builds the same master and detail around different level 1 statements. An empty sql leaves the
  // line out altogether, for the case in which level 1 has no SQL. Each call rewrites the one
  // t.tpl.
  auto tpl = [&](const std::string& sql) {
    return dir_.Write("t.tpl",
                      "Invoice [id{*}] for [who{*}] ([#{*}])\n[SEPARATOR]\nend\n[SEPARATOR]\n" +
                          (sql.empty() ? "" : sql + "\n") +
                          "[SEPARATOR]\n  [what{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
                          "SELECT what FROM line WHERE inv_id = :id ORDER BY rowid\n");
  };
  // The reports get a folder of their own, apart from the template, the database and the output
  // files of the runs.
  const std::string out = dir_.Path() + "/out";
  ASSERT_EQ(mkdir(out.c_str(), 0700), 0);
  // The output name is itself a template, filled in for each record of level 1. Record 1 with id 7
  // gives invoice-7-1.txt.
  Result r = Run({"--split", tpl("SELECT id, who FROM inv ORDER BY id"), db,
                  out + "/invoice-[id{*}]-[#{*}].txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(out + "/invoice-7-1.txt"),
            "Invoice 7 for Ann (1)\r\n  nails\r\n  glue\r\nend\r\n");
  // "#" goes on counting over the files: the second file holds record 2, not a record 1 of its
  // own.
  EXPECT_EQ(ReadFile(out + "/invoice-9-2.txt"), "Invoice 9 for Bob (2)\r\n  rope\r\nend\r\n");

  // Names a split report refuses. Some can be judged from the pattern alone, before anything is
  // read; others, such as a duplicate or a way out of the folder, show only once a record's values
  // are in place.
  struct Case {
    std::string sql, pattern, err;
  } cases[] = {
      {"SELECT id, 'same' AS who FROM inv ORDER BY id", out + "/dup-[who{*}].txt",
       "varno-cli: level 1: record 2: the file name '" + out +
           "/dup-same.txt' was given by record 1 already\n"},
      {"SELECT id, '../up' AS who FROM inv", out + "/p-[who{*}]",
       "varno-cli: level 1: record 1: the file name '" + out + "/p-../up' leaves the folder '" +
           out + "/'\n"},
      {"SELECT id, '..' AS who FROM inv", out + "/[who{*}]",
       "varno-cli: level 1: record 1: the file name '" + out + "/..' names no file\n"},
      {"SELECT id, 'x' AS who FROM inv", out + "/[who]/a.txt",
       "varno-cli: the file name '" + out +
           "/[who]/a.txt' of a split report has placeholders in its folder; they belong in "
           "the last part of the name\n"},
      {"", out + "/[who].txt", "varno-cli: a report split into files needs SQL at level 1\n"},
      {"SELECT id, who FROM inv", out + "/fixed.txt",
       "varno-cli: the file name '" + out +
           "/fixed.txt' of a split report has no placeholder: every record would write the "
           "same file; put one in, such as [#{*}]\n"},
      {"SELECT id, who FROM inv", out + "/none/[id{*}].txt",
       "varno-cli: the folder '" + out + "/none/' of the split report's file name '" + out +
           "/none/[id{*}].txt' does not exist\n"},
      {"SELECT id, who FROM inv", "-",
       "varno-cli: a report split into files needs a file name, not standard output or the "
       "printer\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    r = Run({"--split", tpl(c.sql), db, c.pattern});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, c.err);
  }
  // The duplicate stopped the run before its second file: only the first one was written.
  EXPECT_EQ(ReadFile(out + "/dup-same.txt"),
            "Invoice 7 for same (1)\r\n  nails\r\n  glue\r\nend\r\n");
  // The value "../up" made no file next to the folder of the reports.
  EXPECT_NE(access((dir_.Path() + "/up").c_str(), F_OK), 0);
  EXPECT_NE(access((out + "/fixed.txt").c_str(), F_OK), 0) << "written before the error";
}

// Runs varno-cli on a pseudo-terminal as its standard error (and standard output, unless
// out_file is given); returns everything the terminal received.
std::string RunOnTerminal(const char* term, const std::vector<std::string>& args,
                          const std::string& out_file, int& exit_code) {
  // The parent's end of the pseudo-terminal; whatever the child shows on its screen is read from
  // it.
  int terminal;
  // The child gets the new terminal as its standard input, output and error in one call. If it
  // fails, exit_code is left as the caller set it.
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    // A free function cannot see the fixture's profile_, so these runs use the example profile.
    setenv("VARNO_INI", VARNO_SOURCE_DIR "/examples/demo.ini", 1);
    setenv("TERM", term, 1);
    if (!out_file.empty()) {
      int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
    }
    testing::ExecProgram(VARNO_CLI_PATH, args);
  }
  std::string screen;
  char buf[4096];
  // Reads to the end before waiting for the child, which would otherwise block on a full terminal
  // buffer while the parent blocks on the child. On Linux the read fails with EIO once the child's
  // side is closed, so an error counts as the end too.
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) screen.append(buf, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  // A run killed by a signal gives -1 here, not 128 plus the signal as in Wait.
  exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return screen;
}

TEST_F(CliTest, ShowsProgressOnATerminal) {
  // 400000 records keep the run going long enough for progress to be drawn while it works.
  std::string tpl =
      dir_.Write("long.tpl",
                 "[i{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                 "SELECT i FROM n\n");
  const std::string out = dir_.File("out.txt");
  int exit_code = -1;
  // The report goes to a file, so the screen holds nothing but progress and the final word.
  std::string screen = RunOnTerminal("xterm", {tpl, db_, "-"}, out, exit_code);
  EXPECT_EQ(exit_code, 0) << screen;
  // Progress lines are rewritten in place and removed before the final word.
  EXPECT_NE(screen.find("\rlevel 1, record "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" of its group, "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" in all, "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" records/s\x1b[K"), std::string::npos) << screen;
  // 21 is the length of the whole ending: 4 for "\r\x1b[K", which clears the line, 15 for
  // "varno-cli: Done" and 2 for the line end, as the terminal turns the program's "\n" into
  // "\r\n".
  EXPECT_EQ(screen.substr(screen.size() - 21), "\r\x1b[Kvarno-cli: Done\r\n") << screen;
  EXPECT_EQ(ReadFile(out).substr(0, 6), "1\r\n2\r\n");

  // A terminal that cannot rewrite a line gets no progress, but still the final word.
  screen = RunOnTerminal("dumb", {tpl, db_, "-"}, out, exit_code);
  EXPECT_EQ(exit_code, 0) << screen;
  EXPECT_EQ(screen, "varno-cli: Done\r\n");
  EXPECT_EQ(RunOnTerminal("xterm", {"-q", tpl, db_, "-"}, out, exit_code), "");

  // The report on the same terminal: lines come as they are written, so the progress line
  // shows only in a pause between them (a detail of a million records that writes nothing),
  // and each is cleared before the next report line.
  const std::string pause = dir_.Write(
      "pause.tpl",
      "[i]\n[SEPARATOR]\nend [i]\n[SEPARATOR]\nSELECT 1 AS i UNION ALL SELECT 2\n"
      "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n"
      "WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1000000) "
      "SELECT k FROM n\n");
  // No file for the output this time, so report lines and progress share one screen and can get in
  // each other's way.
  screen = RunOnTerminal("xterm", {pause, db_, "-"}, "", exit_code);
  EXPECT_EQ(exit_code, 0);
  std::size_t drawn = 0;
  for (std::size_t at = screen.find("\rlevel "); at != std::string::npos;
       at = screen.find("\rlevel ", at + 1)) {
    const std::size_t end = screen.find("records/s\x1b[K", at);
    ASSERT_NE(end, std::string::npos);
    // Steps over "records/s" (9) and "\x1b[K" (3) to the first character after the progress line.
    const std::size_t next = end + 12;
    // That character has to be a return to the start of the line, be it for the next progress line
    // or for clearing this one; anything else would be written onto its end.
    EXPECT_EQ(screen.compare(next, 1, "\r"), 0) << screen.substr(at, 200);
    ++drawn;
  }
  // Without this the loop above would pass on a screen that never showed any progress.
  EXPECT_GT(drawn, 0u);
  std::string lines;  // the screen without the progress lines
  for (std::size_t at = 0; at < screen.size();) {
    const std::size_t progress = screen.find("\rlevel ", at);
    // When no progress line is left, progress is npos and the length is huge; substr stops at the
    // end of the text, and the next line leaves the loop.
    lines += screen.substr(at, progress - at);
    if (progress == std::string::npos) break;
    // Goes past the next clearing sequence, 4 characters long. Progress lines redrawn several
    // times before it are skipped together, since each ends in "\x1b[K" with no "\r" directly in
    // front.
    at = screen.find("\r\x1b[K", progress) + 4;
  }
  // The report's own "\r\n" becomes "\r\r\n" on its way through the terminal. The integer is
  // padded to 9 places, hence 8 blanks after the digit.
  EXPECT_EQ(lines,
            "1        \r\r\nend 1        \r\r\n2        \r\r\nend 2        \r\r\n"
            "varno-cli: Done\r\n");
}

TEST_F(CliTest, PrnPrintsTheReport) {
  // A print server of the test's own, with a queue that prints into a file, so no real printer is
  // involved.
  testing::TPrivateCupsd cupsd;
  cupsd.AddFileQueue("office", "A4");
  cupsd.SetDefault("office");
  // PRN as the output name means the default printer, which is why the queue was made the default
  // first.
  Result r = Run({tpl_, db_, "PRN"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The printed file may be read only once the queue is through with it; varno-cli having exited
  // does not show that.
  cupsd.WaitForJobs();
  // One page; the spacing of columns is the layout's, tested on its own.
  EXPECT_EQ(testing::SqueezeBlanks(testing::PdfText(cupsd.OutputFile("office"))),
            testing::SqueezeBlanks(expected_ + "\f"));

  // The server is stopped but its socket path is still configured, so the next run has an address
  // with nobody behind it. That run also shows that "prn" works in small letters.
  cupsd.Stop();
  r = Run({tpl_, db_, "prn"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "varno-cli: Cannot print: the print server '" + cupsd.SocketPath() +
                       "' is not running or cannot be reached\n");
}

TEST_F(CliTest, PrintsA132ColumnReportOnLandscapePages) {
  const std::string pdf = dir_.File("wide.pdf");
  // With file= in [printer], the pages go into that PDF and no print server is needed.
  profile_ =
      dir_.Write("p.ini", "[printer]\nfile=" + pdf + "\norientation=landscape\ncolumns=132\n");
  std::string wide;
  // The alphabet five times and "ab", 132 characters in all, so that a column lost or swapped
  // would show in the text.
  for (int i = 0; wide.size() < 132; ++i) wide += static_cast<char>('a' + i % 26);
  std::string tpl = dir_.Write("wide.tpl", wide + "\n[SEPARATOR]\n[SEPARATOR]\n");
  Result r = Run({tpl, db_, "PRN"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const testing::TPdfInfo info = testing::PdfInfo(pdf);
  EXPECT_GT(info.Width, info.Height);
  // The line came through unbroken and on one page: a wrapped line would show a second "\n", a
  // second page another "\f".
  EXPECT_EQ(testing::PdfText(pdf), wide + "\n\f");

  profile_ = dir_.Write("p.ini", "[printer]\nfile=" + pdf + "\norientation=upright\n");
  r = Run({tpl, db_, "PRN"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "varno-cli: " + profile_ +
                ":3: [printer] orientation: expected portrait or landscape, got 'upright'\n");
}

// The arguments as read, without running anything.
TEST(CliArgumentsTest, OptionsAndOperands) {
  // error is compared without the "Try" hint and line end that the other tests find on standard
  // error: the parser returns the bare message.
  struct Case {
    std::vector<const char*> argv;  // after the program name
    std::vector<std::string> operands;
    bool oem, quiet;
    TCliAction action;
    std::string error;
  } cases[] = {
      {{"t", "d", "o"}, {"t", "d", "o"}, false, false, TCliAction::kRun, ""},
      {{"t", "--oem", "d", "-q", "o"}, {"t", "d", "o"}, true, true, TCliAction::kRun, ""},
      {{"--quiet", "-", "", "-"}, {"-", "", "-"}, false, true, TCliAction::kRun, ""},
      {{"--", "--oem", "-q", "o"}, {"--oem", "-q", "o"}, false, false, TCliAction::kRun, ""},
      {{"t", "d"}, {"t", "d"}, false, false, TCliAction::kRun, ""},
      // Short options bundle as getopt's: a value takes the rest of its argument, or the next.
      {{"-qh", "t", "d"}, {}, false, true, TCliAction::kHelp, ""},
      {{"-vq", "t", "d"}, {"t", "d"}, false, true, TCliAction::kRun, ""},
      {{"-qpN=1", "t", "d"}, {"t", "d"}, false, true, TCliAction::kRun, ""},
      {{"-qp", "N=1", "t", "d"}, {"t", "d"}, false, true, TCliAction::kRun, ""},
      {{"-pq", "t", "d"},
       {},
       false,
       false,
       TCliAction::kRun,
       "varno-cli: --param: 'q' is not NAME=VALUE"},
      {{"t"},
       {"t"},
       false,
       false,
       TCliAction::kRun,
       "varno-cli: expected TEMPLATE DATABASE [OUTPUT], got 1 argument"},
      {{"-h", "--bogus"}, {}, false, false, TCliAction::kHelp, ""},
      {{"--version", "--help"}, {}, false, false, TCliAction::kVersion, ""},
      {{"t", "--check", "d"}, {"t", "d"}, false, false, TCliAction::kCheck, ""},
      {{"--check", "t"},
       {"t"},
       false,
       false,
       TCliAction::kCheck,
       "varno-cli: --check takes TEMPLATE DATABASE [OUTPUT]"},
      {{"--describe", "d", "t"}, {"d", "t"}, false, false, TCliAction::kDescribe, ""},
      {{"--describe", "d", "t", "x"},
       {"d", "t", "x"},
       false,
       false,
       TCliAction::kDescribe,
       "varno-cli: --describe takes DATABASE [TABLE]"},
      {{"t", "--oem=1", "d", "o"},
       {"t"},
       false,
       false,
       TCliAction::kRun,
       "varno-cli: unknown option '--oem=1'"},
      {{"-x", "--help"}, {}, false, false, TCliAction::kRun, "varno-cli: unknown option '-x'"},
  };
  for (const Case& c : cases) {
    // The cases leave out the program's name, so it is put in front here; the parser takes it from
    // argv[0] and starts reading behind it.
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    SCOPED_TRACE(::testing::PrintToString(argv));
    const TCliArguments parsed = ParseCliArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.Error, c.error);
    EXPECT_EQ(parsed.Options.Program, "prog");
    // Options and operands are compared after an error too, which pins down where reading stops.
    // "t --oem=1 d o" keeps only "t", and -h or --version leaves later arguments unread, so "-h
    // --bogus" is no error.
    EXPECT_EQ(parsed.Options.Operands, c.operands);
    EXPECT_EQ(parsed.Options.Oem, c.oem);
    EXPECT_EQ(parsed.Options.Quiet, c.quiet);
    EXPECT_EQ(parsed.Options.Action, c.action);
  }
}

// --param and --now are read once, into the values a run is given; a later value of a name wins.
TEST(CliArgumentsTest, ParamsAndNowAreTypedValues) {
  // Covers the three spellings of the option. In "--param=S=x" the first "=" ends the option's
  // name and the second divides the parameter S from its value x.
  const char* argv[] = {"prog",    "-p",  "n:int=5", "--param=S=x",
                        "--param", "s=y", "--now",   "2024-02-29 13:05:09",
                        "t",       "d",   "o"};
  const TCliArguments parsed = ParseCliArguments(static_cast<int>(std::size(argv)), argv);
  ASSERT_EQ(parsed.Error, "");
  // Looked up in the other letter case on purpose: names of parameters match regardless of it.
  const TFieldValue* n = parsed.Options.Params.Find(U"N");
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->Storage, TStorage::kInteger);
  EXPECT_EQ(n->Integer, 5);
  // S and s are one parameter, so the later y has replaced x.
  const TFieldValue* s = parsed.Options.Params.Find(U"s");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Bytes, "y");
  EXPECT_EQ(parsed.Options.Now, (TDateTime{2024, 2, 29, 13, 5, 9}));
}

// Writing a template: --check, --describe, --param, --now, and where run-time errors point.
class AuthoringTest : public CliTest {
 protected:
  // Gives every test a fresh database, built after the base fixture's folder exists.
  void SetUp() override {
    people_ = dir_.File("people.db");
    testing::CreateSqliteDatabase(people_, kPeopleSql);
  }

  // The template's lines, with "@" in expected output standing for its path.
  std::string Template(const std::string& text) { return dir_.Write("t.tpl", text); }
  std::string At(std::string expected, const std::string& tpl) {
    // Each search starts again at the beginning, so the path put in must not contain an "@"
    // itself, or the loop would not end.
    for (std::size_t at; (at = expected.find('@')) != std::string::npos;) {
      expected.replace(at, 1, tpl);
    }
    return expected;
  }

  // The declared types are part of what is tested: VARCHAR(10) supplies the size 10 in warnings
  // and in --describe, while TEXT has none. Ann has two pets and Bob one, and the view lets
  // --describe show something that is no table.
  static constexpr const char* kPeopleSql = R"(
    CREATE TABLE people (id INTEGER, name VARCHAR(10), amount REAL, born DATE);
    INSERT INTO people VALUES (1, 'Ann', 12.5, '2001-02-03'), (2, 'Bob', 7, '1999-12-31');
    CREATE TABLE pets (owner INTEGER, pet TEXT);
    INSERT INTO pets VALUES (1, 'cat'), (1, 'dog'), (2, 'fish');
    CREATE VIEW owners AS SELECT DISTINCT owner FROM pets;
  )";
  std::string people_;
};

TEST_F(AuthoringTest, CheckReportsErrorsAndWarningsAtTheirLines) {
  // Longer than the 255 characters a run keeps of a line, so the warning falls on column 256, the
  // first one lost.
  const std::string long_line(300, 'x');
  // out lists the findings as path:line:column, counted from 1, with "@" for the path. Warnings
  // alone leave the exit code at 0; one error makes it 1. The column is that of the template as
  // typed: "nosuch" behind two parameters is still at 50, whatever the driver put in their place.
  struct Case {
    const char* name;
    std::string tpl;
    std::vector<std::string> options;
    int exit_code;
    std::string out;
  } cases[] = {
      {"a clean template",
       "[name] [#] [#All{*}] [#Date{10}] [#Time] [amount{6}{R}{2}]\n[SEPARATOR]\n"
       "[SEPARATOR]\nSELECT id, name, amount FROM people\n",
       {},
       0,
       ""},
      {"warnings only",
       "[#date] [name{4}] [amount{3}{R}{2}]\n" + long_line +
           "\n[SEPARATOR]\n[SEPARATOR]\n"
           "SELECT name, amount FROM people\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n"
           "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\nlost\n",
       {},
       0,
       "@:1:1: warning: level 1 header: '#date' prints *ERR*; did you mean '#Date'? (the special "
       "names are #, #All, #Date, #Time, #Page, #Pages, #Sum(FIELD), #Avg(FIELD), #Min(FIELD), "
       "#Max(FIELD), #Count(FIELD) and #Param(NAME), in this letter case)\n"
       "@:1:9: warning: level 1 header: [name{4}] is 4 wide, but 'name' holds up to 10 "
       "characters: longer values are cut\n"
       "@:1:19: warning: level 1 header: [amount{3}{R}{2}] is 3 wide, but a number with 2 "
       "decimals takes at least 4: it always prints ***\n"
       "@:2:256: warning: the line is longer than 255 characters; the run keeps the first 255\n"
       "@:13:1: warning: the lines from here on come after the ninth separator; the run discards "
       "them\n"},
      {"a blank after a separator",
       "[name]\n[SEPARATOR] \n[SEPARATOR]\n[SEPARATOR]\nSELECT name FROM people\n",
       {},
       1,
       "@:2:1: warning: this line is no separator, as a separator has nothing else on its line, "
       "not even a blank; the line belongs to the section\n"
       "@:2:1: error: level 1 header: Field 'SEPARATOR' not found; the columns are name\n"},
      {"fields and parameters",
       "[fullname] ok\n[SEPARATOR]\n[SEPARATOR]\nSELECT id, name FROM people\n  WHERE id >= "
       ":from_id\n"
       "[SEPARATOR]\n[pet] [x]\n[SEPARATOR]\n[SEPARATOR]\nSELECT pet FROM pets WHERE owner = :id "
       "AND pet <> :not_pet\n[SEPARATOR]\n[SEPARATOR]\n[owner]\n",
       {},
       1,
       "@:1:1: error: level 1 header: Field 'fullname' not found; the columns are name, id\n"
       "@:5:15: error: level 1 SQL: parameter ':from_id' has no value; give it one with --param "
       "from_id=VALUE\n"
       "@:7:7: error: level 2 header: Field 'x' not found; the columns are pet\n"
       "@:10:51: error: level 2 SQL: parameter ':not_pet' is no field of level 1 and has no "
       "value; give it one with --param not_pet=VALUE\n"
       "@:13:1: error: level 3 footer: Field 'owner' not found; level 3 has no SQL\n"},
      {"parameters given",
       "[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM people WHERE id >= :from_id\n"
       "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\nSELECT pet FROM pets WHERE owner = :id AND pet <> "
       ":not_pet\n",
       {"--param", "from_id:int=1", "-p", "NOT_PET=cat"},
       0,
       ""},
      {"an error after parameters, at its column in the template",
       "[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM people\n"
       "  WHERE id >= :from_id AND name <> :not_name AND nosuch = 1\n",
       {"-p", "from_id=1", "-p", "not_name=x"},
       1,
       "@:4:50: error: level 1 SQL: no such column: nosuch\n"},
      {"statements that do not prepare",
       "[SEPARATOR]\n[SEPARATOR]\nSELECT id,\n  nme FROM people\n[SEPARATOR]\n[SEPARATOR]\n"
       "[SEPARATOR]\nSELECT 1;\nSELECT 2\n",
       {},
       1,
       "@:4:3: error: level 1 SQL: no such column: nme\n"
       "@:9:1: error: level 2 SQL: Only one SQL statement is allowed; found more after the "
       "first\n"},
      {"a template that does not load",
       "x\n\x80\n",
       {},
       1,
       "@:2:1: error: byte 0x80 at offset 0 is not valid in code page UTF-8\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tpl = Template(c.tpl);
    std::vector<std::string> args{"--check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {tpl, people_});
    Result r = Run(args);
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, At(c.out, tpl));
    // Findings are the result of --check, so they go to standard output even when the exit code is
    // 1, and standard error stays empty.
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(std::filesystem::exists(dir_.File("out.txt")));
  }

  // A template or database that does not open is named alone.
  const std::string tpl = Template("[SEPARATOR]\n[SEPARATOR]\nSELECT 1\n");
  Result r = Run({"--check", dir_.File("absent.tpl"), people_});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            At("@: error: Cannot open '@': No such file or directory\n", dir_.File("absent.tpl")));
  // The template doubles as the database: a file that exists and can be read but is not SQLite's.
  r = Run({"--check", tpl, tpl});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, At("@: error: Cannot open database '@': file is not a database\n", tpl));
  // Without a database the command line is incomplete, which is 2 and not the 1 of a failed check.
  EXPECT_EQ(Run({"--check", tpl}).exit_code, 2);
}

TEST_F(AuthoringTest, CheckAndDescribeOverADirectoryOfCsvFiles) {
  // A folder serves as the database, with each CSV file in it as a table.
  const std::string csv = dir_.File("tables");
  std::filesystem::create_directory(csv);
  dir_.Write("tables/people.csv", "id,name\n1,Ann\n2,Bob\n");
  // Gives the second column a width of 12, which a CSV file cannot state; --describe has to show
  // it below.
  dir_.Write("tables/schema.ini", "[people.csv]\nCol2=name Text Width 12\n");
  dir_.Write("tables/pets.csv", "owner,pet\n1,cat\n");
  const std::string tpl = Template(
      "[nmae]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id, name\nFROM peple\n"
      "[SEPARATOR]\n[pet]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT pet FROM pets WHERE owner = :id\n");
  Result r = Run({"--check", tpl, csv});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            At("@:4:1: error: level 1 SQL: Directory '" + csv + "': no such table: peple\n", tpl));

  r = Run({"--describe", csv});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "people\npets\n");
  // The table is found in another letter case. Its id has no entry in schema.ini and was still
  // recognised as an integer.
  r = Run({"--describe", csv, "PEOPLE"});
  EXPECT_EQ(r.out,
            "column  type     size  width\n"
            "id      integer  0     9\n"
            "name    string   12    12\n");

  // A file that does not load names itself, at a run as at a check.
  dir_.Write("tables/pets.csv", "owner,pet\n1\n");
  r = Run({"--check", tpl, csv});
  EXPECT_EQ(r.out, At("@:2:1: error: 1 value where 2 columns are expected\n", csv + "/pets.csv"));
}

TEST_F(AuthoringTest, RunTimeErrorsSayWhere) {
  const std::string csv = dir_.File("tables");
  std::filesystem::create_directory(csv);
  // Three values under a header of two. The case that uses this folder runs only SELECT 1, so it
  // fails although no statement names the table.
  dir_.Write("tables/pets.csv", "owner,pet\n1,cat,x\n");
  // Messages of a run give path and line but no column, unlike those of --check.
  struct Case {
    const char* name;
    std::string tpl;
    std::string database;
    std::string err;
  } cases[] = {
      {"a statement", "[SEPARATOR]\n[SEPARATOR]\nSELECT id\nFROM people\nWHERE nosuch = 1\n",
       people_, "varno-cli: @:5: level 1 SQL: no such column: nosuch\n"},
      {"a field",
       "[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM people\n[SEPARATOR]\n[SEPARATOR]\n[fullname]\n"
       "[SEPARATOR]\nSELECT name, id AS ident FROM people WHERE id = :id\n",
       people_,
       "varno-cli: @:6: level 2 footer: Field 'fullname' not found; the columns are name, ident\n"},
      {"a parameter", "[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM people\n  WHERE id > :from_id\n",
       people_,
       "varno-cli: @:4: level 1 SQL: parameter ':from_id' has no value; give it one with --param "
       "from_id=VALUE\n"},
      {"a parameter with a cast",
       "[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM people\n  WHERE id > :from_id::int\n", people_,
       "varno-cli: @:4: level 1 SQL: parameter ':from_id' has no value; give it one with --param "
       "from_id=VALUE\n"},
      {"the database", "[SEPARATOR]\n[SEPARATOR]\nSELECT 1\n", dir_.File("absent.db"),
       "varno-cli: Cannot open database '" + dir_.File("absent.db") +
           "': unable to open database file\n"},
      {"a file of the database", "[SEPARATOR]\n[SEPARATOR]\nSELECT 1\n", csv,
       "varno-cli: " + csv + "/pets.csv:2: 3 values where 2 columns are expected\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string tpl = Template(c.tpl);
    Result r = Run({tpl, c.database, dir_.File("out.txt")});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, At(c.err, tpl));
    // A failed run makes no file.
    EXPECT_EQ(access(dir_.File("out.txt").c_str(), F_OK), -1);
  }

  // A detail that fails when its master moves on: the detail's statement is at fault.
  const std::string tpl = Template(
      "[name]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id, name FROM people ORDER BY id\n[SEPARATOR]\n"
      "[pet]\n[SEPARATOR]\n[SEPARATOR]\nSELECT pet FROM pets\n"
      "WHERE owner = :id AND json(CASE WHEN :id = 2 THEN 'x' ELSE '1' END) IS NOT NULL\n");
  Result r = Run({tpl, people_, dir_.File("out.txt")});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, At("varno-cli: @:9: level 2 SQL: malformed JSON\n", tpl));
  // Standard output keeps the lines written before the failure.
  r = Run({tpl, people_, "-"});
  // The output ends with Ann's pets: Bob's own line is not written either.
  EXPECT_EQ(r.out, "Ann       \r\ncat\r\ndog\r\n");
}

TEST_F(AuthoringTest, ParametersAndTheFrozenClock) {
  const std::string tpl = Template(
      "[name] [born] [#Date{*}] [#Time{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT name, born FROM people WHERE id >= :from_id AND born < :before\n"
      "ORDER BY id\n");
  Result r = Run({"-q", "--param", "from_id=2", "-p", "before=2000-01-01", "--now",
                  "2024-02-29 13:05:09", tpl, people_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Bob        1999-12-31 2024-02-29 13:05:09\r\n");
  // Typed values; the last value given for a name wins.
  r = Run({"-q", "-p", "from_id:int=9", "-p", "FROM_ID:int=1", "-p", "before:date=2001-02-03",
           "--now=2024-02-29 13:05:09", tpl, people_, "-"});
  EXPECT_EQ(r.out, "Bob        1999-12-31 2024-02-29 13:05:09\r\n");
  // One day later Ann is in as well, and 0.5 compares as a number with the integer ids.
  r = Run({"-q", "-p", "from_id:float=0.5", "-p", "before:date=2001-02-04", "--now",
           "2024-02-29 13:05:09", tpl, people_, "-"});
  EXPECT_EQ(
      r.out,
      "Ann        2001-02-03 2024-02-29 13:05:09\r\nBob        1999-12-31 2024-02-29 13:05:09\r\n");

  // A value that cannot be read is a mistake in the command line, so each of these gives exit code
  // 2 and the hint.
  struct Bad {
    std::vector<std::string> args;
    std::string err;
  } bad[] = {
      {{"-p", "from_id"}, "varno-cli: --param: 'from_id' is not NAME=VALUE\n"},
      {{"-p", "from_id:int=1.5"},
       "varno-cli: --param: '1.5' is not an integer (parameter from_id)\n"},
      {{"-p", "before:date=2001-2-3"},
       "varno-cli: --param: '2001-2-3' is not a date YYYY-MM-DD (parameter before)\n"},
      {{"-p", "x:bool=1"},
       "varno-cli: --param: unknown parameter type 'bool'; the types are int, float and date, or "
       "none for text\n"},
      {{"--now", "2024-02-29"},
       "varno-cli: --now: '2024-02-29' is not a time YYYY-MM-DD HH:MM:SS\n"},
  };
  for (const Bad& b : bad) {
    std::vector<std::string> args = b.args;
    args.insert(args.end(), {tpl, people_, "-"});
    r = Run(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.err, b.err + "Try 'varno-cli --help'.\n");
  }

  // The same bytes on two runs a second apart, from --now or from SOURCE_DATE_EPOCH (in UTC).
  const std::string clock = Template("[#Date{*}] [#Time{*}]\n");
  const std::vector<std::vector<std::string>> frozen = {{"--now", "2024-02-29 13:05:09"}, {}};
  // 1709211909 seconds are 2024-02-29 13:05:09 in UTC, the same moment as the --now of the first
  // case. The variable is set in the test process, from which the children inherit it.
  setenv("SOURCE_DATE_EPOCH", "1709211909", 1);
  for (const auto& options : frozen) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-q", clock, people_, "-"});
    const Result first = Run(args);
    // More than a second, so that a clock still running would print another time in the second
    // report.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const Result second = Run(args);
    EXPECT_EQ(first.exit_code, 0) << first.err;
    EXPECT_EQ(first.out, "2024-02-29 13:05:09\r\n");
    EXPECT_EQ(second.out, first.out);
  }
  setenv("SOURCE_DATE_EPOCH", "soon", 1);
  r = Run({clock, people_, "-"});
  // A bad environment variable fails the run with 1; 2 is kept for the arguments.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            "varno-cli: SOURCE_DATE_EPOCH: 'soon' is not a number of seconds since the epoch\n");
  // The tests share one process, so a value left behind would freeze or break the clock of later
  // runs.
  unsetenv("SOURCE_DATE_EPOCH");
}

TEST_F(AuthoringTest, DescribeShowsTablesAndWhatPlaceholdersSee) {
  Result r = Run({"--describe", people_});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Views are listed among the tables, all in order of name.
  EXPECT_EQ(r.out, "owners\npeople\npets\n");
  r = Run({"--describe", people_, "people"});
  // size is the declared length, 0 where there is none; width is the space a plain placeholder
  // takes, and "natural" means that the value is not padded.
  EXPECT_EQ(r.out,
            "column  type     size  width\n"
            "id      integer  0     9\n"
            "name    string   10    10\n"
            "amount  float    0     9\n"
            "born    date     0     natural\n");
  r = Run({"--describe", people_, "owners"});
  EXPECT_EQ(r.out,
            "column  type     size  width\n"
            "owner   integer  0     9\n");
  r = Run({"--describe", people_, "nosuch"});
  EXPECT_EQ(r.exit_code, 1);
  // There is no template in this run, so the message names the table and gives no line.
  EXPECT_EQ(r.err, "varno-cli: table 'nosuch': no such table: nosuch\n");
  // A name may carry its schema, here SQLite's own "main".
  r = Run({"--describe", people_, "main.owners"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "column  type     size  width\nowner   integer  0     9\n");
  EXPECT_EQ(Run({"--describe"}).exit_code, 2);
  EXPECT_EQ(Run({"--describe", "a", "b", "c"}).exit_code, 2);
}

TEST_F(AuthoringTest, OverPostgreSQL) {
  testing::TPostgresServer server;
  server.RunSql(
      "CREATE TABLE people (id integer, name varchar(10), amount numeric, born date);"
      "INSERT INTO people VALUES (1, 'Ann', 12.5, '2001-02-03'), (2, 'Bob', 7, '1999-12-31');"
      "CREATE TABLE pets (owner integer, pet text);"
      "INSERT INTO pets VALUES (1, 'cat'), (1, 'dog'), (2, 'fish');");
  // The alias in this profile lets the runs below name the server's database simply as "pg".
  profile_ = dir_.Write("pg.ini", server.Alias());
  // Handed over through the environment, so the password appears in no argument list. It is
  // removed again at the end of the test.
  setenv("PGPASSWORD", testing::TPostgresServer::kPassword, 1);

  std::string tpl = Template(
      "[nmae] [name{4}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id, name\nFORM people\n"
      "[SEPARATOR]\n[pet]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT pet FROM pets WHERE owner = :owner_id\n");
  Result r = Run({"--check", tpl, "pg"});
  EXPECT_EQ(r.exit_code, 1);
  // PostgreSQL takes the misspelt FORM for an alias of the column name and stumbles over the next
  // word, hence column 6. While level 1 does not prepare, its fields and the parameter :owner_id,
  // which might be one of them, are not judged.
  EXPECT_EQ(
      r.out,
      At("@:5:6: error: level 1 SQL: syntax error at or near \"people\" (SQL line 2)\n", tpl));
  tpl = Template(
      "[nmae] [name{4}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id, name FROM people\n"
      "[SEPARATOR]\n[pet]\n[SEPARATOR]\n[SEPARATOR]\nSELECT pet FROM pets WHERE owner = "
      ":owner_id\n");
  // With the statement repaired, the findings that depend on level 1's columns appear, including
  // the parameter of level 2 that no field supplies.
  r = Run({"--check", tpl, "pg"});
  EXPECT_EQ(
      r.out,
      At("@:1:1: error: level 1 header: Field 'nmae' not found; the columns are name, id\n"
         "@:1:8: warning: level 1 header: [name{4}] is 4 wide, but 'name' holds up to 10 "
         "characters: longer values are cut\n"
         "@:9:36: error: level 2 SQL: parameter ':owner_id' is no field of level 1 and has no "
         "value; give it one with --param owner_id=VALUE\n",
         tpl));

  // A cast after a parameter is no part of its name; a column is the template's own, whatever
  // the width of the marker that stood for a parameter in front of it.
  tpl = Template(
      "[name]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT id, name FROM people WHERE id = :member_id::int AND name <> :not_name\n");
  r = Run({"--check", "-p", "not_name=x", tpl, "pg"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, At("@:4:40: error: level 1 SQL: parameter ':member_id' has no value; give it "
                      "one with --param member_id=VALUE\n",
                      tpl));
  r = Run({"-q", "-p", "member_id=2", "-p", "not_name=x", tpl, "pg", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Bob       \r\n");
  tpl = Template(
      "[name]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT id, name FROM people WHERE id = :member_id::int AND nosuch = 1\n");
  // ":member_id" takes columns 40 to 49 and "::int" 50 to 54, which puts nosuch at 60 of the
  // template's line. The server saw a shorter marker there, so its own position has to be moved
  // back.
  r = Run({"--check", "-p", "member_id=2", tpl, "pg"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out,
            At("@:4:60: error: level 1 SQL: column \"nosuch\" does not exist (SQL line 1)\n", tpl));

  // Text goes untyped and compares as the column wants it; typed values bind with their type.
  tpl = Template(
      "[name] [pet]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT p.name, t.pet FROM people p JOIN pets t ON t.owner = p.id\n"
      "WHERE p.id = :id AND p.born < :before AND t.pet <> :not_pet ORDER BY t.pet\n");
  // All three values go as text, and the server compares them with an integer, a date and a text
  // column.
  r = Run({"-q", "-p", "id=1", "-p", "before=2001-12-31", "-p", "not_pet=dog", tpl, "pg", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Ann        cat\r\n");
  r = Run({"-q", "-p", "id:int=1", "-p", "before:date=2001-12-31", "-p", "not_pet=cat", tpl, "pg",
           "-"});
  EXPECT_EQ(r.out, "Ann        dog\r\n");
  r = Run({"-q", "-p", "id:float=1", "-p", "not_pet=cat", tpl, "pg", "-"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err,
            At("varno-cli: @:5: level 1 SQL: parameter ':before' has no value; give it one with "
               "--param before=VALUE\n",
               tpl));

  // A detail whose parameters come from its master and from --param alike, run for several
  // masters (the driver runs details ahead only from master columns).
  tpl = Template(
      "[name]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id, name FROM people ORDER BY id\n"
      "[SEPARATOR]\n  [pet]\n[SEPARATOR]\n[SEPARATOR]\n"
      "SELECT pet FROM pets WHERE owner = :id AND pet <> :not_pet ORDER BY pet\n");
  r = Run({"-q", "-p", "not_pet=fish", tpl, "pg", "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Bob's only pet is the excluded fish, so his line stands without details. That shows the
  // --param value applied to each master along with its id.
  EXPECT_EQ(r.out, "Ann       \r\n  cat\r\n  dog\r\nBob       \r\n");

  r = Run({"--describe", "pg"});
  EXPECT_EQ(r.out, "people\npets\n");
  r = Run({"--describe", "pg", "people"});
  EXPECT_EQ(r.out,
            "column  type     size  width\n"
            "id      integer  0     9\n"
            "name    string   10    10\n"
            "amount  float    0     9\n"
            "born    date     0     natural\n");

  // Every schema the user may use, the schema shown off the search path, as psql's \dt *.*.
  server.RunSql(
      "CREATE SCHEMA archive; CREATE TABLE archive.people (id integer, gone date);"
      "CREATE TABLE \"Odd \"\"Name\"\"\" (x integer);"
      "RESET ROLE; CREATE SCHEMA hidden; CREATE TABLE hidden.secret (x integer);");
  r = Run({"--describe", "pg"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Tables on the search path go by their bare names and the others with their schema, so the two
  // tables called people can be told apart. The hidden schema was created after RESET ROLE, by a
  // role other than the user's, and is left out.
  EXPECT_EQ(r.out, "Odd \"Name\"\narchive.people\npeople\npets\n");
  // table is passed just as --describe lists it: Odd "Name" needs no SQL quoting from the user,
  // although the statement behind it does.
  struct Case {
    std::string table;
    int exit_code;
    std::string out, err;
  } cases[] = {
      {"archive.people", 0,
       "column  type     size  width\nid      integer  0     9\ngone    date     0     natural\n",
       ""},
      {"Odd \"Name\"", 0, "column  type     size  width\nx       integer  0     9\n", ""},
      {"public.pets", 0,
       "column  type     size  width\nowner   integer  0     9\npet     string   0     natural\n",
       ""},
      // The statement is the program's own: the table is named, no line of it.
      {"nosuch", 1, "", "varno-cli: table 'nosuch': relation \"nosuch\" does not exist\n"},
      {"hidden.secret", 1, "",
       "varno-cli: table 'hidden.secret': permission denied for schema hidden\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    r = Run({"--describe", "pg", c.table});
    EXPECT_EQ(r.exit_code, c.exit_code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
  // Later tests run in the same process and must not inherit the password.
  unsetenv("PGPASSWORD");
}

}  // namespace
}  // namespace varno
