// tarvex6-demo WIDGET: shows one widget of the text user interface on the
// terminal, drives it with the keyboard, and prints what it returned once the
// terminal is given back.  A developer's tool for looking at the widgets in
// a real terminal (and the widget test run through tmux).
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tui/console.h"
#include "tui/help_viewer.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"
#include "tui/progress.h"
#include "tui/terminal.h"

namespace {

// main accepts just these names, and runWidget shows the about box for a name it has no branch
// for, so a new entry here needs its own branch there.
constexpr const char* kWidgets[] = {"pulldown", "list",     "input", "scrolling", "message",
                                    "progress", "status",   "help",  "about"};

void usage(std::FILE* out) {
  std::fprintf(out, "usage: tarvex6-demo WIDGET\nwidgets:");
  for (const char* w : kWidgets) std::fprintf(out, " %s", w);
  std::fprintf(out, "\n");
}

// A text with bytes outside printable ASCII as \xNN.
std::string shownText(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c >= 32 && c < 127 && c != '\\') {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    }
  }
  return out;
}

// Has to run before the widget opens, since it clears the whole screen.
void drawBackdrop(const std::string& widget, const char* hint) {
  setTextAttribute(0x07);
  clearScreen();
  putStringAt(15, 2, 1, "tarvex6-demo: " + widget);
  putStringAt(7, 2, 25, hint);
}

// Reads keys for a menu until Enter takes an item, a hot key takes one, or
// Esc leaves, and tells which.  Scan codes go to handleKey; Enter becomes 7.
template <typename Menu>
std::string driveMenu(Menu& menu, bool hotKeys) {
  for (;;) {
    const int key = readKey();
    std::optional<int> item;
    if (key == kKeyEsc) return "none";
    if (isKeyPrefix(key)) item = menu.handleKey(readKey());
    else if (key == kKeyEnter) item = menu.handleKey(kMenuTakeKey);
    else if (hotKeys) item = menu.handleKey(key);
    if (item) return "item " + std::to_string(*item) + " \"" + shownText(menu.itemText(*item)) + "\"";
  }
}

// What a text box gave: the text, or "cancelled".
std::string shownResult(const std::optional<std::string>& text) {
  return text ? "text \"" + shownText(*text) + "\"" : "cancelled";
}

std::string runWidget(const std::string& widget) {
  char line[200];
  if (widget == "pulldown") {
    drawBackdrop(widget, "Up/Down, Home/End, Enter or a hot key takes an item; Esc leaves");
    PullDownMenu menu("FILE", 5, 3, 20, 8, 7, 0, 0, 0, 4, 15);
    menu.setItems("~Load      F3\\~Save      F2\\Save ~as   F4\\E~xit   Alt+X");
    menu.open(1);
    const std::string item = driveMenu(menu, true);
    menu.close();
    return item;
  }
  if (widget == "list") {
    drawBackdrop(widget, "Up/Down, PgUp/PgDn, Home/End move; Enter takes an item; Esc leaves");
    ListMenu list("LOAD", 10, 4, 70, 22, 1, 15, 15);
    std::string items;
    for (int i = 1; i <= 40; ++i) {
      char item[64];
      std::snprintf(item, sizeof item, "%sIMAGE%02d.BIN   %7d bytes", i > 1 ? "\x01" : "", i,
                    131072 << (i % 3));
      items += item;
    }
    list.setItems(items);
    list.open(0);
    const std::string item = driveMenu(list, false);
    list.close();
    return item;
  }
  if (widget == "input") {
    drawBackdrop(widget, "Type; Ins toggles insert/overwrite; Enter accepts; Esc cancels");
    InputBox box("Update", 20, 10, 50, 12, 3, 0, 0, 7, 0, "BIOS text: ", 10, "ABC");
    box.open(0);
    const std::optional<std::string> text = box.edit();
    box.close();
    return shownResult(text);
  }
  if (widget == "scrolling") {
    drawBackdrop(widget, "Type; Home/End, Ctrl+Home/Ctrl+End; Enter accepts; Esc cancels");
    ScrollingInputBox box("Change Working Directory", 6, 11, 75, 13, 7, 0, 4, 0, 7, "", 66, 79,
                          "/home/user/retro/boards/socket7/tovak-6.0/images/originals/backup/");
    box.open(0);
    const std::optional<std::string> text = box.edit();
    box.close();
    return shownResult(text);
  }
  if (widget == "message") {
    drawBackdrop(widget, "Y answers yes, any other key no");
    std::snprintf(line, sizeof line, "answer %d",
                  MessageDialog::show("QUIT", "Quit ? (Y/N)", 'Y'));
    return line;
  }
  if (widget == "progress") {
    drawBackdrop(widget, "Working ... any key stops");
    ProgressBox box("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Please wait to load BIOS... ", 500);
    box.open(0);
    // Stands in for long work: a few thousand steps a second until a key
    // (or a minute, when no keyboard answers).
    const auto start = std::chrono::steady_clock::now();
    while (!keyWaiting() && std::chrono::steady_clock::now() - start < std::chrono::minutes(1)) {
      for (int i = 0; i < 50; ++i) box.step();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (keyWaiting()) readKey();
    box.close();
    std::snprintf(line, sizeof line, "frames %d", box.frameNumber);
    return line;
  }
  if (widget == "status") {
    drawBackdrop(widget, "Any key closes the box");
    StatusBox box("SAVE", 25, 11, 55, 13, 7, 0, 4, "Saving BIOS, please wait..");
    box.open();
    readKey();
    box.close();
    return "closed";
  }
  if (widget == "help") {
    drawBackdrop(widget, "Up/Down, PgUp/PgDn, Home/End page; Esc leaves");
    showHelpContent();
    return "closed";
  }
  drawBackdrop(widget, "Any key closes the box");
  showAboutBox();
  return "closed";
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong command line ends with status 2 and a terminal that can't be opened with 1. The name
  // is checked before the terminal is taken over, so its messages appear on the normal screen.
  if (argc != 2) {
    usage(stderr);
    return 2;
  }
  const std::string widget = argv[1];
  bool known = false;
  for (const char* w : kWidgets) known = known || widget == w;
  if (!known) {
    std::fprintf(stderr, "tarvex6-demo: unknown widget \"%s\"\n", widget.c_str());
    usage(stderr);
    return 2;
  }
  std::string error;
  std::unique_ptr<ConsoleBackend> terminal = openTerminalConsole(&error);
  if (!terminal) {
    std::fprintf(stderr, "tarvex6-demo: %s\n", error.c_str());
    return 1;
  }
  // The console gets a plain pointer while terminal keeps the ownership, so the pointer is cleared
  // again below before terminal is destroyed.
  setConsoleBackend(terminal.get());
  initVideo();
  const std::string result = runWidget(widget);
  setTextAttribute(0x07);
  clearScreen();
  // The cleared screen has to be sent while the backend is still installed and running.
  refreshScreen();
  terminal->shutdown();
  setConsoleBackend(nullptr);
  // Printed only after shutdown, so that the line lands on the terminal the user gets back and
  // stays readable there.
  std::printf("%s: %s\n", widget.c_str(), result.c_str());
  return 0;
}
