// Editing the entry under the tree cursor: the TOOLS menu, renaming, the
// "Item Structure", "EDIT ITEM VALUE" and "EDIT ITEM VALUE NAME" dialogs, the
// "Item Information" window, the value-name helpers and the status changes
// (normal, show only, disabled) of an entry and everything below it.  Every
// change goes through the setup model's accessors into the image buffers.
#pragma once

#include <cstdint>
#include <string>

inline constexpr char kNoValueText[] = "( No Value )";

// The TOOLS menu at (x, y): the index 0..4 of the line chosen, or 255.
int runToolsMenu(int x, int y);
// The "Edit" box over the name of the cursor entry; true when renamed.
bool renameEntry(int row, int column);
// The "Item Structure" dialog; -1, or the slot of a member chosen with Right.
int editItemStructure(int slot, int status, int row, int column, const std::string& name);
void showItemInformation(int row, int column, int slot);
void editItemValue(int slot);
void editValueNames(int slot, int count);

// Value helpers.
uint16_t biosDefault(int slot);
uint16_t setupDefault(int slot);
// The text of value v: its decimal number for a numeric item, else its
// name.  False (text unchanged) when the item has no such value.
bool valueNameText(int slot, int v, std::string& text);
// 1 selectable, 2 not selectable, 0 when the item has no such value.
int valueNameStatus(int slot, int v);
bool setValueNameStatus(int slot, int v, uint8_t code);
// Overwrites name v in place, padded with blanks; its length stays.
void setValueNameText(int slot, int v, const std::string& text);
// Length of name v (0 when absent).
int valueNameLength(int slot, int v);

// Status changes on the tree grid; each true when something changed.
void setSubtreeStatus(int row, int column, uint8_t status);
bool toggleDisabled(int row, int column);
bool toggleShowOnly(int row, int column);
bool cycleStatus(int row, int column, bool forward);
