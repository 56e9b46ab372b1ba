// Any SQL through the SQLite driver, as a template's level would run it: errors or rows,
// never a crash, and never a change to the database file's bytes or a new file beside it.
#include <signal.h>
#include <sqlite3.h>
#include <sys/time.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "fuzz/fuzz_folder.h"
#include "fuzz/fuzz_lines.h"
#include "platform/core/cancel.h"
#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/core/string_list.h"
#include "platform/core/text.h"
#include "platform/dataset/query.h"

using namespace varno;

namespace {

std::string g_database;
std::string g_bytes;  // the file as it was made

std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::set<std::string> Names() {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A statement that runs long (a recursive query without end) is stopped, as Ctrl-C stops it.
void OnCpuTimer(int) {
  RequestStop();
}

void Make(const char* sql) {
  sqlite3* db = nullptr;
  char* error = nullptr;
  if (sqlite3_open(g_database.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "cannot make the database: %s\n", error ? error : "");
    abort();
  }
  sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  InstallSettings(std::make_unique<TSettings>(TProfile()));
  g_database = Folder() + "/r.db";
  Make(R"(
    CREATE TABLE customers (id INTEGER PRIMARY KEY, name VARCHAR(20), born DATE, data BLOB);
    INSERT INTO customers VALUES (1, 'Ann', '1990-01-02', x'00ff'), (2, 'Bob', NULL, NULL);
    CREATE INDEX customers_name ON customers (name);
    CREATE TABLE orders (id INTEGER, customer INTEGER REFERENCES customers, amount REAL);
    INSERT INTO orders VALUES (10, 1, 2.5), (11, 1, 3), (12, 2, -1);
    CREATE VIEW totals AS SELECT customer, sum(amount) AS total FROM orders GROUP BY customer;
    CREATE VIRTUAL TABLE notes USING fts5(body);
    INSERT INTO notes VALUES ('late payment'), ('early bird');
    CREATE TRIGGER orders_log AFTER INSERT ON orders BEGIN SELECT 1; END;
  )");
  g_bytes = Bytes(g_database);
  // A heap limit keeps zeroblob(1e9) and its kind an error instead of the fuzzer's RSS limit.
  sqlite3_hard_heap_limit64(std::int64_t{256} << 20);
  signal(SIGVTALRM, OnCpuTimer);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::set<std::string> names = Names();
  const TStringList lines = InputLines(data, size);

  ClearStopRequest();
  itimerval timer{};
  timer.it_value.tv_usec = 200'000;
  setitimer(ITIMER_VIRTUAL, &timer, nullptr);
  try {
    TQuery query;
    query.SetSQL(lines);
    query.SetDatabaseName(g_database);
    query.Open();
    query.First();
    for (int rows = 0; rows < 1000 && !query.Eof(); ++rows) query.Next();
  } catch (const EVarnoError&) {
  }
  timer = {};
  setitimer(ITIMER_VIRTUAL, &timer, nullptr);
  ClearStopRequest();

  if (Bytes(g_database) != g_bytes || Names() != names) __builtin_trap();
  return 0;
}
