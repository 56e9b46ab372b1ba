// For query tests: SQL lines from literals, and a field's text.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/query.h"
#include "platform/string_list.h"

namespace varno::testing {

inline TStringList Lines(std::initializer_list<const char*> lines) {
  TStringList list;
  for (const char* line : lines) list.Add(FromUtf8(line));
  return list;
}

// The current row's field of that name as UTF-8.
inline std::string Str(TQuery& q, const char* field) {
  return ToUtf8(q.FieldByName(FromUtf8(field)).AsString());
}

}  // namespace varno::testing
