// Headless console back end: keys come from a script, the screen is read back
// as text and attributes.  Used by the tests.
#pragma once

#include <string>
#include <vector>

#include "tui/console.h"

class HeadlessConsole : public ConsoleBackend {
 public:
  HeadlessConsole() = default;
  explicit HeadlessConsole(std::string keys) : keys_(std::move(keys)) {}

  // Appends bytes to the key script.
  void addKeys(const std::string& keys) { keys_ += keys; }
  size_t keysLeft() const { return keys_.size() - next_; }
  // Reads past the end of the script; each returns Esc.  After a great many
  // the process ends with a message, so a loop that waits for a key that
  // never comes fails instead of hanging.
  int exhaustedReads() const { return exhausted_; }
  int showCount() const { return shows_; }

  void show(const ConsoleGrid&) override { ++shows_; }
  int nextByte() override;
  bool byteWaiting() override { return next_ < keys_.size(); }

 private:
  std::string keys_;
  size_t next_ = 0;
  int exhausted_ = 0;
  int shows_ = 0;
};

// Design row y (1..25), columns 1..80, as text (characters as stored).
std::string screenRow(int y);
// All 25 design rows.
std::vector<std::string> screenText();
// The rows joined with line breaks, trailing blanks of each row removed.
std::string screenDump();
uint16_t attributeAt(int x, int y);
