// What a run must never do to the user's files, tried through the real varno-cli binary: every
// case compares the bytes of every file in its folder before and after.
#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/file_owner.h"
#include "testing/odbc_config.h"
#include "testing/postgres_server.h"
#include "testing/run_program.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

namespace fs = std::filesystem;
using testing::kNobody;
using testing::OwnerOf;
using testing::ReadFile;
using testing::TempDir;
using testing::TOwner;
using Clock = std::chrono::steady_clock;

struct TResult {
  int exit_code = -1;  // as a shell shows it: 128 and the signal for one that ended it
  int signal = 0;      // the signal that ended it, or 0
  std::string err;
};

// Every file under the folder with its bytes; links as what they point at.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    if (fs::is_symlink(entry.symlink_status())) {
      files[path] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      files[path] = ReadFile(path);
    }
  }
  return files;
}

bool HasTemporaryFile(const std::string& dir) {
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    if (entry.path().filename().string().find(".varno-") != std::string::npos) return true;
  }
  return false;
}

// A sanitizer checks memory through a pipe of its own: out of descriptors, it reports
// objects of its own program as invalid, which says nothing about the program.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

const char kReport[] = "Andersen \r\nBrasserie\r\n";

// The ACL and the user's attributes, as one text.
std::string Marks(const std::string& path) {
  char value[256];
  const ssize_t size = getxattr(path.c_str(), "user.origin", value, sizeof value);
  return testing::RunProgram("getfacl", {"--omit-header", "--numeric", "--absolute-names", path}) +
         "user.origin=" + (size < 0 ? std::string("none") : std::string(value, size));
}

class CliSafetyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FDir.Path();
    testing::CreateSqliteDatabase(dir_ + "/s1.db", R"(
      CREATE TABLE customers (id INTEGER, name VARCHAR(9));
      INSERT INTO customers VALUES (1, 'Andersen'), (2, 'Brasserie');
    )");
    testing::CreateSqliteDatabase(dir_ + "/other.db", R"(
      CREATE TABLE t (a INTEGER);
      INSERT INTO t VALUES (1), (2), (3);
    )");
    FDir.Write("t1.tpl", "[name]\n[SEPARATOR]\n[SEPARATOR]\nSELECT name FROM customers\n");
    FDir.Write("p.ini", "[printer]\nfile=s1.db\n");
    fs::create_directory(dir_ + "/folder");
    FDir.Write("folder/customers.csv", "id,name\n1,Andersen\n2,Brasserie\n");
    FDir.Write("old.txt", "the previous report\r\n");
  }

  // Runs in the test's folder with its profile; stderr is kept, stdout dropped.
  pid_t Start(const std::vector<std::string>& args,
              const std::vector<std::pair<std::string, std::string>>& env = {},
              int free_descriptors = -1, const std::string& input = "/dev/null") {
    pid_t pid = fork();
    if (pid == 0) {
      const std::string err = FLogs.File("err-" + std::to_string(getpid()));
      if (chdir(dir_.c_str()) != 0) _exit(126);
      setenv("VARNO_INI", (dir_ + "/p.ini").c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      int null = open("/dev/null", O_RDWR);
      int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(open(input.c_str(), O_RDONLY), 0);
      dup2(null, 1);
      dup2(err_fd, 2);
      if (FAsNobody && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                        setresuid(kNobody, kNobody, kNobody) != 0)) {
        _exit(125);
      }
      if (free_descriptors >= 0) {
        // All descriptors but a few taken, as by a program that leaks them.
        constexpr rlim_t kLimit = 64;
        rlimit limit{kLimit, kLimit};
        setrlimit(RLIMIT_NOFILE, &limit);
        while (dup(0) >= 0) {
        }
        for (int fd = static_cast<int>(kLimit) - 1 - free_descriptors;
             fd < static_cast<int>(kLimit); ++fd)
          close(fd);
      }
      testing::ExecProgram(VARNO_CLI_PATH, args);
    }
    return pid;
  }
  TResult Wait(pid_t pid) {
    int status = testing::WaitForChild(pid);
    TResult r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    r.err = ReadFile(FLogs.File("err-" + std::to_string(pid)));
    return r;
  }
  TResult Run(const std::vector<std::string>& args) { return Wait(Start(args)); }

  // Waits until the run writes its temporary file, then a little longer.
  void AwaitWriting() {
    for (int i = 0; i < 5000 && !HasTemporaryFile(dir_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }

  std::string Long(int records) {
    return FDir.Write("long.tpl",
                      "n [i{*}]\n[SEPARATOR]\nend [i{*}]\n[SEPARATOR]\n"
                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                          std::to_string(records) + ") SELECT i FROM n\n");
  }

  TempDir FDir;
  TempDir FLogs;  // beside the folder, so that the snapshots leave them out
  std::string dir_;
  bool FAsNobody = false;  // runs as nobody, for whom folder permissions hold
};

// Whatever name, URI, link or data source leads to a file, and whether it exists yet: the
// output is compared with the files the drivers will really open.
TEST_F(CliSafetyTest, InputsAreNeverOutputs) {
  fs::create_symlink("s1.db", dir_ + "/link.db");
  fs::create_hard_link(dir_ + "/s1.db", dir_ + "/hard.db");
  // A writer killed before its checkpoint: committed transactions live in the log alone.
  const pid_t writer = testing::StartProgram(
      "sqlite3",
      {dir_ + "/wal.db", "PRAGMA journal_mode = WAL", "PRAGMA wal_autocheckpoint = 0",
       "CREATE TABLE customers (id INTEGER, name VARCHAR(9))",
       "INSERT INTO customers VALUES (1, 'Andersen'), (2, 'Brasserie')",
       ".shell touch " + FLogs.File("committed") + " && sleep 60"},
      FLogs.File("writer.log"));
  for (int i = 0; i < 5000 && !fs::exists(FLogs.File("committed")); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(writer, SIGKILL);
  testing::WaitForChild(writer);
  ASSERT_GT(fs::file_size(dir_ + "/wal.db-wal"), 0u);
  fs::create_directory(dir_ + "/elsewhere");
  fs::create_symlink("../wal.db", dir_ + "/elsewhere/wal.db");
  fs::create_symlink("wal.db-shm", dir_ + "/to-shm");
  fs::create_symlink("s1.db-journal", dir_ + "/to-journal");
  testing::AddOdbcDataSource("guard_sqlite", testing::kSqliteOdbcDriver,
                             "Database=" + dir_ + "/elsewhere/wal.db\n");
  testing::AddOdbcDataSource("guard_uri", testing::kSqliteOdbcDriver,
                             "Database=file:" + dir_ + "/s1.db?mode=rw\n");
  FDir.Write("p.ini",
             "[printer]\nfile=s1.db\n\n[alias:upper]\ndriver=SQLite\npath=link.db\n\n"
             "[alias:tables]\ndriver=DIRECTORY\npath=folder\n\n"
             "[alias:dsn]\ndriver=ODBC\ndsn=guard_sqlite\n\n"
             "[alias:connect]\ndriver=odbc\nconnect=Driver=" +
                 std::string(testing::kSqliteOdbcDriver) +
                 ";Database=link.db\n\n"
                 "[alias:uri]\ndriver=odbc\ndsn=guard_uri\n");
  const std::string profile = dir_ + "/p.ini";
  const std::string wal_log = "'" + dir_ + "/wal.db-wal' of the database";
  struct TCase {
    std::vector<std::string> args;
    std::string error;  // the start of the message after "varno-cli: "
    std::string input = "/dev/null";
    std::vector<std::pair<std::string, std::string>> env = {};
  } cases[] = {
      {{"t1.tpl", "s1.db", "s1.db"}, "Cannot write the report to 's1.db': it is the database"},
      {{"t1.tpl", "s1.db", "./s1.db"}, "Cannot write the report to './s1.db': it is the database"},
      {{"t1.tpl", "./s1.db", "s1.db"}, "Cannot write the report to 's1.db': it is the database"},
      {{"t1.tpl", "s1.db", "link.db"}, "Cannot write the report to 'link.db': it is the database"},
      {{"t1.tpl", "link.db", "s1.db"}, "Cannot write the report to 's1.db': it is the database"},
      {{"t1.tpl", "link.db", "hard.db"},
       "Cannot write the report to 'hard.db': it is the database"},
      // SQLite reads a URI as its own: the file it names, whatever the spelling.
      {{"t1.tpl", "file:s1.db", "s1.db"},
       "Cannot write the report to 's1.db': it is '" + dir_ + "/s1.db' of the database "},
      {{"t1.tpl", "file:./%73%31.db?mode=ro&cache=private", "hard.db"},
       "Cannot write the report to 'hard.db': it is '" + dir_ + "/s1.db' of the database "},
      {{"t1.tpl", "file://localhost" + dir_ + "/link.db", "s1.db"},
       "Cannot write the report to 's1.db': it is '" + dir_ + "/s1.db' of the database "},
      // The log and shared memory beside the file a link leads to, not beside the link.
      {{"t1.tpl", "elsewhere/wal.db", "wal.db-wal"},
       "Cannot write the report to 'wal.db-wal': it is " + wal_log},
      {{"t1.tpl", "elsewhere/wal.db", "to-shm"},
       "Cannot write the report to 'to-shm': it is '" + dir_ + "/wal.db-shm' of the database"},
      {{"t1.tpl", "wal.db", "wal.db-wal"},
       "Cannot write the report to 'wal.db-wal': it is " + wal_log},
      // A journal that no writer has made yet, by its name or through a link to be followed.
      {{"t1.tpl", "link.db", "s1.db-journal"},
       "Cannot write the report to 's1.db-journal': it is '" + dir_ +
           "/s1.db-journal' of the "
           "database"},
      {{"t1.tpl", "s1.db", "to-journal"},
       "Cannot write the report to 'to-journal': it is '" + dir_ +
           "/s1.db-journal' of the "
           "database"},
      {{"t1.tpl", "file:wal.db", "elsewhere/../wal.db-wal"},
       "Cannot write the report to 'elsewhere/../wal.db-wal': it is " + wal_log},
      // Nor may a file of a split, named by a record.
      {{"--split", "split.tpl", "link.db", "[f{*}]"},
       "level 1: Cannot write the report to 's1.db-journal': it is '" + dir_ +
           "/s1.db-journal' of the database 'link.db'"},
      // An alias's driver in any letter case is the same driver.
      {{"t1.tpl", "upper", "hard.db"},
       "Cannot write the report to 'hard.db': it is the database 'upper'"},
      {{"t1.tpl", "tables", "folder/customers.csv"},
       "Cannot write the report to 'folder/customers.csv': it is 'folder/customers.csv' of the "
       "database 'tables'"},
      {{"t1.tpl", "folder", "folder/customers.csv"},
       "Cannot write the report to 'folder/customers.csv': it is 'folder/customers.csv' of the "
       "database 'folder'"},
      // SQLite's ODBC driver opens the file its data source or connection string names.
      {{"t1.tpl", "dsn", "wal.db"},
       "Cannot write the report to 'wal.db': it is '" + dir_ + "/wal.db' of the database 'dsn'"},
      {{"t1.tpl", "dsn", "wal.db-wal"},
       "Cannot write the report to 'wal.db-wal': it is " + wal_log},
      {{"t1.tpl", "connect", "hard.db"},
       "Cannot write the report to 'hard.db': it is '" + dir_ +
           "/s1.db' of the database "
           "'connect'"},
      {{"t1.tpl", "uri", "old.txt"},
       "Cannot connect to database 'uri': its SQLite URI 'file:" + dir_ +
           "/s1.db?mode=rw' cannot be checked before the run"},
      // A template or profile read from standard input is the file behind it.
      {{"-", "s1.db", "t1.tpl"},
       "Cannot write the report to 't1.tpl': it is the template, read from standard input",
       dir_ + "/t1.tpl"},
      {{"t1.tpl", "s1.db", "p.ini"},
       "Cannot write the report to 'p.ini': it is the profile",
       profile,
       {{"VARNO_INI", "/dev/stdin"}}},
      {{"t1.tpl", "s1.db", "t1.tpl"}, "Cannot write the report to 't1.tpl': it is the template"},
      {{"t1.tpl", "s1.db", profile},
       "Cannot write the report to '" + profile + "': it is the profile"},
      {{"t1.tpl", "s1.db", "PRN"}, "Cannot write the printer's file 's1.db': it is the database"},
      {{"t1.tpl", "s1.db", "prn:office"},
       "Cannot write the printer's file 's1.db': it is the database"},
      // Swapped DATABASE and OUTPUT: the run fails and the database stays as it was.
      {{"t1.tpl", "old.txt", "s1.db"}, "Cannot open database 'old.txt'"},
      {{"t1.tpl", "./missing.db", "s1.db"}, "Cannot open database './missing.db'"},
      // A failed run leaves the previous report as it was.
      {{"nosuch.tpl", "s1.db", "old.txt"}, "Cannot open 'nosuch.tpl'"},
      {{"bad.tpl", "s1.db", "old.txt"}, "bad.tpl:1: level 1 header: Field 'nmae' not found"},
      // As a NUL byte in a template is.
      {{"t1.tpl", "nul", "old.txt"}, "nul/customers.csv:3: NUL byte"},
  };
  FDir.Write("split.tpl", "[f]\n[SEPARATOR]\n[SEPARATOR]\nSELECT 's1.db-journal' AS f\n");
  FDir.Write("bad.tpl", "[nmae]\n[SEPARATOR]\n[SEPARATOR]\nSELECT name FROM customers\n");
  fs::create_directory(dir_ + "/nul");
  FDir.Write("nul/customers.csv", std::string("id,name\n1,Andersen\n2,Bras\0serie\n", 31));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    const auto before = Snapshot(dir_);
    TResult r = Wait(Start(c.args, c.env, -1, c.input));
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.substr(0, 11 + c.error.size()), "varno-cli: " + c.error) << r.err;
    EXPECT_EQ(Snapshot(dir_), before);
  }
  // The same names make a report where it replaces none of them.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-", "file:s1.db", "out.txt"},
        {"t1.tpl", "connect", "out.txt"},
        {"t1.tpl", "elsewhere/wal.db", "wal.db-journal.txt"}}) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    TResult r = Wait(Start(args, {}, -1, dir_ + "/t1.tpl"));
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(dir_ + "/" + args[2]), kReport);
  }
}

