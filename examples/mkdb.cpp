// Builds the example database from its SQL text: varno-mkdb SCRIPT.sql OUT.db
#include <cstdio>
#include <exception>

#include "testing/sqlite_script.h"
#include "testing/temp_dir.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: varno-mkdb SCRIPT.sql OUT.db\n", stderr);
    return 2;
  }
  try {
    varno::testing::CreateSqliteDatabase(argv[2], varno::testing::ReadFile(argv[1]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varno-mkdb: %s\n", e.what());
    return 1;
  }
  return 0;
}
