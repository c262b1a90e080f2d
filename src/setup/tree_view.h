// The setup tree screen's picture: the tree grid drawn in the window its
// caller hands it, one tree level per column and one grid row per line, the
// cursor bar, the scroll column, and the grid queries the tree's keys and
// dialogs share.  The caller keeps the screen state for the whole run, so a
// re-entered screen shows the position of the previous visit until the next
// load.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "image/setup_edits.h"
#include "image/setup_model.h"
#include "tui/window.h"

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

// The column width before the first picture; each picture takes the one of
// treeColumnWidth for the levels it shows.
inline constexpr int kInitialColumnWidth = 20;

// What the screen keeps from one visit to the next.
struct TreeScreenState {
  // Set by the caller when it loads another image: the next picture or key
  // starts on the first cell.
  bool reloaded = false;
  int columnWidth = kInitialColumnWidth;  // of the tree as last drawn
  int emptyNameLength = kEmptyNameLength;  // of the cursor bar on a name-less item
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

// The status line of the screen (bytes 1..15 switch the colour).
extern const std::string kTreeStatusLine;

// What the screen is handed besides the model and its state: its window
// (" Setup Screen Structure Tree ", (2, 4)-(78, 22)) and the writer of the
// status line on row 25.
struct TreeScreenContext {
  TextWindow& window;
  void (*showStatusLine)(int colour, const std::string& text);
};

// One run of the screen: the setup model of the loaded image (with the image
// state it is over), the screen state kept between runs, and the context.
struct TreeScreen {
  SetupModel& model;
  TreeScreenState& state;
  TreeScreenContext context;
  ImageState& image() const { return model.st(); }
  void showTreeStatusLine() const { context.showStatusLine(15, kTreeStatusLine); }
};

// Grid queries (with the cell queries of image/setup_edits.h).
int statusColour(const SetupModel& model, int row, int column);  // 15 for a marked cell, else 7
int rowOfEntry(const SetupModel& model, int slot);  // first cell holding the entry; -1 when absent
int columnOfEntry(const SetupModel& model, int slot);
int columnsInUse(const SetupModel& model);  // highest column holding a cell, plus one
struct CellInfo {
  int row = -1, column = -1;
  uint8_t status = 0, mark = 0;
};
bool findCell(const SetupModel& model, int slot, CellInfo& info);
// Copies entry and status of one cell to another; the target is unmarked.
void copyCell(SetupModel& model, int fromRow, int fromColumn, int toRow, int toColumn);
// Column width of a tree with `levels` columns in use.
int treeColumnWidth(int levels);
// Screen column X of tree column j (its vertical connector is at X + 2).
int treeColumnX(const TreeScreenState& state, int column);

// Drawing.  drawSetupTree opens the screen's window and draws it whole
// (after a load, or when the position left lies outside the tree, on its
// first cell).
void drawSetupTree(TreeScreen& screen);
void redrawTree(TreeScreen& screen, int topRow);
void drawCursorBar(TreeScreen& screen, bool on);  // on or off the name area of the cursor cell
void drawScrollColumn(TreeScreen& screen);        // arrows, blanks and the thumb for the position
bool treeIsEmpty(const SetupModel& model);

// The member list of a group head: a ListMenu at (x, y) titled `title`;
// the slot of the member chosen, or -1 (no members, Esc, Left).
int pickMember(SetupModel& model, int slot, int x, int y, int background, const std::string& title);
