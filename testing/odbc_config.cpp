#include "testing/odbc_config.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>

#include "testing/temp_dir.h"

namespace varno::testing {

void AddOdbcDataSource(const std::string& name, const std::string& driver,
                       const std::string& lines) {
  static TempDir dir;
  static std::map<std::string, std::string> sources;
  if (sources.empty()) {
    // SQLite's driver loads libodbcinst, whose cache of the ini files is lost, not freed, when
    // the driver manager unloads the driver; kept loaded, the cache stays reachable.
    dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
    const std::string folder = VARNO_ODBC_DRIVER_DIR;
    dir.Write("odbcinst.ini", std::string("[") + kSqliteOdbcDriver + "]\nDriver=" + folder +
                                  "/libsqlite3odbc.so\n\n[" + kMariaDbOdbcDriver +
                                  "]\nDriver=" + folder + "/libmaodbc.so\n\n[" +
                                  kPostgresOdbcDriver + "]\nDriver=" + folder + "/psqlodbcw.so\n");
    setenv("ODBCSYSINI", dir.Path().c_str(), 1);
    setenv("ODBCINI", dir.File("odbc.ini").c_str(), 1);
  }
  sources[name] = "[" + name + "]\nDriver=" + driver + "\n" + lines;
  std::string ini;
  for (const auto& [source, section] : sources) ini += section + "\n";
  dir.Write("odbc.ini", ini);
}

}  // namespace varno::testing
