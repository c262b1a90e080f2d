// Edits of the setup structure on its tree grid: marking a group or items
// of one group, moving what is marked before an entry or into a group head,
// making an entry a group head, the status changes (normal, show only,
// disabled) of an entry and everything below it, and the value names of an
// item.  Each works on a SetupModel and the image state it is over; a
// refused edit changes nothing and says why (a SetupRefusal the screen words
// and titles).
#pragma once

#include <cstdint>
#include <string>

#include "image/setup_model.h"

// Why an edit was refused.
enum class SetupRefusal {
  None,
  MarkRefused,     // neither a group nor items of one group
  UnableToInsert,  // the target is marked, or there is no entry to stand beside
  ClassOverflow,   // the moved cells would reach past the last column
  CannotCreate,    // no group can be made at the entry
  NoFreeGroup,     // every group number is taken
  TopLevel,        // a move to the top level
  MainMenuMove,    // a main-menu entry among the moved
  TooManyItems,    // more items marked than a move takes
  GroupFull,       // the group would hold more members than its orders count
  TreeFull,        // the moved rows do not fit in the grid
};
inline constexpr int kSetupRefusalCount = int(SetupRefusal::TreeFull) + 1;

struct SetupEdit {
  // markCell: the tree must be drawn again; the moves: something moved.
  bool changed = false;
  SetupRefusal refusal = SetupRefusal::None;  // set: refused, nothing changed
  bool refused() const { return refusal != SetupRefusal::None; }
};

// Grid queries.  Rows outside 0..rowCount - 1 and columns outside 0..6 are
// empty.
bool cellOccupied(const SetupModel& model, int row, int column);
uint8_t cellMark(const SetupModel& model, int row, int column);
int cellEntry(const SetupModel& model, int row, int column);  // slot, 0 for an empty cell
uint8_t cellStatus(const SetupModel& model, int row, int column);

// Space: marks or unmarks the cell at (row, column) with its subtree.
// Ins: moves what is marked before the entry at (row, column), or with
// intoHead into the group of that entry.  C: makes the entry at (row,
// column) a group head and moves what is marked into its group.
SetupEdit markCell(SetupModel& model, int row, int column);
SetupEdit insertMarked(SetupModel& model, int row, int column, bool intoHead);
SetupEdit createGroup(SetupModel& model, int row, int column);
void resetMarkingState(SetupModel& model);

// Marks of the grid.  setSubtreeMark sets the mark of (row, column) and of
// its subtree and returns the deepest column reached minus column (minus
// column when the cell heads nothing); clearMarks clears every mark of the
// rows in use.
int setSubtreeMark(SetupModel& model, int row, int column, uint8_t mark);
void clearMarks(SetupModel& model);
// The first marked cell in reading order, and the one after (row, column);
// false when the rows in use hold no (further) marked cell.
bool firstMarkedCell(const SetupModel& model, int& row, int& column);
bool nextMarkedCell(const SetupModel& model, int& row, int& column);

// The first free group number from 1 to groupLimit - 1, its used flag set;
// 0 when there is none.  Groups owned by an entry (markGroupsUsed) and
// groups some entry names as its parent group are not free.
int allocateFreeGroup(SetupModel& model);

// Rows of the subtree of (row, column), at least 1: row and the following
// rows up to one with a cell at or left of column, or an empty one.
int rowsOfSubtree(const TreeGrid& grid, int row, int column);
// Move the cells of rows row..lastRow (in the first row only from column
// on) down or up by n rows, vacated cells cleared.  Refused (false, nothing
// moved) when an occupied cell would leave the grid; n = 0 changes nothing.
bool shiftRowsDown(TreeGrid& grid, int row, int column, int lastRow, int n);
bool shiftRowsUp(TreeGrid& grid, int row, int column, int lastRow, int n);
// Orders 0, 1, 2, ... to the members of the head's group in grid order.
void renumberGroupOrder(SetupModel& model, int headSlot);

// Status changes on the tree grid; each true when something changed.
void setSubtreeStatus(SetupModel& model, int row, int column, uint8_t status);
// The status of the one entry at (row, column), its subtree left alone (the
// settings model sets each item's status on its own).
void setEntryStatus(SetupModel& model, int row, int column, uint8_t status);
bool toggleDisabled(SetupModel& model, int row, int column);
bool toggleShowOnly(SetupModel& model, int row, int column);
bool cycleStatus(SetupModel& model, int row, int column, bool forward);

// Value names.  Value-name tables are walked at most kValueTableLimit bytes
// far (a table without end marks ends with its buffer anyway).
inline constexpr int kValueTableLimit = 0x10000;
// The text of value v: its decimal number for a numeric item,
// else its name; false (text unchanged) when the item has no such value
// (v above the item's maximum reads no further than its own list).
bool valueNameText(SetupModel& model, int slot, int v, std::string& text);
// The text of a default v: as valueNameText, or "value V" for a value the
// item's list has no name for; false when the item has no value list.
bool defaultValueText(SetupModel& model, int slot, int v, std::string& text);
// 1 selectable, 2 not selectable, 0 when the item has no such value.
int valueNameStatus(SetupModel& model, int slot, int v);
bool setValueNameStatus(SetupModel& model, int slot, int v, uint8_t code);
// Overwrites name v in place, padded with blanks; its length stays.
void setValueNameText(SetupModel& model, int slot, int v, const std::string& text);
// Length of name v (0 when absent).
int valueNameLength(SetupModel& model, int slot, int v);