TEST_F(CliSafetyTest, AReportReplacesTheOldOneWholeAndKeepsItsMode) {
  ASSERT_EQ(chmod((dir_ + "/old.txt").c_str(), 0640), 0);
  TResult r = Run({"t1.tpl", "s1.db", "old.txt"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ + "/old.txt"), kReport);
  EXPECT_EQ(fs::status(dir_ + "/old.txt").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Names are not cut: a long one is the file written, or the database read.
  const std::string long_name = std::string(150, 'o') + ".txt";
  const std::string long_db = std::string(100, 'd') + ".db";
  fs::create_symlink("s1.db", dir_ + "/" + long_db);
  r = Run({"t1.tpl", dir_ + "/" + long_db, long_name});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(ReadFile(dir_ + "/" + long_name), kReport);
  EXPECT_FALSE(HasTemporaryFile(dir_));
}

TEST_F(CliSafetyTest, AStopWritesTheReportUpToTheStop) {
  const std::string tpl = Long(2'000'000);
  const struct {
    std::vector<int> signals;
    int exit_code;
  } cases[] = {{{SIGINT}, 130}, {{SIGTERM}, 143}, {{SIGHUP}, 129}, {{SIGINT, SIGINT}, 130}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signals.size() == 1 ? strsignal(c.signals[0]) : "twice");
    FDir.Write("old.txt", "the previous report\r\n");
    pid_t pid = Start({tpl, "s1.db", "old.txt"});
    AwaitWriting();
    for (int sig : c.signals) kill(pid, sig);
    TResult r = Wait(pid);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // Ended by the signal, so that a calling shell stops too, once the report is in place.
    EXPECT_EQ(r.signal, c.signals[0]) << r.err;
    EXPECT_FALSE(HasTemporaryFile(dir_));
    const std::string text = ReadFile(dir_ + "/old.txt");
    if (c.signals.size() > 1 && text == "the previous report\r\n") continue;  // ended at once
    // Complete up to the stop: the record in progress ends with its footer.
    ASSERT_GE(text.size(), 4u);
    const std::size_t last = text.rfind("\r\n", text.size() - 3);
    const std::string last_line = text.substr(last + 2, text.size() - last - 4);
    EXPECT_EQ(last_line.substr(0, 4), "end ") << last_line;
    EXPECT_EQ(text.find("n " + last_line.substr(4) + "\r\n"), text.rfind("\r\nn ") + 2);
    EXPECT_LT(text.size(), 30'000'000u) << "the run went on to the end";
  }
}

