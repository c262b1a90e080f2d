// The terminal back end: the console grid shown through ncursesw on the
// controlling terminal, keys decoded into DOS key codes.
#pragma once

#include <memory>
#include <string>

#include "tui/console.h"

// Opens the controlling terminal (/dev/tty, so standard input and output may
// be files or pipes).  Returns null (and a one-line reason in *error) when
// there is none.  The terminal is given back by shutdown(), and also on a
// fatal signal or at process exit.  Layout cell (x, y) is terminal cell
// (x - 1, y - 1); an 80 x 24 terminal shows rows 2..25 with the title row in
// the window title; a smaller one shows a notice until it is enlarged.
std::unique_ptr<ConsoleBackend> openTerminalConsole(std::string* error);
