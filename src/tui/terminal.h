// The terminal back end: the console grid shown through ncursesw on the
// controlling terminal, keys decoded into DOS key codes.
#pragma once

#include <memory>
#include <string>

#include "tui/console.h"

// Opens the controlling terminal.  Returns null (and a one-line reason in
// *error) when there is none.  The terminal is given back by shutdown(), and
// also on a fatal signal or at process exit.
std::unique_ptr<ConsoleBackend> openTerminalConsole(std::string* error);
