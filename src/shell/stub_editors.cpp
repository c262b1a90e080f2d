// Stand-ins for main-screen actions that are not built yet.  Each says so in
// a message box and changes nothing; this file goes when they land.
#include "shell/actions.h"
#include "shell/not_available.h"

void editMessage() { notAvailable(); }
void editBiosOptions() { notAvailable(); }
void editTimingTable() { notAvailable(); }
void showBiosInformation() { notAvailable(); }
