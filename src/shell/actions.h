// What the main screen starts: the editors and views, the setup tree screen,
// the BIOS information display and the save commands.  Each is entered with
// no arguments and returns to the main screen.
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

// The setup tree screen: drawSetupTree draws it in SetupTreeWindow,
// runSetupTree runs its keys.  Results of runSetupTree: -1 back to the main
// screen, 0 or 2 end the program, 3 load another image.
void drawSetupTree();
int runSetupTree();

// Saving: saveImage writes the image in place (empty target) or to the target
// name; saveImageAs asks for a name in a box at (x, y) and reports whether it
// saved.
#include "shell/save_flow.h"
