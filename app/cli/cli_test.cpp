// Runs the real varno-cli binary and looks at its output, messages and exit code.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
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
#include "testing/private_cupsd.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;
using testing::TempDir;

struct Result {
  int exit_code = -1;
  std::string out, err;
};

class CliTest : public ::testing::Test {
 protected:
  // Starts varno-cli with the example profile; stdout and stderr go to files.
  pid_t Start(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("VARNO_INI", profile_.c_str(), 1);
      int in = open("/dev/null", O_RDONLY);
      int out = open(dir_.File("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      int err = open(dir_.File("stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(err, 2);
      std::vector<char*> argv{const_cast<char*>(VARNO_CLI_PATH)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      execv(VARNO_CLI_PATH, argv.data());
      _exit(127);
    }
    return pid;
  }
  Result Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    Result r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadFile(dir_.File("stdout"));
    r.err = ReadFile(dir_.File("stderr"));
    return r;
  }
  Result Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  TempDir dir_;
  std::string profile_ = VARNO_SOURCE_DIR "/examples/demo.ini";
  const std::string db_ = VARNO_EXAMPLE_DB;
  const std::string tpl_ = VARNO_SOURCE_DIR "/examples/orders.tpl";
  const std::string expected_ = ReadFile(VARNO_SOURCE_DIR "/examples/orders.expected.txt");
};

TEST_F(CliTest, WritesTheReportToAFileOrStandardOutput) {
  Result r = Run({tpl_, db_, dir_.File("out.txt")});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "Done\n");
  EXPECT_EQ(ReadFile(dir_.File("out.txt")), expected_);

  for (const char* output : {"-", ""}) {
    r = Run({"--quiet", tpl_, db_, output});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected_);
  }
}

