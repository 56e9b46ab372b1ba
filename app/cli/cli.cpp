#include "app/cli/cli.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/progress_panel.h"
#include "app/cli/terminal_login.h"
#include "platform/application.h"
#include "platform/error.h"
#include "platform/login.h"
#include "platform/params.h"
#include "platform/settings.h"
#include "report/varno.h"

namespace varno {
namespace {

volatile sig_atomic_t g_interrupted = 0;

void OnInterrupt(int) {
  g_interrupted = 1;
}

// The first Ctrl-C asks the run to stop; the handler then resets, so a second one ends us.
void InstallInterruptHandler() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  // A closed pipe on standard output is a write error with a reason, not a silent death.
  signal(SIGPIPE, SIG_IGN);
}

const char kUsage[] =
    "usage: varno-cli [--oem] [--quiet] TEMPLATE DATABASE OUTPUT\n"
    "  OUTPUT is a file name, PRN for the printer, or - (or an empty name) for standard output\n";

void PrintHelp() {
  std::fputs("varno-cli: runs a three-level report template against a database.\n\n", stdout);
  std::fputs(kUsage, stdout);
  std::fputs(
      "\n  --oem      convert the output to the OEM code page\n"
      "  --quiet    no progress, and no \"Done\" at the end\n"
      "  --help     this text\n"
      "  --version  the program's version\n\n"
      "Exit codes: 0 done, 1 error, 2 bad arguments, 130 stopped by an interrupt.\n",
      stdout);
}

}  // namespace

int RunCli(int argc, char** argv) {
  bool oem = false, quiet = false, options_done = false;
  std::vector<std::string> args{argc > 0 ? argv[0] : "varno-cli"};
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (arg == "--") {
        options_done = true;
      } else if (arg == "--oem") {
        oem = true;
      } else if (arg == "--quiet" || arg == "-q") {
        quiet = true;
      } else if (arg == "--help" || arg == "-h") {
        PrintHelp();
        return kExitDone;
      } else if (arg == "--version") {
        std::printf("varno-cli %s\n", VARNO_VERSION);
        return kExitDone;
      } else {
        std::fprintf(stderr, "varno-cli: unknown option '%s'\n%s", arg.c_str(), kUsage);
        return kExitUsage;
      }
      continue;
    }
    args.push_back(arg);
  }
  SetCommandLine(args);
  if (ParamCount() < 3) {
    std::fprintf(stderr, "Bad Param Line\n%s", kUsage);
    return kExitUsage;
  }

  try {
    Settings();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return kExitError;
  }

  TProgressPanel panel(stderr, !quiet && isatty(STDERR_FILENO));
  TVarno report;
  report.SetInfoPanel(&panel);
  report.SetReportType(RTFile);
  report.SetOEMConvert(oem);
  try {
    report.Report().LoadFromFile(ParamStr(1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return kExitError;
  }
  report.SetDataBaseName(ParamStr(2));
  std::string output = ParamStr(3);
  report.SetTextFileName(output == "-" ? std::string() : output);

  SetLoginPrompt(TerminalLogin);
  InstallInterruptHandler();
  SetMessageDispatcher([&report] {
    if (g_interrupted) report.Stop();
  });
  bool ok = report.Execute();
  SetMessageDispatcher(nullptr);
  panel.Finish();

  if (!ok) {
    std::fprintf(stderr, "Error: %s\n", report.LastError().c_str());
    return kExitError;
  }
  if (g_interrupted) {
    if (!quiet) std::fputs("Done (stopped by an interrupt)\n", stderr);
    return kExitStopped;
  }
  if (!quiet) std::fputs("Done\n", stderr);
  return kExitDone;
}

}  // namespace varno
