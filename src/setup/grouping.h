// Grouping operations of the setup tree screen: Space marks a group or items
// of one group, Ins moves what is marked before the entry under the cursor,
// C makes the cursor entry a group head and moves what is marked into it.
// Each works on the tree grid at (row, column) and returns true when the
// tree must be redrawn (markCell) or something moved (the others).
#pragma once

bool markCell(int row, int column);
bool insertMarked(int row, int column, bool intoHead);
bool createGroup(int row, int column);

#include <cstdint>

#include "image/setup_model.h"

// What is marked on the tree grid: one group (a head with its whole subtree)
// or single items of one group.  Reset after every insert.
struct MarkingState {
  bool groupMarked = false;
  int markedItemCount = 0;       // single items marked, never below 0
  uint8_t markedItemsGroup = 0;  // the parent group the marked items share
  int32_t markedSpan = 0;        // result of the last setSubtreeMark
};
extern MarkingState markingState;
void resetMarkingState();

// Marks of the grid.  setSubtreeMark sets the mark of (row, column) and of
// its subtree and returns the deepest column reached minus column (minus
// column when the cell heads nothing); clearMarks clears every mark of the
// rows in use.
int setSubtreeMark(int row, int column, uint8_t mark);
void clearMarks();
// The next marked cell in reading order, continuing after the cell last
// returned unless restart is set; false when the rows in use are exhausted.
bool firstMarkedCell(bool restart, int& row, int& column);

// The first free group number from 1 to groupLimit - 1, its used flag set;
// 0 when there is none.  Groups owned by an entry (markGroupsUsed) and
// groups some entry names as its parent group are not free.
int allocateFreeGroup();

// Rows of the subtree of (row, column), at least 1: row and the following
// rows up to one with a cell at or left of column, or an empty one.
int rowsOfSubtree(const TreeGrid& grid, int row, int column);
int rowsOfSubtree(int row, int column);
// Move the cells of rows row..lastRow (in the first row only from column
// on) down or up by n rows, vacated cells cleared.  Refused (false, nothing
// moved) when an occupied cell would leave the grid; n = 0 changes nothing.
bool shiftRowsDown(TreeGrid& grid, int row, int column, int lastRow, int n);
bool shiftRowsDown(int row, int column, int lastRow, int n);
bool shiftRowsUp(TreeGrid& grid, int row, int column, int lastRow, int n);
bool shiftRowsUp(int row, int column, int lastRow, int n);
// Orders 0, 1, 2, ... to the members of the head's group in grid order.
void renumberGroupOrder(int headSlot);
