// The screen context the editor tests hand the editors: the status line of
// the main screen, as the shell hands it.
#pragma once

#include "editors/editors.h"
#include "shell/main_loop.h"

inline constexpr ScreenContext kMainScreen{&showStatusLine};
