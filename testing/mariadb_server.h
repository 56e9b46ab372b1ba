// A MariaDB server of the test's own, in a temporary folder, stopped when the test ends.
#pragma once

#include <sys/types.h>

#include <string>

#include "testing/temp_dir.h"

namespace varno::testing {

// A new data folder (mariadb-install-db) served on a Unix socket in the folder only, with no
// network and no option files read. User kUser, who must give kPassword, has all rights on
// database kDatabase. Throws std::runtime_error.
class TMariaDbServer {
 public:
  static constexpr const char* kUser = "reporter";
  static constexpr const char* kPassword = "Sales-2024";
  static constexpr const char* kDatabase = "reports";

  TMariaDbServer();
  ~TMariaDbServer();
  TMariaDbServer(const TMariaDbServer&) = delete;
  TMariaDbServer& operator=(const TMariaDbServer&) = delete;

  std::string Socket() const { return FDir.File("sock"); }
  // Runs an SQL script in kDatabase as the server's root.
  void RunSql(const std::string& script) const;
  // Kills the server at once, as a crash would; the destructor then has nothing to do.
  void Stop();

 private:
  void AwaitAndSetUp(const std::string& log);
  void Run(const std::string& script, const char* database) const;

  TempDir FDir;
  pid_t FPid = -1;
};

}  // namespace varno::testing
