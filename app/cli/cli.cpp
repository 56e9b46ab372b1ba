#include "app/cli/cli.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/cli/progress_panel.h"
#include "app/cli/terminal_login.h"
#include "platform/application.h"
#include "platform/cancel.h"
#include "platform/error.h"
#include "platform/login.h"
#include "platform/params.h"
#include "platform/replace_file.h"
#include "platform/settings.h"
#include "report/output_guard.h"
#include "report/varno.h"

namespace varno {
namespace {

// The signal that asked the run to stop, 0 for none.
volatile sig_atomic_t g_interrupted = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
struct sigaction g_crash_actions[NSIG];

// The first Ctrl-C, SIGTERM or SIGHUP asks the run to stop, and cancels a wait on a server; a
// second one ends the program at once, leaving no temporary file behind.
void OnStopSignal(int sig) {
  if (g_interrupted == 0) {
    g_interrupted = sig;
    CancelWaits();
    return;
  }
  RemoveTemporaryFilesNow();
  signal(sig, SIG_DFL);
  raise(sig);
}

// A crash removes the temporary files, then goes on as it would have (a sanitizer's report,
// a core dump).
void OnCrashSignal(int sig, siginfo_t* info, void*) {
  RemoveTemporaryFilesNow();
  sigaction(sig, &g_crash_actions[sig], nullptr);
  // A fault comes again when the instruction is retried; a sent signal must be sent again.
  if (info == nullptr || info->si_code <= 0) raise(sig);
}

void InstallSignalHandlers() {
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
  // A closed pipe on standard output is a write error with a reason, not a silent death.
  signal(SIGPIPE, SIG_IGN);
}

// 128 and the signal's number, as a shell shows a process that the signal ended.
int StoppedExitCode() {
  return 128 + g_interrupted;
}

const char kUsage[] =
    "usage: varno-cli [--oem] [--quiet] TEMPLATE DATABASE OUTPUT\n"
    "  OUTPUT is a file name, PRN for the printer, or - (or an empty name) for standard output\n";

// One row per option: both the parser and --help read this table.
struct TOptionSpec {
  const char* Name;       // "--oem"
  const char* ShortName;  // "-q", or nullptr
  const char* ValueName;  // what --help calls the value, or nullptr for an option without one
  const char* Help;
  // May throw EVarnoError for a value it cannot take.
  void (*Apply)(TCliOptions& options, const std::string& value);
};

constexpr TOptionSpec kOptions[] = {
    {"--oem", nullptr, nullptr, "convert the output to the OEM code page",
     [](TCliOptions& o, const std::string&) { o.Oem = true; }},
    {"--quiet", "-q", nullptr, "no progress, and no \"Done\" at the end",
     [](TCliOptions& o, const std::string&) { o.Quiet = true; }},
    {"--help", "-h", nullptr, "this text",
     [](TCliOptions& o, const std::string&) { o.Action = TCliAction::kHelp; }},
    {"--version", nullptr, nullptr, "the program's version",
     [](TCliOptions& o, const std::string&) { o.Action = TCliAction::kVersion; }},
};

std::string OptionColumn(const TOptionSpec& spec) {
  std::string column = spec.Name;
  if (spec.ValueName != nullptr) column += std::string(" ") + spec.ValueName;
  return column;
}

void PrintHelp() {
  std::fputs("varno-cli: runs a three-level report template against a database.\n\n", stdout);
  std::fputs(kUsage, stdout);
  std::size_t width = 0;
  for (const TOptionSpec& spec : kOptions) width = std::max(width, OptionColumn(spec).size());
  std::fputs("\n", stdout);
  for (const TOptionSpec& spec : kOptions) {
    std::printf("  %-*s  %s\n", static_cast<int>(width), OptionColumn(spec).c_str(), spec.Help);
  }
  std::fputs(
      "\nExit codes: 0 done, 1 error, 2 bad arguments, 130 stopped by an interrupt (Ctrl-C),\n"
      "143 stopped by SIGTERM, 129 stopped by SIGHUP.\n",
      stdout);
}

// The option that arg names, with its value when written as --name=VALUE.
const TOptionSpec* FindOption(const std::string& arg, std::optional<std::string>& inline_value) {
  for (const TOptionSpec& spec : kOptions) {
    if (arg == spec.Name || (spec.ShortName != nullptr && arg == spec.ShortName)) return &spec;
    const std::size_t length = std::strlen(spec.Name);
    if (spec.ValueName != nullptr && arg.size() > length &&
        arg.compare(0, length, spec.Name) == 0 && arg[length] == '=') {
      inline_value = arg.substr(length + 1);
      return &spec;
    }
  }
  return nullptr;
}

// Before anything is opened: a report never takes the place of what it reads.
bool OutputsAreNoInputs() {
  try {
    RefuseOutputOverInput(ParamStr(1), ParamStr(2), ParamStr(3));
    return true;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return false;
  }
}

int RunReport(const TCliOptions& options) {
  std::vector<std::string> args{options.Program};
  args.insert(args.end(), options.Operands.begin(), options.Operands.end());
  SetCommandLine(std::move(args));

  try {
    Settings();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return kExitError;
  }

  TProgressPanel panel(stderr, !options.Quiet && isatty(STDERR_FILENO));
  TVarno report;
  report.SetInfoPanel(&panel);
  report.SetReportType(RTFile);
  report.SetOEMConvert(options.Oem);
  try {
    report.Report().LoadFromFile(ParamStr(1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return kExitError;
  }
  report.SetDataBaseName(ParamStr(2));
  std::string output = ParamStr(3);
  report.SetTextFileName(output == "-" ? std::string() : output);
  if (!OutputsAreNoInputs()) return kExitError;

  SetLoginPrompt(TerminalLogin);
  InstallSignalHandlers();
  SetMessageDispatcher([&report] {
    if (g_interrupted) report.Stop();
  });
  bool ok = report.Execute();
  SetMessageDispatcher(nullptr);
  panel.Finish();

  if (!ok) {
    std::fprintf(stderr, "Error: %s\n", report.LastError().c_str());
    // A failure that a stop caused (Ctrl-C at the password prompt) ends as a stop.
    return g_interrupted ? StoppedExitCode() : kExitError;
  }
  if (g_interrupted) {
    if (!options.Quiet) {
      std::fputs(g_interrupted == SIGINT ? "Done (stopped by an interrupt)\n"
                                         : "Done (stopped by a signal)\n",
                 stderr);
    }
    return StoppedExitCode();
  }
  if (!options.Quiet) std::fputs("Done\n", stderr);
  return kExitDone;
}

}  // namespace

TCliArguments ParseCliArguments(int argc, const char* const* argv) {
  TCliArguments result;
  TCliOptions& options = result.Options;
  if (argc > 0) options.Program = argv[0];
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      options.Operands.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    std::optional<std::string> value;
    const TOptionSpec* spec = FindOption(arg, value);
    if (spec == nullptr) {
      result.Error = "varno-cli: unknown option '" + arg + "'";
      return result;
    }
    if (spec->ValueName != nullptr && !value) {
      if (i + 1 == argc) {
        result.Error = std::string("varno-cli: option '") + spec->Name + "' needs a value";
        return result;
      }
      value = argv[++i];
    }
    try {
      spec->Apply(options, value.value_or(std::string()));
    } catch (const EVarnoError& e) {
      result.Error = std::string("varno-cli: ") + spec->Name + ": " + e.Message();
      return result;
    }
    if (options.Action != TCliAction::kRun) return result;
  }
  if (options.Operands.size() < 3) result.Error = "Bad Param Line";
  return result;
}

int RunCli(int argc, char** argv) {
  const TCliArguments arguments = ParseCliArguments(argc, argv);
  if (!arguments.Error.empty()) {
    std::fprintf(stderr, "%s\n%s", arguments.Error.c_str(), kUsage);
    return kExitUsage;
  }
  switch (arguments.Options.Action) {
    case TCliAction::kHelp:
      PrintHelp();
      return kExitDone;
    case TCliAction::kVersion:
      std::printf("varno-cli %s\n", VARNO_VERSION);
      return kExitDone;
    case TCliAction::kRun:
      break;
  }
  return RunReport(arguments.Options);
}

}  // namespace varno