TEST_F(CliSafetyTest, TemplatesOnlyRead) {
  struct TCase {
    std::string sql;
    std::string refused;
  } cases[] = {
      {"COMMIT", "COMMIT"},
      {"BEGIN", "BEGIN"},
      {"SAVEPOINT a", "SAVEPOINT"},
      {"VACUUM INTO 'copy.db'", "a statement that writes"},
      {"VACUUM", "a statement that writes"},
      {"PRAGMA query_only=0", "PRAGMA query_only = 0"},
      {"PRAGMA journal_mode=DELETE", "PRAGMA journal_mode = DELETE"},
      {"ATTACH 'other.db' AS x", "ATTACH"},
      {"DELETE FROM customers", "DELETE FROM customers"},
      {"INSERT INTO customers VALUES (3, 'x')", "INSERT INTO customers"},
      {"UPDATE customers SET name = 'x'", "UPDATE customers"},
      {"CREATE TABLE z (a)", "a change to the schema"},
      {"DROP TABLE customers", "a change to the schema"},
      {"CREATE TEMP TABLE z (a)", "a change to the schema"},
      {"WITH d AS (SELECT 1) DELETE FROM customers", "DELETE FROM customers"},
      {"CREATE VIRTUAL TABLE temp.v USING fts5(a)", "a change to the schema"},
      // Functions that do more than compute a value: none is reached.
      {"SELECT fts3_tokenizer('simple')", "the function fts3_tokenizer"},
      {"SELECT fts3_tokenizer('x', x'0100000000000000')", "the function fts3_tokenizer"},
      {"SELECT name FROM customers WHERE LOAD_EXTENSION('libm.so.6') IS NULL",
       "the function load_extension"},
      {"SELECT sqlite_log(1, 'x')", "the function sqlite_log"},
      // A pragma's table asks when it runs, not when it is prepared.
      {"SELECT * FROM pragma_integrity_check", "PRAGMA integrity_check"},
  };
  for (const std::string database : {"s1.db", "folder"}) {
    for (const TCase& c : cases) {
      for (int level : {1, 2}) {
        SCOPED_TRACE(database + ": level " + std::to_string(level) + ": " + c.sql);
        const std::string tpl = level == 1
                                    ? c.sql
                                    : "SELECT name FROM customers\n[SEPARATOR]\n[SEPARATOR]\n"
                                      "[SEPARATOR]\n" +
                                          c.sql;
        FDir.Write("w.tpl", "x\n[SEPARATOR]\n[SEPARATOR]\n" + tpl + "\n");
        const auto before = Snapshot(dir_);
        TResult r = Run({"w.tpl", database, "out.txt"});
        EXPECT_EQ(r.exit_code, 1) << r.err;
        const std::string prefix = "varno-cli: w.tpl:" + std::to_string(level == 1 ? 4 : 8) +
                                   ": level " + std::to_string(level) + " SQL: ";
        const std::string reason = "only reading statements are allowed: " + c.refused + "\n";
        EXPECT_EQ(r.err.substr(0, prefix.size()), prefix) << r.err;
        EXPECT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), reason.size())), reason);
        EXPECT_EQ(Snapshot(dir_), before);
      }
    }
  }
  // What only reads still runs: functions, recursive queries, a pragma that describes.
  FDir.Write("r.tpl",
             "[n{*}]\n[SEPARATOR]\n[SEPARATOR]\nWITH RECURSIVE c(n) AS (SELECT 1 UNION ALL "
             "SELECT n + 1 FROM c WHERE n < 2) SELECT upper(customers.name) || c.n AS n FROM c, "
             "customers WHERE id = c.n\n");
  FDir.Write("d.tpl", "[name{*}]\n[SEPARATOR]\n[SEPARATOR]\nPRAGMA table_info(customers)\n");
  for (const char* database : {"s1.db", "folder"}) {
    for (const char* tpl : {"r.tpl", "d.tpl"}) {
      TResult r = Run({tpl, database, "out.txt"});
      EXPECT_EQ(r.exit_code, 0) << database << ": " << r.err;
    }
    EXPECT_EQ(ReadFile(dir_ + "/out.txt"), "id\r\nname\r\n");
  }
}

