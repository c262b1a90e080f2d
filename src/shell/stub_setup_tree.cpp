// Stand-ins for main-screen actions that are not built yet.  Each says so in
// a message box and changes nothing; this file goes when they land.
#include "shell/actions.h"
#include "shell/not_available.h"
#include "shell/static_windows.h"

// The tree screen's frame, then the message; back to the main screen.
void drawSetupTree() { SetupTreeWindow.open(0); }
int runSetupTree() {
  notAvailable();
  return -1;
}
