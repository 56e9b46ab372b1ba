#include "platform/core/stop_signals.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/core/cancel.h"
#include "platform/core/replace_file.h"

namespace varno {
namespace {

volatile sig_atomic_t g_stop_signal = 0;
volatile sig_atomic_t g_wake_fd = -1;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_crash_actions[NSIG];

void OnStopSignal(int sig) {
  if (g_stop_signal == 0) {
    g_stop_signal = sig;
    RequestStop();
    if (g_wake_fd >= 0) {
      const int saved = errno;
      const char byte = 1;
      [[maybe_unused]] ssize_t written = write(g_wake_fd, &byte, 1);
      errno = saved;
    }
    return;
  }
  RemoveTemporaryFilesNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

void OnCrashSignal(int sig, siginfo_t* info, void*) {
  // Several of a run's jobs may fault at once: the first says why and ends the program, the
  // others wait for that end.
  static std::atomic<bool> handling{false};
  if (handling.exchange(true)) {
    for (;;) pause();
  }
  RemoveTemporaryFilesNow();
  // A page of a mapped file that is no longer there: with [sqlite] mmap_size set, a database
  // file that another process cut short. A failure with its reason, not a crash.
  if (sig == SIGBUS && info != nullptr && info->si_code == BUS_ADRERR) {
    static constexpr char kMessage[] =
        ": a memory-mapped file was truncated while it was read (the database file, when "
        "[sqlite] mmap_size maps it)\n";
    const char* name = program_invocation_short_name;
    [[maybe_unused]] ssize_t written = write(STDERR_FILENO, name, std::strlen(name));
    written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    _exit(1);
  }
  sigaction(sig, &g_crash_actions[sig], nullptr);
  // A fault comes again when the instruction is retried; a sent signal must be sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

}  // namespace

void InstallStopSignals(int wake_fd) {
  g_wake_fd = wake_fd;
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnStopSignal;
  // No SA_RESTART: a wait for the password ends at once. SA_NODEFER: a second signal gets
  // through even while the first handler waits on a cancel request.
  action.sa_flags = SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : kStopSignals) sigaction(sig, &action, nullptr);
  std::memset(&action, 0, sizeof action);
  action.sa_sigaction = OnCrashSignal;
  action.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int sig : kCrashSignals) sigaction(sig, &action, &g_crash_actions[sig]);
}

int StopSignal() noexcept {
  return g_stop_signal;
}

int StoppedExitCode() noexcept {
  return 128 + g_stop_signal;
}

void EndByStopSignal() noexcept {
  const int sig = g_stop_signal;
  if (sig == 0) return;
  std::fflush(nullptr);
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
}

}  // namespace varno
