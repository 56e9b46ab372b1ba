// Commands run as child processes, never through a shell, at most a given number at once.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace varno {

struct TCommand {
  std::vector<std::string> Argv;         // Argv[0] is looked up in PATH when it has no '/'
  std::vector<std::string> Environment;  // NAME=VALUE, over the process's own
  std::string What;                      // names the command's purpose in messages: its file
};

// A command's standard input, output and error are the process's own; signals the process
// ignores (SIGPIPE) are given back their default. Nothing is waited for that this runner did
// not start. Not thread-safe.
class TCommandRunner {
 public:
  // Failed gets "WHAT: command 'CMD' exited with status 3" (or "... was ended by signal 9
  // (Killed)") for each command that ends failing, in the order they started; it may throw,
  // which Start and WaitAll then pass on with the rest still running.
  TCommandRunner(std::size_t limit, std::function<void(const std::string&)> failed);
  // Waits for what still runs; failures are then no longer told.
  ~TCommandRunner();
  TCommandRunner(const TCommandRunner&) = delete;
  TCommandRunner& operator=(const TCommandRunner&) = delete;

  // Waits while the limit is reached, then starts it. Throws EVarnoError for one that cannot
  // start (no such program).
  void Start(const TCommand& command);
  // Waits for every command still running.
  void WaitAll();
  std::size_t Running() const { return FRunning.size(); }

 private:
  struct TChild {
    pid_t Pid;
    std::string What;
    std::string Program;
  };
  // Reaps one command, the first found ended, else the oldest after waiting for it.
  void ReapOne();
  void ReapFront();
  static bool Failing(int status);
  void Reaped(const TChild& child, int status);

  std::size_t FLimit;
  std::function<void(const std::string&)> FFailed;
  std::deque<TChild> FRunning;
};

}  // namespace varno
