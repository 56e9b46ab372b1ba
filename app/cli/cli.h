// The command-line front end: runs one report at once; its messages go to stderr.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/channel/text_file.h"
#include "platform/core/date_time.h"
#include "platform/dataset/param_values.h"

namespace varno {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitError = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

enum class TCliAction { kRun, kHelp, kVersion, kCheck, kDescribe, kExportSnapshot };

// What the command line asks for.
struct TCliOptions {
  TCliAction Action = TCliAction::kRun;
  bool Oem = false;
  bool Quiet = false;
  bool Verbose = false;
  bool Split = false;
  std::optional<TLineEnd> LineEnd;  // --eol, none for the profile's
  std::string Encoding;             // --encoding, empty for the profile's
  std::string Program = "varno-cli";
  std::vector<std::string> Operands;  // TEMPLATE DATABASE OUTPUT, and any after them
  TParamValues Params;                // --param's, read once: a later value of a name wins
  std::optional<TDateTime> Now;       // --now's
  std::optional<int> PageLength;      // --page-length's, for the profile's [page] length
  std::string Manifest;               // --manifest, empty for none
  std::vector<std::string> Exec;      // --exec's CMD ARG..., empty for none
  bool ExecKeepGoing = false;
  std::int32_t ShardIndex = 0;  // --shard K/N: K from 0
  std::int32_t ShardCount = 1;
  std::string Snapshot;     // --snapshot NAME
  std::optional<int> Jobs;  // --jobs N, none for as many as the cores the process may use, to 8
};

// The options, or what is wrong with the arguments (then a pointer to --help follows it).
struct TCliArguments {
  TCliOptions Options;
  std::string Error;  // "varno-cli: ...", empty when the arguments are usable
};

// Options come anywhere before a "--"; the first --help or --version ends the reading.
TCliArguments ParseCliArguments(int argc, const char* const* argv);

// varno-cli [OPTION]... TEMPLATE DATABASE [OUTPUT], --check TEMPLATE DATABASE [OUTPUT],
// --describe DATABASE [TABLE], or --export-snapshot DATABASE
int RunCli(int argc, char** argv);

}  // namespace varno
