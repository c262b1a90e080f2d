// What the main screen starts besides the screens of src/editors and
// src/setup: the module combiner and the save commands.  Each is entered
// with no arguments and returns to the main screen.
#pragma once

#include <string>

void runModuleCombiner();     // ZELVO: the modules of the image's chain

// Saving: saveImage writes the image in place (empty target) or to the target
// name; saveImageAs asks for a name in a box at (x, y) and reports whether it
// saved.
#include "shell/save_flow.h"
