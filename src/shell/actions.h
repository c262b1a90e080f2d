// What the main screen starts: the editors and views, the setup tree screen,
// the BIOS information display and the save commands.  Each is entered with
// no arguments and returns to the main screen.  Until an action is built, its
// stand-in in src/shell/stub_*.cpp shows "!! Not available in this version !!".
#pragma once

#include <string>

// Editors and views of the system segment tables.
void editMessage();           // sign-on message
void editBiosOptions();       // numeric and on/off BIOS options
void editTimingTable();       // peripheral I/O time-outs
void editRegisterDefaults();  // chipset register defaults
void editAutoTables();        // chipset auto tables
void editPmTable();           // power-management time-out table
void showPciRouting();        // PCI IRQ routing view
void editCyrixRegisters();    // Cyrix CPU register table
void showBiosInformation();   // summary of the loaded image
void runModuleCombiner();     // ZELVO: the modules of the image's chain

// Saving: saveImage writes the image in place (empty target) or to the target
// name; saveImageAs asks for a name in a box at (x, y) and reports whether it
// saved.
#include "shell/save_flow.h"