TEST_F(CliTest, ConvertsToTheOemCodePage) {
  std::string tpl = dir_.Write("t.tpl",
                               "Cr\xC3\xA8me \xE2\x82\xAC [name]\n[SEPARATOR]\n[SEPARATOR]\n"
                               "SELECT name FROM customers WHERE id = 2\n");
  Result r = Run({"--oem", tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "Cr\x8Ame ? Brasserie No\x89l      \r\n");
}

TEST_F(CliTest, OldTemplatesInWindows1252) {
  profile_ = dir_.Write("cp1252.ini", "[intl]\nsCodePage=CP1252\n");
  std::string tpl = dir_.Write("t.tpl",
                               "Cr\xE8me \x80 [name]\n[SEPARATOR]\n[SEPARATOR]\n"
                               "SELECT name FROM customers WHERE id IN (2, 3)\n");
  Result r = Run({tpl, db_, "-"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // Database text is UTF-8; the output is in the template's code page, "?" where it has none.
  EXPECT_EQ(r.out,
            "Cr\xE8me \x80 Brasserie No\xEBl      \r\nCr\xE8me \x80 C?lin Textiles      \r\n");
  r = Run({"--oem", tpl, db_, "-"});
  EXPECT_EQ(r.out, "Cr\x8Ame ? Brasserie No\x89l      \r\nCr\x8Ame ? C?lin Textiles      \r\n");
}

TEST_F(CliTest, ArgumentsAndOptions) {
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string err_start;
  } cases[] = {
      {{}, 2, "Bad Param Line\nusage: varno-cli"},
      {{"a", "b"}, 2, "Bad Param Line\n"},
      {{"--bogus", "a", "b", "c"}, 2, "varno-cli: unknown option '--bogus'"},
      {{"--help"}, 0, ""},
      {{"--version"}, 0, ""},
      {{dir_.File("missing.tpl"), "db", "out"}, 1, "Error: Cannot open '"},
  };
  for (const Case& c : cases) {
    Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.substr(0, c.err_start.size()), c.err_start);
  }
  EXPECT_NE(Run({"--help"}).out.find("usage: varno-cli"), std::string::npos);
  EXPECT_EQ(Run({"--version"}).out.substr(0, 10), "varno-cli ");
}

TEST_F(CliTest, AFailureNamesItsCauseAndWritesNoFile) {
  std::string tpl = dir_.Write("t.tpl",
                               "[name]\n[SEPARATOR]\n[nmae]\n[SEPARATOR]\n"
                               "SELECT name FROM customers ORDER BY id\n");
  std::string out = dir_.File("out.txt");
  Result r = Run({tpl, db_, out});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: level 1 footer line 1: Field 'nmae' not found\n");
  EXPECT_EQ(access(out.c_str(), F_OK), -1);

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
  std::string out = dir_.File("out.txt");
  pid_t pid = Start({tpl, db_, out});
  // The report is written to a temporary file beside it until the run ends.
  auto writing = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(dir_.Path())) {
      if (entry.path().filename().string().find(".varno-") != std::string::npos) return true;
    }
    return false;
  };
  for (int i = 0; i < 5000 && !writing(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  kill(pid, SIGINT);
  Result r = Wait(pid);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  std::string text = ReadFile(out);
  ASSERT_GE(text.size(), 2u);
  // The record in progress is finished: its footer is the last line.
  std::size_t last = text.rfind("\r\n", text.size() - 3);
  std::string last_line = text.substr(last + 2, text.size() - last - 4);
  std::size_t header = text.rfind("n ", last);
  EXPECT_EQ(last_line.substr(0, 4), "end ");
  EXPECT_EQ("n " + last_line.substr(4), text.substr(header, last - header));
  EXPECT_LT(text.size(), 20'000'000u) << "the run went on to the end";
}

TEST_F(CliTest, ShowsProgressOnATerminal) {
  std::string tpl =
      dir_.Write("long.tpl",
                 "[i{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
                 "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400000) "
                 "SELECT i FROM n\n");
  int terminal;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    setenv("VARNO_INI", VARNO_SOURCE_DIR "/examples/demo.ini", 1);
    int out = open(dir_.File("out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    execl(VARNO_CLI_PATH, VARNO_CLI_PATH, tpl.c_str(), db_.c_str(), "-", nullptr);
    _exit(127);
  }
  std::string screen;
  char buf[4096];
  for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) screen.append(buf, n);
  int status = 0;
  waitpid(pid, &status, 0);
  close(terminal);
  EXPECT_EQ(WEXITSTATUS(status), 0) << screen;
  // Progress lines are rewritten in place and removed before the final word.
  EXPECT_NE(screen.find("\r1 : "), std::string::npos) << screen;
  EXPECT_NE(screen.find(" records/s)"), std::string::npos) << screen;
  EXPECT_EQ(screen.substr(screen.size() - 10), "\r\x1b[KDone\r\n") << screen;
}

TEST_F(CliTest, PrnPrintsTheReport) {
  testing::TPrivateCupsd cupsd;
  cupsd.AddFileQueue("office", "A4");
  cupsd.SetDefault("office");
  Result r = Run({tpl_, db_, "PRN"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err, "Done\n");
  cupsd.WaitForJobs();
  // One page; the spacing of columns is the layout's, tested on its own.
  EXPECT_EQ(testing::SqueezeBlanks(testing::PdfText(cupsd.OutputFile("office"))),
            testing::SqueezeBlanks(expected_ + "\f"));

  cupsd.Stop();
  r = Run({tpl_, db_, "prn"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "Error: Cannot print: the print server '" + cupsd.SocketPath() +
                       "' is not running or cannot be reached\n");
}

// The arguments as read, without running anything.
TEST(CliArgumentsTest, OptionsAndOperands) {
  struct Case {
    std::vector<const char*> argv;  // after the program name
    std::vector<std::string> operands;
    bool oem, quiet;
    TCliAction action;
    std::string error;
  } cases[] = {
      {{"t", "d", "o"}, {"t", "d", "o"}, false, false, TCliAction::kRun, ""},
      {{"t", "--oem", "d", "-q", "o", "x"}, {"t", "d", "o", "x"}, true, true, TCliAction::kRun, ""},
      {{"--quiet", "-", "", "-"}, {"-", "", "-"}, false, true, TCliAction::kRun, ""},
      {{"--", "--oem", "-q", "o"}, {"--oem", "-q", "o"}, false, false, TCliAction::kRun, ""},
      {{"t", "d"}, {"t", "d"}, false, false, TCliAction::kRun, "Bad Param Line"},
      {{"-h", "--bogus"}, {}, false, false, TCliAction::kHelp, ""},
      {{"--version", "--help"}, {}, false, false, TCliAction::kVersion, ""},
      {{"t", "--oem=1", "d", "o"},
       {"t"},
       false,
       false,
       TCliAction::kRun,
       "varno-cli: unknown option '--oem=1'"},
      {{"-x", "--help"}, {}, false, false, TCliAction::kRun, "varno-cli: unknown option '-x'"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"prog"};
    argv.insert(argv.end(), c.argv.begin(), c.argv.end());
    SCOPED_TRACE(::testing::PrintToString(argv));
    const TCliArguments parsed = ParseCliArguments(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.Error, c.error);
    EXPECT_EQ(parsed.Options.Program, "prog");
    EXPECT_EQ(parsed.Options.Operands, c.operands);
    EXPECT_EQ(parsed.Options.Oem, c.oem);
    EXPECT_EQ(parsed.Options.Quiet, c.quiet);
    EXPECT_EQ(parsed.Options.Action, c.action);
  }
}

}  // namespace
}  // namespace varno
