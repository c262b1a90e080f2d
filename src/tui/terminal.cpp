#include "tui/terminal.h"

#include "tui/headless.h"

// Stand-in until the ncursesw back end lands: draws nowhere, reads no keys.
std::unique_ptr<ConsoleBackend> openTerminalConsole(std::string* error) {
  (void)error;
  return std::make_unique<HeadlessConsole>();
}
