// varno-cli's database login: the password asked for on the terminal.
#pragma once

#include <string>

namespace varno {

// A TLoginPrompt. When standard input is a terminal, asks "Password for USER@DATABASE: " on
// it with echo off and returns what was typed; false when there is no terminal, or the user
// ends the input (Ctrl-D) or interrupts it.
bool TerminalLogin(const std::string& database, std::string& user, std::string& password);

}  // namespace varno
