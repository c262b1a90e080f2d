// The message of an action that is not built yet.
#pragma once

#include "tui/message_dialog.h"

inline void notAvailable() { MessageDialog::show("MESSAGE", "!! Not available in this version !!", 0); }
