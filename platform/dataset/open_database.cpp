#include "platform/dataset/open_database.h"

#include <map>
#include <mutex>

#include "platform/core/error.h"
#include "platform/core/settings.h"
#include "platform/dataset/database_name.h"
#include "platform/db/driver.h"
#include "platform/db/snapshot.h"

namespace varno {

namespace {

thread_local TConnectionScope* t_scope = nullptr;

}  // namespace

TConnectionScope::TConnectionScope() : FOuter(t_scope) {
  t_scope = this;
}

TConnectionScope::~TConnectionScope() {
  t_scope = FOuter;
}

std::shared_ptr<TDatabaseBackend> OpenDatabase(const std::string& name) {
  // Queries of one run open the same name one after the other; they share the connection.
  static std::map<std::string, std::weak_ptr<TDatabaseBackend>> open_databases;
  // Jobs open their connections at once: loading a driver and the shared map are guarded.
  static std::mutex opening;
  std::lock_guard<std::mutex> lock(opening);
  std::weak_ptr<TDatabaseBackend>& slot = (t_scope ? t_scope->FOpen : open_databases)[name];
  if (std::shared_ptr<TDatabaseBackend> database = slot.lock()) return database;
  TDatabaseTarget target = ResolveDatabaseName(name, Settings().Profile());
  std::shared_ptr<TDatabaseBackend> database = FindDriver(target.Driver).Open(target);
  if (!SnapshotToImport().empty() && !database->ImportsSnapshot()) {
    throw EDatabaseError("the database '" + name + "' (driver " + target.Driver +
                         ") cannot read in another run's snapshot; PostgreSQL can");
  }
  slot = database;
  return database;
}

}  // namespace varno
