// A small program the terminal tests run inside tmux: it draws known cells
// through the terminal back end and shows every key it reads.
//
//   row 1      "PROBE READY", and '>' in column 80
//   rows 3..6  the 256 character bytes, 64 a row from column 1
//   row 8      four coloured letters: A 0x1E, B 0x70, C 0x0C, D 0x4F
//   row 10     "KEY n: codes" of the last key (n counts keys)
//   row 11     "TEXT: " and the keys read as characters ('#' for a byte
//              outside 32..126)
//   row 25     "LAST ROW" and '<' in column 80
// Column 0 holds 'X' on every row; it must never be seen.  Ctrl+A ends the
// probe; "probe done" then goes to standard output.  Other ways out:
//   P  writes a line to standard output and one to standard error (the
//      screen stays up)
//   Q  std::exit(3) with the screen still up
//   S  raises SIGSEGV, T raises SIGTERM
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tui/console.h"
#include "tui/terminal.h"

int main() {
  std::string why;
  auto backend = openTerminalConsole(&why);
  if (!backend) {
    std::fprintf(stderr, "probe: %s\n", why.c_str());
    return 2;
  }
  setConsoleBackend(backend.get());
  setTextAttribute(7);
  clearScreen();
  for (int y = 0; y <= 25; ++y) putCharAt(7, 0, y, 'X');
  putStringAt(15, 1, 1, "PROBE READY");
  putCharAt(7, 80, 1, '>');
  for (int b = 0; b < 256; ++b) putCharAt(7, 1 + b % 64, 3 + b / 64, b);
  const struct {
    char ch;
    uint16_t attr;
  } colours[] = {{'A', 0x1E}, {'B', 0x70}, {'C', 0x0C}, {'D', 0x4F}};
  for (int i = 0; i < 4; ++i) {
    putCharAt(0, 1 + i, 8, colours[i].ch);
    setCellForeground(0, 1 + i, 8);
  }
  for (int i = 0; i < 4; ++i) {
    // Set the whole attribute: background through T, then the foreground.
    setTextAttribute(colours[i].attr);
    setCellBackground(colours[i].attr >> 4, 1 + i, 8);
    setCellForeground(colours[i].attr & 0x0F, 1 + i, 8);
  }
  setTextAttribute(7);
  putStringAt(7, 1, 25, "LAST ROW");
  putCharAt(7, 80, 25, '<');
  gotoXY(0, 0);

  std::string text;
  for (int n = 1;; ++n) {
    const int b = readKey();
    if (b == 1) break;
    if (b == 'P') {
      std::printf("written to standard output while the screen was up\n");
      std::fflush(stdout);
      std::fprintf(stderr, "written to standard error while the screen was up\n");
    }
    if (b == 'Q') std::exit(3);
    if (b == 'S') std::raise(SIGSEGV);
    if (b == 'T') std::raise(SIGTERM);
    std::string codes = std::to_string(b);
    if (b == 0 || b == 224) codes += " " + std::to_string(readKey());
    text += (b >= 32 && b < 127) ? char(b) : '#';
    if (text.size() > 60) text.erase(0, text.size() - 60);
    clearLine(0, 10);
    clearLine(0, 11);
    putStringAt(7, 1, 10, "KEY " + std::to_string(n) + ": " + codes);
    putStringAt(7, 1, 11, "TEXT: " + text);
  }
  backend->shutdown();
  setConsoleBackend(nullptr);
  std::printf("probe done\n");
  return 0;
}
