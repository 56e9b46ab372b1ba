// Whole report runs over a PostgreSQL alias.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/date_time.h"
#include "platform/login.h"
#include "platform/settings.h"
#include "report/varno.h"
#include "testing/postgres_server.h"
#include "testing/recording.h"
#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

namespace varno {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::TPostgresServer;
using testing::TRecordingPanel;

void Replace(std::string& text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
}

// The example's script in PostgreSQL's dialect: SQLite takes 1 and 0 for a boolean, and its
// REAL is a double.
std::string ForPostgreSQL(std::string script) {
  Replace(script, "DATETIME", "TIMESTAMP");
  Replace(script, "REAL", "DOUBLE PRECISION");
  Replace(script, "paid BOOLEAN", "paid INTEGER");
  return script + "\nALTER TABLE orders ALTER paid TYPE boolean USING paid <> 0;\n";
}

class PostgreSQLReportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string profile = "[alias:sales]\ndriver=postgresql\nhost=" + server_.SocketDir() +
                          "\nport=" + server_.Port() + "\ndbname=" + TPostgresServer::kDatabase +
                          "\nuser=" + TPostgresServer::kUser + "\n";
    InstallSettings(std::make_unique<TSettings>(TProfile::LoadFromText(profile, "test.ini")));
    SetLoginPrompt([](const std::string&, std::string&, std::string& password) {
      password = TPostgresServer::kPassword;
      return true;
    });
    SetClock([] { return TDateTime{2026, 12, 24, 9, 30, 0, 0}; });
  }
  void TearDown() override {
    SetLoginPrompt(nullptr);
    SetClock(nullptr);
  }

  // The report's bytes, or the error.
  std::string Run(const std::string& template_file, const std::string& database) {
    TVarno report;
    report.SetInfoPanel(&panel_);
    report.Report().LoadFromFile(template_file);
    report.SetDataBaseName(database);
    report.SetTextFileName(dir_.File("out.txt"));
    if (!report.Execute()) return "error: " + report.LastError();
    return ReadFile(dir_.File("out.txt"));
  }

  TempDir dir_;
  TPostgresServer server_;
  TRecordingPanel panel_;
};

TEST_F(PostgreSQLReportTest, TheExampleGivesTheSameBytesAsOverSQLite) {
  std::string script = ReadFile(VARNO_EXAMPLES_DIR "/sales.sql");
  testing::CreateSqliteDatabase(dir_.File("sales.db"), script);
  server_.RunSql(ForPostgreSQL(script));
  for (const char* name : {"orders.tpl", "shipping.tpl"}) {
    SCOPED_TRACE(name);
    std::string tpl = std::string(VARNO_EXAMPLES_DIR "/") + name;
    std::string over_sqlite = Run(tpl, dir_.File("sales.db"));
    ASSERT_EQ(over_sqlite.find("error: "), std::string::npos) << over_sqlite;
    EXPECT_EQ(Run(tpl, "sales"), over_sqlite);
  }
}

TEST_F(PostgreSQLReportTest, AServerStoppedMidRunEndsItWithError) {
  std::string tpl = dir_.Write("long.tpl",
                               "[n{*}]\n[SEPARATOR]\n[SEPARATOR]\n"
                               "SELECT n FROM generate_series(1, 100000) AS n\n[SEPARATOR]\n"
                               "  [same{*}]\n[SEPARATOR]\n[SEPARATOR]\nSELECT :n AS same\n"
                               "[SEPARATOR]\n[SEPARATOR]\n[SEPARATOR]\n");
  panel_.OnCaption = [&](const std::string& caption) {
    if (caption == "1 : 3 : 3") server_.Stop();
  };
  std::string result = Run(tpl, "sales");
  EXPECT_NE(result.find("server closed the connection unexpectedly"), std::string::npos) << result;
  EXPECT_EQ(panel_.Captions.back(), "Error");
  // A failed run writes no file.
  EXPECT_FALSE(std::filesystem::exists(dir_.File("out.txt")));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.Path()), {}), 1);
}

}  // namespace
}  // namespace varno
