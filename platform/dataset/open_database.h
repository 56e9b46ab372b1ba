// Opening a database by the name a query holds.
#pragma once

#include <memory>
#include <string>

#include "platform/db/database.h"

namespace varno {

// The database a name stands for, opened on first use through the driver it names and
// shared by every query that holds it: one connection per name while any query uses it.
std::shared_ptr<TDatabaseBackend> OpenDatabase(const std::string& name);

}  // namespace varno
