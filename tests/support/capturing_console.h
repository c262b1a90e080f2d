// A headless console that keeps what the screen showed each time a key byte
// was awaited, so a test sees the boxes and cursors a run went through.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

class CapturingConsole : public HeadlessConsole {
 public:
  using HeadlessConsole::HeadlessConsole;
  int nextByte() override {
    if (!inKey_) {
      screens.push_back(screenDump());
      grids.push_back(consoleGrid());
      if (cursorOf) cursors.push_back(cursorOf());
    }
    const int b = HeadlessConsole::nextByte();
    // The scan code after a key prefix is no wait of its own when whole keys
    // are counted.
    inKey_ = wholeKeys && !inKey_ && isKeyPrefix(b & 0xFF);
    return b;
  }
  // True when a kept screen shows text.
  bool sawText(const std::string& text) const {
    for (const std::string& s : screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  // Attribute of cell (x, y) at kept screen i.
  uint16_t attributeAtKey(size_t i, int x, int y) const { return grids.at(i).cells[y][x].attr; }

  // One screen per key instead of per byte.
  bool wholeKeys = false;
  // Where the screen under test shows its cursor; kept in cursors when set.
  std::pair<int, int> (*cursorOf)() = nullptr;
  std::vector<std::string> screens;
  std::vector<ConsoleGrid> grids;
  std::vector<std::pair<int, int>> cursors;

 private:
  bool inKey_ = false;
};
