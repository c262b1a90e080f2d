// Stand-ins for main-screen actions that are not built yet.  Each says so in
// a message box and changes nothing; this file goes when they land.
#include "shell/actions.h"
#include "shell/not_available.h"

void editRegisterDefaults() { notAvailable(); }
void editAutoTables() { notAvailable(); }
void editPmTable() { notAvailable(); }
void showPciRouting() { notAvailable(); }
void editCyrixRegisters() { notAvailable(); }