// Every kind of function and table-valued function that a template may use, on a file and on
// a folder's tables; the file's own full-text table; a view of the file.
TEST_F(CliSafetyTest, WhatOnlyReadsRuns) {
  testing::CreateSqliteDatabase(dir_ + "/s1.db", R"(
    CREATE TABLE customers (id INTEGER, name VARCHAR(9));
    INSERT INTO customers VALUES (1, 'Andersen'), (2, 'Brasserie');
    CREATE VIRTUAL TABLE notes USING fts5(body);
    INSERT INTO notes VALUES ('late payment'), ('early bird');
    CREATE VIRTUAL TABLE memos USING fts4(body);
    INSERT INTO memos VALUES ('call back'), ('send the invoice');
    CREATE VIEW upper_names AS SELECT upper(name) AS v FROM customers;
    CREATE VIEW json_names AS SELECT json_extract('{"a":1}', '$.a') AS v;
  )");
  struct TCase {
    std::string sql;
    std::string output;  // of both databases, or of the file only when folder is empty
    bool file_only = false;
  } cases[] = {
      {"SELECT upper(name) || length(name) || coalesce(NULL, '.') AS v FROM customers",
       "ANDERSEN8.\r\nBRASSERIE9.\r\n"},
      {"SELECT count(*) || ':' || group_concat(id, '+') || ':' || total(id) AS v FROM customers",
       "2:1+2:3.0\r\n"},
      {"SELECT name || row_number() OVER (ORDER BY id DESC) AS v FROM customers ORDER BY id",
       "Andersen2\r\nBrasserie1\r\n"},
      {"SELECT date('2024-02-28', '+1 day') || strftime(' %H', '2024-01-01 07:00') AS v",
       "2024-02-29 07\r\n"},
      {"SELECT json_extract('{\"a\":[5]}', '$.a[0]') || ('{\"b\":2}' ->> 'b') AS v", "52\r\n"},
      {"SELECT round(sqrt(16) + pi(), 2) || ' ' || log10(1000) AS v", "7.14 3.0\r\n"},
      {"SELECT key || '=' || value AS v FROM json_each('[7,8]')", "0=7\r\n1=8\r\n"},
      {"SELECT fullkey AS v FROM json_tree('{\"x\":{\"y\":1}}') WHERE atom IS NOT NULL",
       "$.x.y\r\n"},
      {"SELECT name AS v FROM pragma_table_info('customers')", "id\r\nname\r\n"},
      {"SELECT count(*) > 0 AS v FROM pragma_function_list", "1\r\n"},
      {"SELECT typeof(pageno) AS v FROM dbstat LIMIT 1", "integer\r\n"},
      {"SELECT count(*) > 0 AS v FROM sqlite_stmt", "1\r\n"},
      {"SELECT highlight(notes, 0, '<', '>') AS v FROM notes WHERE notes MATCH 'late'",
       "<late> payment\r\n", true},
      {"SELECT snippet(memos, '<', '>') || ' ' || offsets(memos) AS v FROM memos WHERE memos "
       "MATCH 'invoice'",
       "send the <invoice> 0 0 9 7\r\n", true},
      {"SELECT v FROM upper_names", "ANDERSEN\r\nBRASSERIE\r\n", true},
      // A file's view may call what a statement may: the authorizer sees into views.
      {"SELECT v FROM json_names", "1\r\n", true},
  };
  for (const TCase& c : cases) {
    for (const std::string database : {"s1.db", "folder"}) {
      if (c.file_only && database == "folder") continue;
      SCOPED_TRACE(database + ": " + c.sql);
      FDir.Write("r.tpl", "[v{*}]\n[SEPARATOR]\n[SEPARATOR]\n" + c.sql + "\n");
      TResult r = Run({"r.tpl", database, "out.txt"});
      EXPECT_EQ(r.exit_code, 0) << r.err;
      EXPECT_EQ(ReadFile(dir_ + "/out.txt"), c.output);
    }
  }
}

// A stop ends a statement that would run for minutes, on a file and on a folder's tables: the
// record in progress ends with its footer, and the report is complete up to there.
TEST_F(CliSafetyTest, AStopEndsALongStatement) {
  FDir.Write("count.tpl",
             "n [id{*}]\n[SEPARATOR]\nend\n[SEPARATOR]\nSELECT id FROM customers WHERE id = 1\n"
             "[SEPARATOR]\n[c{*}]\n[SEPARATOR]\n[SEPARATOR]\nWITH RECURSIVE r(i) AS (SELECT 1 "
             "UNION ALL SELECT i + 1 FROM r WHERE i < 1000000000) SELECT count(*) AS c FROM r\n");
  for (const std::string database : {"s1.db", "folder"}) {
    for (int sig : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(database + ": " + strsignal(sig));
      FDir.Write("old.txt", "the previous report\r\n");
      pid_t pid = Start({"count.tpl", database, "old.txt"});
      AwaitWriting();
      const auto start = Clock::now();
      kill(pid, sig);
      TResult r = Wait(pid);
      // A bound against a hang only: the count would take minutes.
      EXPECT_LT(Clock::now() - start, std::chrono::seconds(10));
      EXPECT_EQ(r.exit_code, 128 + sig) << r.err;
      EXPECT_EQ(ReadFile(dir_ + "/old.txt"), "n 1\r\nend\r\n");
      EXPECT_FALSE(HasTemporaryFile(dir_));
    }
  }
}

