/* The yardstick: the big template's report written straight over the sqlite3 C API, with
   prepared statements re-bound per master row and buffered output. A third argument sets
   PRAGMA mmap_size, so that SQLite reads the file through memory mapping. */
#include <sqlite3.h>
#include <stdio.h>

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    fputs("usage: varno-bench-baseline DATABASE OUTPUT [MMAP_SIZE]\n", stderr);
    return 2;
  }
  sqlite3* db;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READONLY, NULL) != SQLITE_OK) return 1;
  if (argc == 4) {
    char pragma[64];
    snprintf(pragma, sizeof pragma, "PRAGMA mmap_size = %s", argv[3]);
    if (sqlite3_exec(db, pragma, NULL, NULL, NULL) != SQLITE_OK) return 1;
  }
  sqlite3_exec(db, "BEGIN", NULL, NULL, NULL);
  sqlite3_stmt *a, *b, *c;
  sqlite3_prepare_v2(db, "SELECT id AS aid, name FROM a ORDER BY id", -1, &a, NULL);
  sqlite3_prepare_v2(db, "SELECT id AS bid, title FROM b WHERE a_id = ?1 ORDER BY id", -1, &b,
                     NULL);
  sqlite3_prepare_v2(db, "SELECT line, product, qty, price FROM c WHERE b_id = ?1 ORDER BY line",
                     -1, &c, NULL);
  FILE* out = fopen(argv[2], "w");
  if (!out) return 1;
  static char buffer[1 << 16];
  setvbuf(out, buffer, _IOFBF, sizeof buffer);
  int n = 0;
  while (sqlite3_step(a) == SQLITE_ROW) {
    fprintf(out, "Customer %5d %-20.20s\r\n", ++n, sqlite3_column_text(a, 1));
    sqlite3_reset(b);
    sqlite3_bind_int64(b, 1, sqlite3_column_int64(a, 0));
    while (sqlite3_step(b) == SQLITE_ROW) {
      fprintf(out, "  Order %7lld %-30.30s\r\n", sqlite3_column_int64(b, 0),
              sqlite3_column_text(b, 1));
      sqlite3_reset(c);
      sqlite3_bind_int64(c, 1, sqlite3_column_int64(b, 0));
      while (sqlite3_step(c) == SQLITE_ROW) {
        fprintf(out, "    %2lld %-20.20s %4lld %8.2f\r\n", sqlite3_column_int64(c, 0),
                sqlite3_column_text(c, 1), sqlite3_column_int64(c, 2), sqlite3_column_double(c, 3));
      }
    }
  }
  fclose(out);
  sqlite3_close(db);
  return 0;
}
