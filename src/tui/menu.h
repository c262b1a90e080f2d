// Menus built on TextWindow: PullDownMenu (items with hot keys, separated by
// a backslash, "~" before the hot-key letter) and ListMenu (a scrolling list,
// items separated by the byte 0x01, with a scroll bar and an index/total
// counter in the bottom frame line).  Both only draw and track the bar: the
// caller reads the keys and passes them (scan codes for extended keys, 7 for
// Enter) to handleKey, which gives the index of the item the user took, or
// std::nullopt while none is.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tui/window.h"

// Key bytes understood by handleKey besides the scan codes of keys.h.
inline constexpr int kMenuTakeKey = 7;

class PullDownMenu {
 public:
  PullDownMenu(const char* title, int left, int top, int right, int bottom, int background,
               int frameColour, int textColour, int barBackground, int hotKeyColour,
               int barTextColour);

  // Copies the text and indexes its items.  1, or 0 when out of memory.
  int setItems(const std::string& text);
  // Opens the window, draws the items that fit and puts the bar on item 0.
  void open(int reopen);
  void showBar(int index);
  // Index of the item taken (7 or its hot key), else std::nullopt.
  std::optional<int> handleKey(int key);
  // The text of item `index` as given to setItems (tildes included).
  std::string itemText(int index) const;

  void close() { window.close(); }
  void deactivate() { window.deactivate(); }
  void reactivate() { window.reactivate(); }

  TextWindow window;
  int current = 0;
  std::string items;
  int barBackground;
  int barTextColour;
  int hotKeyColour;
  int itemCount = 0;
  std::vector<int> itemStarts;

 private:
  int visible() const { return window.bottom - window.top - 1; }
  int itemEnd(int index) const;
  void drawItemPlain(int index);
};

class ListMenu {
 public:
  ListMenu(const char* title, int left, int top, int right, int bottom, int background,
           int frameColour, int textColour);

  // Replaces the list (bar back on the first item).  1, or 0 when out of memory.
  int setItems(const std::string& text);
  // Opens the window and draws the scroll bar, the items and the bar.
  void open(int reopen);
  // Moves the bar to visible row `row` and rewrites the counter.
  void showBar(int row);
  // Key 7: the index of the item under the bar (std::nullopt when the list
  // is empty).  Every other key moves the bar or the view, redraws and gives
  // std::nullopt.
  std::optional<int> handleKey(int key);
  // Index of the item under the bar.
  int current() const { return firstVisible + barRow; }
  // The text of item `index` as given to setItems.
  std::string itemText(int index) const;

  void close() { window.close(); }
  void deactivate() { window.deactivate(); }
  void reactivate() { window.reactivate(); }

  TextWindow window;
  int barRow = 0;
  int trackLength;
  std::string items;
  int itemCount = 0;
  std::vector<int> itemStarts;
  int firstVisible = 0;

 private:
  int visible() const { return window.bottom - window.top - 1; }
  int textWidth() const { return window.right - window.left - 4; }
  int itemEnd(int index) const;
  void drawThumb();
};