// A stop while a folder's files are loaded ends the run there; the previous report stays.
TEST_F(CliSafetyTest, AStopWhileAFolderLoadsEndsTheRun) {
  std::string csv = "id,name\n";
  for (int i = 0; i < 1'000'000; ++i) csv += std::to_string(i) + ",n\n";
  FDir.Write("folder/big.csv", csv);
  FDir.Write("f.tpl", "[id{*}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT id FROM big WHERE id = 5\n");
  pid_t pid = Start({"f.tpl", "folder", "old.txt"});
  AwaitWriting();
  kill(pid, SIGINT);
  TResult r = Wait(pid);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(r.err, "varno-cli: folder/big.csv: the run was stopped while it loaded\n");
  EXPECT_EQ(ReadFile(dir_ + "/old.txt"), "the previous report\r\n");
  EXPECT_FALSE(HasTemporaryFile(dir_));
}

// Another process cuts the database file short during a run: the run fails and says so, and
// the previous report stays.
TEST_F(CliSafetyTest, AFileTruncatedDuringARunIsAnError) {
  FDir.Write("big.tpl",
             "[SEPARATOR]\n[SEPARATOR]\nWITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
             "FROM r WHERE i < 1000000000) SELECT i FROM r\n[SEPARATOR]\n[s{*}]\n[SEPARATOR]\n"
             "[SEPARATOR]\nSELECT s FROM t WHERE i = :i * 7919 % 100000 + 1\n");
  const struct {
    off_t size;
    std::string profile;
    std::string error;
  } cases[] = {
      {0, "", "big.tpl:8: level 2 SQL: the database file was truncated while it was read"},
      {1 << 20, "", "big.tpl:8: level 2 SQL: the database file was truncated while it was read"},
      // Mapped, a missing page is a bus error, which the run reports as well as it can.
      {1 << 20, "[sqlite]\nmmap_size=268435456\n",
       "a memory-mapped file was truncated while it was read (the database file, when [sqlite] "
       "mmap_size maps it)"},
  };
  // A job that opens its connection only after the cut fails as it opens the file, or as an
  // unmapped read does, since it maps the shorter file.
  const std::string opening =
      "Cannot open database 'big.db': the database file was truncated while it was read";
  const std::string unmapped = cases[0].error;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile + std::to_string(c.size));
    FDir.Write("p.ini", c.profile);
    // Bigger than SQLite's cache, so that the details keep reading pages from the file.
    testing::CreateSqliteDatabase(dir_ + "/big.db", R"(
      CREATE TABLE t (i INTEGER PRIMARY KEY, s TEXT);
      WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000)
        INSERT INTO t SELECT i, hex(randomblob(60)) FROM n;
    )");
    const std::string before = ReadFile(dir_ + "/old.txt");
    pid_t pid = Start({"big.tpl", "big.db", "old.txt"});
    AwaitWriting();
    ASSERT_EQ(truncate((dir_ + "/big.db").c_str(), c.size), 0);
    TResult r = Wait(pid);
    EXPECT_EQ(r.exit_code, 1) << r.err;
    if (r.err != "varno-cli: " + opening + "\n" &&
        (c.profile.empty() || r.err != "varno-cli: " + unmapped + "\n")) {
      EXPECT_EQ(r.err, "varno-cli: " + c.error + "\n");
    }
    EXPECT_EQ(ReadFile(dir_ + "/old.txt"), before);
    EXPECT_FALSE(HasTemporaryFile(dir_));
  }
}

// Twenty runs at once, while a writer commits again and again: in write-ahead-log mode, and
// with a rollback journal, whose commits lock readers out for a moment.
TEST_F(CliSafetyTest, ConcurrentRunsWaitOutAWriter) {
  for (const char* mode : {"WAL", "DELETE"}) {
    SCOPED_TRACE(mode);
    const std::string db = std::string(mode) + ".db";
    testing::CreateSqliteDatabase(dir_ + "/" + db, "PRAGMA journal_mode = " + std::string(mode) +
                                                       R"(;
      CREATE TABLE customers (id INTEGER, name VARCHAR(9));
      INSERT INTO customers VALUES (1, 'Andersen'), (2, 'Brasserie');
      CREATE TABLE log (b BLOB);
    )");
    // Each write opens, writes and closes the database.
    const pid_t writer = testing::StartProgram(
        "sh",
        {"-c", "cd '" + dir_ + "' && i=0; while [ $i -lt 60 ]; do sqlite3 " + db +
                   " 'PRAGMA busy_timeout=10000; BEGIN IMMEDIATE; INSERT INTO log "
                   "VALUES (randomblob(200000)); COMMIT;' || exit 1; i=$((i+1)); done"},
        FLogs.File("writer.log"));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<pid_t> runs;
    for (int i = 0; i < 20; ++i) {
      runs.push_back(Start({"t1.tpl", db, "out" + std::to_string(i) + ".txt"}));
    }
    for (int i = 0; i < 20; ++i) {
      TResult r = Wait(runs[i]);
      EXPECT_EQ(r.exit_code, 0) << i << ": " << r.err;
      EXPECT_EQ(ReadFile(dir_ + "/out" + std::to_string(i) + ".txt"), kReport) << i;
    }
    EXPECT_EQ(testing::WaitForChild(writer), 0);
  }
}

