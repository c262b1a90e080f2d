// The editors and views of the system segment tables and the BIOS
// information display.  Each works on the state it is handed, draws, takes
// its keys and returns; the caller puts its own screen's status line back.
#pragma once

#include "editors/screen_context.h"
#include "image/image_state.h"
#include "image/setup_model.h"

void editMessage(ImageState& image, const ScreenContext& screen);  // sign-on message
// Numeric and on/off BIOS options; dateFields adds the BIOS date fields.
void editBiosOptions(ImageState& image, const ScreenContext& screen, bool dateFields);
void editTimingTable(ImageState& image, const ScreenContext& screen);       // peripheral I/O time-outs
void editRegisterDefaults(ImageState& image, const ScreenContext& screen);  // chipset register defaults
void editAutoTables(ImageState& image, const ScreenContext& screen);        // chipset auto tables
void editPmTable(ImageState& image, const ScreenContext& screen);           // power-management time-out table
void showPciRouting(const ImageState& image, const ScreenContext& screen);  // PCI IRQ routing view
void editCyrixRegisters(ImageState& image, const ScreenContext& screen);    // Cyrix CPU register table
// Summary of the loaded image; it marks the group numbers in use first.
void showBiosInformation(SetupModel& model, const ScreenContext& screen);
