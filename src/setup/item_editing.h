// Editing the entry under the tree cursor: the TOOLS menu, renaming, the
// "Item Structure", "EDIT ITEM VALUE" and "EDIT ITEM VALUE NAME" dialogs and
// the "Item Information" window.  The value names and status changes they
// make are those of image/setup_edits.h; every change goes through the setup
// model's accessors into the image buffers.
#pragma once

#include <cstdint>
#include <string>

#include "image/setup_model.h"
#include "setup/tree_view.h"

inline constexpr char kNoValueText[] = "( No Value )";

// The TOOLS menu at (x, y): the index 0..4 of the line chosen, or 255.
int runToolsMenu(int x, int y);
// The "Edit" box over the name of the cursor entry; true when renamed.
bool renameEntry(TreeScreen& screen, int row, int column);
// The "Item Structure" dialog; -1, or the slot of a member chosen with Right.
int editItemStructure(TreeScreen& screen, int slot, int status, int row, int column, const std::string& name);
void showItemInformation(SetupModel& model, int row, int column, int slot);
void editItemValue(SetupModel& model, int slot);
void editValueNames(SetupModel& model, int slot, int count);
