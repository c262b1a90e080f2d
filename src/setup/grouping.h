// Grouping operations of the setup tree screen: Space marks a group or items
// of one group, Ins moves what is marked before the entry under the cursor,
// C makes the cursor entry a group head and moves what is marked into it.
// Each works on the tree grid at (row, column) and returns true when the
// tree must be redrawn (markCell) or something moved (the others).
#pragma once

bool markCell(int row, int column);
bool insertMarked(int row, int column, bool intoHead);
bool createGroup(int row, int column);
