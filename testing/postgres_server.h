// A PostgreSQL server of the test's own, in a temporary folder, stopped when the test ends.
#pragma once

#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace varno::testing {

// A new cluster (initdb, run as user postgres when the test runs as root) that listens on a
// Unix socket in its folder only. Role kUser, who must give kPassword (scram), owns database
// kDatabase; postgres itself is trusted. Sets PGPASSFILE to a missing file and removes
// PGPASSWORD, so nothing but the test supplies a password. Throws std::runtime_error.
class TPostgresServer {
 public:
  static constexpr const char* kUser = "reporter";
  static constexpr const char* kPassword = "Sales-2024";
  static constexpr const char* kDatabase = "reports";

  TPostgresServer();
  ~TPostgresServer();
  TPostgresServer(const TPostgresServer&) = delete;
  TPostgresServer& operator=(const TPostgresServer&) = delete;

  const std::string& SocketDir() const { return FDir.Path(); }
  const std::string& Port() const { return FPort; }
  // A profile's section "[alias:pg]" that opens kDatabase as kUser on this server; the
  // password is the caller's to give (PGPASSWORD).
  std::string Alias() const;
  // Runs an SQL script in kDatabase as kUser (the objects it makes belong to kUser).
  void RunSql(const std::string& script) const;
  // Stops the server at once, as a crash would; the destructor then has nothing to do.
  void Stop();

 private:
  void Run(std::vector<std::string> args, bool as_server_user) const;

  TempDir FDir;
  std::string FPort;
  bool FRunning = false;
};

}  // namespace varno::testing
