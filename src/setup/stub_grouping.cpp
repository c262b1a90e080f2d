// Stand-ins for the grouping operations until they are built: each says so
// and changes nothing; this file goes when they land.
#include "setup/grouping.h"
#include "shell/not_available.h"

bool markCell(int, int) { notAvailable(); return false; }
bool insertMarked(int, int, bool) { notAvailable(); return false; }
bool createGroup(int, int) { notAvailable(); return false; }