TEST_F(CliSafetyTest, ReasonsAreTrue) {
  // A writer killed in the middle of its transaction leaves a hot journal.
  testing::CreateSqliteDatabase(dir_ + "/hot.db", R"(
    CREATE TABLE customers (id INTEGER, name VARCHAR(9), pad BLOB);
    WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)
      INSERT INTO customers SELECT i, 'x', randomblob(1000) FROM n;
  )");
  const pid_t writer =
      testing::StartProgram("sqlite3",
                            {dir_ + "/hot.db", "PRAGMA cache_size = 2", "BEGIN",
                             "UPDATE customers SET pad = randomblob(1000)", ".shell sleep 60"},
                            FLogs.File("writer.log"));
  for (int i = 0; i < 5000 && !fs::exists(dir_ + "/hot.db-journal"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(writer, SIGKILL);
  testing::WaitForChild(writer);
  ASSERT_TRUE(fs::exists(dir_ + "/hot.db-journal"));
  TResult r = Run({"t1.tpl", "hot.db", "out.txt"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("a writer left an unfinished transaction"), std::string::npos) << r.err;

  // Out of file descriptors, whatever it is that cannot be opened says so.
  FDir.Write("p.ini", "[intl]\nsCodePage=CP1252\n");
  int failures = 0;
  for (int free = 0; free < 6; ++free) {
    TResult r = Wait(Start({"t1.tpl", "s1.db", "out.txt"}, {}, free));
    if (r.exit_code == 0) continue;
    if (kSanitized && r.err.find("invalid vptr") != std::string::npos) continue;
    ++failures;
    EXPECT_EQ(r.exit_code, 1) << r.err;
    EXPECT_EQ(r.err.find("Unknown code page"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Too many open files"), std::string::npos) << free << ": " << r.err;
  }
  if (!kSanitized) {
    EXPECT_GT(failures, 0);
  }
}

// A report in a folder where nobody may make a file, though it may write the report: a failed
// run leaves it as it was (not emptied), a run that is done copies itself over it.
TEST_F(CliSafetyTest, AFolderThatTakesNoNewFileKeepsTheOldReportUntilTheRunIsDone) {
  if (geteuid() != 0) GTEST_SKIP() << "root writes any folder; the runs are nobody's";
  TempDir tmp;
  ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
  ASSERT_EQ(chmod(tmp.Path().c_str(), 0777), 0);
  ASSERT_EQ(chown((dir_ + "/old.txt").c_str(), kNobody, kNobody), 0);
  FDir.Write("root.txt", "root's report\r\n");
  FDir.Write("split.tpl", "[f]\n[SEPARATOR]\n[SEPARATOR]\nSELECT 's1.db-journal' AS f\n");
  FDir.Write("bad.tpl", "[nmae]\n[SEPARATOR]\n[SEPARATOR]\nSELECT name FROM customers\n");
  FAsNobody = true;
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string error;   // the start of the message after "varno-cli: "
    std::string report;  // old.txt after the run
  } cases[] = {
      {{"bad.tpl", "s1.db", "old.txt"},
       1,
       "bad.tpl:1: level 1 header: Field 'nmae' not found",
       "the previous report\r\n"},
      {{"t1.tpl", "./missing.db", "old.txt"}, 1, "Cannot open database", "the previous report\r\n"},
      {{"t1.tpl", "s1.db", "root.txt"},
       1,
       "Cannot create 'root.txt': Permission denied",
       "the previous report\r\n"},
      {{"t1.tpl", "s1.db", "new.txt"},
       1,
       "Cannot create 'new.txt': Permission denied",
       "the previous report\r\n"},
      {{"t1.tpl", "s1.db", "old.txt"}, 0, "", kReport},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[1] + " " + c.args[2]);
    auto expected = Snapshot(dir_);
    expected[dir_ + "/old.txt"] = c.report;
    struct stat before {};
    stat((dir_ + "/old.txt").c_str(), &before);
    TResult r = Wait(Start(c.args, {{"TMPDIR", tmp.Path()}}));
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_EQ(r.err.substr(0, c.error.empty() ? 0 : 11 + c.error.size()),
              c.error.empty() ? "" : "varno-cli: " + c.error)
        << r.err;
    EXPECT_EQ(Snapshot(dir_), expected);
    EXPECT_TRUE(fs::is_empty(tmp.Path()));
    // Written over, not replaced: the same file, still nobody's.
    struct stat after {};
    stat((dir_ + "/old.txt").c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(OwnerOf(dir_ + "/old.txt"), (TOwner{kNobody, kNobody, 0644}));
  }
}

// What a replaced report carries besides its bytes: its owner and group where the run may set
// them (else no setuid), its ACL and the user's attributes.
TEST_F(CliSafetyTest, AReplacedReportKeepsItsOwnerModeAclAndAttributes) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to other users";
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  const struct {
    const char* what;
    bool as_nobody;
    TOwner before;
    TOwner after;
  } cases[] = {
      {"root keeps another's owner and setuid", false, {1234, 4321, 04750}, {1234, 4321, 04750}},
      {"nobody cannot keep root's setuid", true, {0, 0, 06755}, {kNobody, kNobody, 0755}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = FDir.Write("old.txt", "the previous report\r\n");
    ASSERT_EQ(chown(name.c_str(), c.before.uid, c.before.gid), 0);
    ASSERT_EQ(chmod(name.c_str(), c.before.mode), 0);
    // Widens nothing, so that the mode's group bits stay as they are.
    testing::RunProgram("setfacl", {"-m", "u:1111:r--,g:2222:---", name});
    ASSERT_EQ(setxattr(name.c_str(), "user.origin", "ledger", 6, 0), 0);
    ASSERT_EQ(OwnerOf(name), c.before);
    const std::string marks = Marks(name);
    FAsNobody = c.as_nobody;
    TResult r = Run({"t1.tpl", "s1.db", "old.txt"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(ReadFile(name), kReport);
    EXPECT_EQ(OwnerOf(name), c.after);
    EXPECT_EQ(Marks(name), marks);
    EXPECT_FALSE(HasTemporaryFile(dir_));
  }
}

// PostgreSQL: a frozen backend, and Ctrl-C at the password prompt.
class CliPostgreSQLTest : public CliSafetyTest {
 protected:
  void SetUp() override {
    CliSafetyTest::SetUp();
    FDir.Write("p.ini", "[alias:sales]\ndriver=postgresql\nhost=" + server_.SocketDir() +
                            "\nport=" + server_.Port() +
                            "\ndbname=" + testing::TPostgresServer::kDatabase +
                            "\nuser=" + testing::TPostgresServer::kUser + "\n");
  }

  // The pids of the server's processes serving our user.
  // The backends of this test's own server (other tests run servers of their own meanwhile).
  std::vector<pid_t> Backends() const {
    std::vector<pid_t> pids;
    std::ifstream pid_file(server_.SocketDir() + "/data/postmaster.pid");
    pid_t postmaster = 0;
    pid_file >> postmaster;
    const std::string title = std::string("postgres: ") + testing::TPostgresServer::kUser + " ";
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "cmdline");
      std::string cmdline;
      std::getline(in, cmdline, '\0');
      if (cmdline.rfind(title, 0) != 0) continue;
      // /proc/PID/stat: "pid (comm) state ppid ..."; the command holds no ")" here.
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(line.substr(close + 1));
      std::string state;
      pid_t parent = 0;
      rest >> state >> parent;
      if (parent == postmaster) pids.push_back(std::stoi(name));
    }
    return pids;
  }

  testing::TPostgresServer server_;
};

TEST_F(CliPostgreSQLTest, AStopEndsAWaitOnAFrozenServer) {
  FDir.Write("sleep.tpl",
             "[n]\n[SEPARATOR]\nend\n[SEPARATOR]\nSELECT 1 AS n\n[SEPARATOR]\n"
             "[s]\n[SEPARATOR]\n[SEPARATOR]\nSELECT pg_sleep(30)::text AS s\n");
  pid_t pid = Start({"sleep.tpl", "sales", "old.txt"},
                    {{"PGPASSWORD", testing::TPostgresServer::kPassword}});
  std::vector<pid_t> backends;
  for (int i = 0; i < 500 && backends.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    backends = Backends();
  }
  ASSERT_EQ(backends.size(), 1u);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  kill(backends[0], SIGSTOP);
  const auto start = Clock::now();
  kill(pid, SIGINT);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0 && Clock::now() - start < std::chrono::seconds(5)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  const auto took = Clock::now() - start;
  kill(backends[0], SIGCONT);
  if (took >= std::chrono::seconds(5)) kill(pid, SIGKILL);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT) << ReadFile(FLogs.File("err-" + std::to_string(pid)));
  EXPECT_LT(took, std::chrono::seconds(1));
  // The record in progress ends with its footer; no detail arrived.
  EXPECT_EQ(ReadFile(dir_ + "/old.txt"), "1        \r\nend\r\n");
  EXPECT_FALSE(HasTemporaryFile(dir_));
}

TEST_F(CliPostgreSQLTest, CtrlCAtThePasswordPromptIsAStop) {
  int terminal;
  pid_t pid = forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (chdir(dir_.c_str()) != 0) _exit(126);
    setenv("VARNO_INI", (dir_ + "/p.ini").c_str(), 1);
    execl(VARNO_CLI_PATH, VARNO_CLI_PATH, "t1.tpl", "sales", "old.txt", nullptr);
    _exit(127);
  }
  std::string seen;
  char buffer[256];
  const auto start = Clock::now();
  while (seen.find("Password for") == std::string::npos &&
         Clock::now() - start < std::chrono::seconds(10)) {
    ssize_t n = read(terminal, buffer, sizeof buffer);
    if (n <= 0) break;
    seen.append(buffer, n);
  }
  ASSERT_NE(seen.find("Password for"), std::string::npos) << seen;
  kill(pid, SIGINT);
  while (read(terminal, buffer, sizeof buffer) > 0) {
  }
  int status = testing::WaitForChild(pid);
  close(terminal);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  EXPECT_EQ(WTERMSIG(status), SIGINT);
  EXPECT_EQ(ReadFile(dir_ + "/old.txt"), "the previous report\r\n");
}

}  // namespace
}  // namespace varno
