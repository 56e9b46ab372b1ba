// Runs the programs that tests need beside their own code (cupsd, lpadmin, pdftotext).
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace varno::testing {

// Starts a program found on PATH, standard input from /dev/null, standard output and error
// appended to log_file; returns its pid for the caller to stop and reap.
pid_t StartProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& log_file);

// In a forked child: replaces it with the program at path, given args after its own name;
// exits with 127 when it cannot.
[[noreturn]] void ExecProgram(const char* path, const std::vector<std::string>& args);

// Waits for a child to end, through interrupting signals; returns its wait status, or -1 with
// errno set when it cannot be waited for.
int WaitForChild(pid_t pid);

// Runs a program found on PATH, standard input from /dev/null, and returns its standard output.
// Standard error is appended to err_file when one is given, else inherited. Throws
// std::runtime_error when it cannot run or does not exit with status 0.
std::string RunProgram(const std::string& program, const std::vector<std::string>& args,
                       const char* err_file = nullptr);

// What a run of one of our programs left: its exit code (128 and the signal for one that a
// signal ended), standard output and standard error.
struct TRunResult {
  int exit_code = -1;
  std::string out, err;
  bool operator==(const TRunResult&) const = default;
};

// Starts the program at path with args, VARNO_INI naming profile and standard input from
// stdin_file; its standard output and error go to the files stdout and stderr of dir.
pid_t StartWithProfile(const char* path, const std::vector<std::string>& args,
                       const std::string& profile, const std::string& dir,
                       const std::string& stdin_file = "/dev/null");
// Waits for a program that StartWithProfile started with the same dir.
TRunResult WaitForResult(pid_t pid, const std::string& dir);
// Both in one.
TRunResult RunWithProfile(const char* path, const std::vector<std::string>& args,
                          const std::string& profile, const std::string& dir,
                          const std::string& stdin_file = "/dev/null");

}  // namespace varno::testing
