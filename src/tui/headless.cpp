/*
 * Plays a scripted byte string as the keyboard and reads the console grid back as rows of
 * characters and attributes.
 */
#include "tui/headless.h"

#include <cstdio>
#include <cstdlib>

#include "tui/keys.h"

namespace {
constexpr int kMaxExhaustedReads = 10000;
}

int HeadlessConsole::nextByte() {
  // Unsigned, so a 224 prefix arrives as 224 even where char is signed.
  if (next_ < keys_.size()) return uint8_t(keys_[next_++]);
  // Reads 1 to 10000 past the end give Esc; read 10001 exits with status 3.
  if (++exhausted_ > kMaxExhaustedReads) {
    std::fprintf(stderr, "headless console: key script exhausted\n");
    std::_Exit(3);
  }
  return kKeyEsc;
}

std::string screenRow(int y) {
  std::string row;
  for (int x = 1; x <= 80; ++x) row += char(cellAt(x, y).ch);
  return row;
}

std::vector<std::string> screenText() {
  std::vector<std::string> rows;
  for (int y = 1; y <= 25; ++y) rows.push_back(screenRow(y));
  return rows;
}

std::string screenDump() {
  std::string out;
  for (int y = 1; y <= 25; ++y) {
    std::string row = screenRow(y);
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row;
    out += '\n';
  }
  return out;
}

uint16_t attributeAt(int x, int y) { return cellAt(x, y).attr; }
