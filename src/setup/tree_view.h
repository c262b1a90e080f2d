// The setup tree screen's picture: the tree grid drawn in SetupTreeWindow,
// one tree level per column and one grid row per line, the cursor bar, the
// scroll column, and the grid queries the tree's keys and dialogs share.
// The screen state lives for the whole run, so a re-entered screen shows the
// position of the previous visit until the next load.
#pragma once

#include <array>
#include <cstdint>
#include <string>

// Geometry: tree lines 5..21 (17 lines), screen columns 4..76, the scroll
// column 77.
inline constexpr int kTreeFirstLine = 5;
inline constexpr int kTreePageLines = 17;
inline constexpr int kTreeLastLineIndex = kTreePageLines - 1;  // cursorLine 0..16
inline constexpr int kTreeScrollColumn = 77;
inline constexpr char kTreeLineChar = '*';

struct TreePosition {
  int top = 0;     // grid row on the first line
  int line = 0;    // cursor line 0..16
  int column = 0;  // cursor column 0..6
  bool operator==(const TreePosition&) const = default;
};

// The last ten positions the cursor left; * walks them back, newest first.
struct PositionHistory {
  std::array<TreePosition, 10> slots{};
  int count = 0;
  bool wrapped = false;
  void record(const TreePosition& p);
  TreePosition back();
};

struct TreeScreenState {
  int topRow = 0;
  int cursorLine = 0;
  int cursorColumn = 0;
  TreePosition start;  // position when the current key was taken
  PositionHistory history;
  bool suppressRecording = false;

  int cursorRow() const { return topRow + cursorLine; }
  TreePosition position() const { return {topRow, cursorLine, cursorColumn}; }
  void setPosition(const TreePosition& p) {
    topRow = p.top;
    cursorLine = p.line;
    cursorColumn = p.column;
  }
};

extern TreeScreenState treeScreen;

// Grid queries.  Rows outside 0..rowCount - 1 and columns outside 0..6 are
// empty.
bool cellOccupied(int row, int column);
uint8_t cellMark(int row, int column);
int cellEntry(int row, int column);   // slot, 0 for an empty cell
uint8_t cellStatus(int row, int column);
int statusColour(int row, int column);  // 15 for a marked cell, else 7
int rowOfEntry(int slot);     // first cell holding the entry; -1 when absent
int columnOfEntry(int slot);
int columnsInUse();           // highest column holding a cell, plus one
struct CellInfo {
  int row = -1, column = -1;
  uint8_t status = 0, mark = 0;
};
bool findCell(int slot, CellInfo& info);
// Copies entry and status of one cell to another; the target is unmarked.
void copyCell(int fromRow, int fromColumn, int toRow, int toColumn);
// Column width of a tree with `levels` columns in use.
int treeColumnWidth(int levels);
// Screen column X of tree column j (its vertical connector is at X + 2).
int treeColumnX(int column);

// Drawing.  drawSetupTree opens SetupTreeWindow and draws the whole screen
// (after a load, or when the position left lies outside the tree, on its
// first cell).
void drawSetupTree();
void redrawTree(int topRow);
void drawCursorBar(bool on);  // on or off the name area of the cursor cell
void drawScrollColumn();      // arrows, blanks and the thumb for the position
bool treeIsEmpty();

// The member list of a group head: a ListMenu at (x, y) titled `title`;
// the slot of the member chosen, or -1 (no members, Esc, Left).
int pickMember(int slot, int x, int y, int background, const std::string& title);
