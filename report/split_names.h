// The file names of a report split into one file per level 1 record.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/core/text.h"
#include "report/compiled_line.h"
#include "report/placeholder.h"
#include "report/report_level.h"

namespace varno {

// A pattern such as "out/invoice-[Id{*}].txt": a fixed folder, then a file name whose
// placeholders are filled in from level 1's current record, as in a header line.
class TSplitNames {
 public:
  // Throws EVarnoError for a pattern that names no file, has no placeholder, puts placeholders
  // in its folder, or whose folder does not exist.
  explicit TSplitNames(const std::string& pattern);

  // The file name for the level's current record (its TotalCount numbers it). Throws
  // EVarnoError for a name that leaves the folder or that an earlier record gave.
  const std::string& Next(TReportLevel& level, TPlaceholderValues& values);
  // The check Next makes against the names of earlier records, for a name made elsewhere
  // (by a job of a run on several threads); the same error.
  void Claim(const std::string& file_name, std::int32_t record);
  // Whether a placeholder of the name may read the field of that name.
  bool UsesField(TextView field_name) const;
  // The folder every name is in: up to and with its last '/', or empty for the current one.
  const std::string& Folder() const { return FFolder; }

 private:
  std::string FFolder;       // up to and with the last '/', or empty
  TCompiledLine FName;       // what follows it
  std::vector<Text> FNames;  // its placeholders' names
  Text FText;
  std::string FFileName;
  std::unordered_map<std::string, std::int32_t> FGiven;  // file name, the record that gave it
};

}  // namespace varno
