// A scratch database in memory that a driver fills with tables, then queries: how files
// become tables without their driver knowing the engine underneath.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/db/database.h"

namespace varno {

class TTableStore {
 public:
  virtual ~TTableStore() = default;
  // Starts a table whose columns read back with these names, types and sizes; AddRow adds
  // to it until the next CreateTable. Messages are prefixed with source (a file name).
  virtual void CreateTable(const std::string& name, const std::vector<TColumnInfo>& columns,
                           const std::string& source) = 0;
  virtual void AddRow(std::span<const TFieldValue> values) = 0;
  // Ends loading; the tables can no longer change, and statements run on them.
  virtual std::unique_ptr<TDatabaseBackend> Finish(const std::string& name) = 0;
};

}  // namespace varno
