// A temporary folder removed with everything in it when the test ends.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace varno::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& Path() const { return FPath; }
  std::string File(const std::string& name) const { return FPath + "/" + name; }
  // Writes bytes to a file in the folder and returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const;

 private:
  std::string FPath;
};

// The whole content of a file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& path);
// Every file of a folder (none when it is not there), by name, and its bytes.
std::map<std::string, std::string> FilesIn(const std::string& folder);
// The lines of a text, each without its "\n"; a last line without one is left out.
std::vector<std::string> LinesOf(const std::string& text);

}  // namespace varno::testing
