// For tests: dBASE files written with shapelib's writer.
#pragma once

#include <shapefil.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace varno::testing {

struct TDbfColumn {
  const char* Name;
  char Type;  // C, N, F, D, L or M
  int Width;
  int Decimals;
};

// Values are written as the column's type wants them ("" is no value: blanks, or the
// library's null marks); D, L and M take the stored characters as they are (the library's
// own writer takes only T and F for L). Records whose index
// is in deleted are marked deleted.
inline void WriteDbf(const std::string& path, int language_driver,
                     const std::vector<TDbfColumn>& columns,
                     const std::vector<std::vector<std::string>>& rows,
                     const std::vector<int>& deleted = {}) {
  DBFHandle dbf = DBFCreateEx(path.c_str(), ("LDID/" + std::to_string(language_driver)).c_str());
  if (!dbf) throw std::runtime_error("cannot create " + path);
  for (const TDbfColumn& c : columns) {
    DBFAddNativeFieldType(dbf, c.Name, c.Type, c.Width, c.Decimals);
  }
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    for (int f = 0; f < static_cast<int>(columns.size()); ++f) {
      const std::string& v = rows[r][f];
      const TDbfColumn& c = columns[f];
      if (v.empty()) {
        DBFWriteNULLAttribute(dbf, r, f);
      } else if (c.Type == 'C') {
        DBFWriteStringAttribute(dbf, r, f, v.c_str());
      } else if (c.Type == 'N' && c.Decimals == 0) {
        DBFWriteIntegerAttribute(dbf, r, f, std::atoi(v.c_str()));
      } else if (c.Type == 'N' || c.Type == 'F') {
        DBFWriteDoubleAttribute(dbf, r, f, std::atof(v.c_str()));
      } else {
        DBFWriteAttributeDirectly(dbf, r, f, const_cast<char*>(v.c_str()));
      }
    }
  }
  for (int r : deleted) DBFMarkRecordDeleted(dbf, r, 1);
  DBFClose(dbf);
}

}  // namespace varno::testing
