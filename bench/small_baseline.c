/* The yardstick for start-up: the small template's six lines written straight over the
   sqlite3 C API, as a program made for that one report would. */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fputs("usage: varno-bench-small-baseline DATABASE OUTPUT\n", stderr);
    return 2;
  }
  sqlite3* db;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
  sqlite3_stmt *a, *b;
  if (sqlite3_prepare_v2(db, "SELECT id AS aid, name FROM a ORDER BY id", -1, &a, NULL) !=
          SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT id AS bid, title, total FROM b WHERE a_id = ?1 ORDER BY id",
                         -1, &b, NULL) != SQLITE_OK) {
    fprintf(stderr, "varno-bench-small-baseline: %s\n", sqlite3_errmsg(db));
    return 1;
  }
  FILE* out = fopen(argv[2], "w");
  if (!out) return 1;
  int n = 0;
  while (sqlite3_step(a) == SQLITE_ROW) {
    fprintf(out, "Customer %5d %-20.20s\r\n", ++n, sqlite3_column_text(a, 1));
    sqlite3_reset(b);
    sqlite3_bind_int64(b, 1, sqlite3_column_int64(a, 0));
    while (sqlite3_step(b) == SQLITE_ROW) {
      fprintf(out, "  Order %7lld %-30.30s %8.2f\r\n", sqlite3_column_int64(b, 0),
              sqlite3_column_text(b, 1), sqlite3_column_double(b, 2));
    }
  }
  sqlite3_finalize(a);
  sqlite3_finalize(b);
  sqlite3_close(db);
  return fclose(out) == 0 ? 0 : 1;
}
