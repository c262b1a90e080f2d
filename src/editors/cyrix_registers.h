// The Cyrix CPU register table: pairs of a register index and a value shown
// in a hexadecimal grid, eight pairs to a row and six rows to a page.
#pragma once

#include "image/segment_tables.h"

// Draws rows first .. first + count - 1 (counted over the whole table from 1;
// the last of them holds lastEntries pairs, the others 8) into the line
// pairs of the page, after clearing the lines of the page drawn before, and
// then the INDEX / DATA labels.
void drawCyrixRows(const CyrixTable& table, int first, int count, int lastEntries);
