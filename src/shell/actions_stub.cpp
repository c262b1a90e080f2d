// Stand-ins for the actions of the main screen that are not built yet.  Each
// says so in a message box and changes nothing.  Replace an entry here by the
// real function when it lands.
#include "shell/actions.h"

#include "shell/static_windows.h"
#include "tui/message_dialog.h"

namespace {
void notAvailable() { MessageDialog::show("MESSAGE", "!! Not available in this version !!", 0); }
}  // namespace

void editMessage() { notAvailable(); }
void editBiosOptions() { notAvailable(); }
void editTimingTable() { notAvailable(); }
void editRegisterDefaults() { notAvailable(); }
void editAutoTables() { notAvailable(); }
void editPmTable() { notAvailable(); }
void showPciRouting() { notAvailable(); }
void editCyrixRegisters() { notAvailable(); }
void showBiosInformation() { notAvailable(); }

// The tree screen's frame, then the message; back to the main screen.
void drawSetupTree() { SetupTreeWindow.open(0); }
int runSetupTree() {
  notAvailable();
  return -1;
}
