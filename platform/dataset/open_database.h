// Opening a database by the name a query holds.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/db/database.h"

namespace varno {

// The database a name stands for, opened on first use through the driver it names and
// shared by every query that holds it: one connection per name while any query uses it.
std::shared_ptr<TDatabaseBackend> OpenDatabase(const std::string& name);

// While one lives, the queries of its thread open connections of their own, shared among
// them only: a job of a run on several threads reads through its own connections. Nests.
class TConnectionScope {
 public:
  TConnectionScope();
  ~TConnectionScope();
  TConnectionScope(const TConnectionScope&) = delete;
  TConnectionScope& operator=(const TConnectionScope&) = delete;

 private:
  friend std::shared_ptr<TDatabaseBackend> OpenDatabase(const std::string& name);
  std::map<std::string, std::weak_ptr<TDatabaseBackend>> FOpen;
  TConnectionScope* FOuter;
};

}  // namespace varno
