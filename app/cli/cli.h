// The command-line front end: runs one report at once and reports on stderr.
#pragma once

namespace varno {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

// varno-cli [--oem] [--quiet] TEMPLATE DATABASE OUTPUT
int RunCli(int argc, char** argv);

}  // namespace varno
