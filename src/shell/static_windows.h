// The windows of the main screen that live for the whole run.  They are
// built before main runs, that is before the display switches to its
// monochrome colours, so they keep the colours given here.
#pragma once

#include "tui/menu.h"
#include "tui/progress.h"
#include "tui/window.h"

extern ListMenu MainList;              // main function list, (2, 4)-(27, 22)
extern TextWindow RightPanel;          // text panel of the highlighted entry, (30, 4)-(78, 22)
extern TextWindow SetupTreeWindow;     // " Setup Screen Structure Tree ", (2, 4)-(78, 22)
extern PullDownMenu FileMenu;          // "FILE", (5, 3)-(20, 8); corners and items: main_commands.h
extern PullDownMenu ToolMenu;          // "TOOL", (15, 3)-(39, 14)
extern PullDownMenu HelpMenu;          // "HELP", (25, 3)-(45, 6)
extern ProgressBox LoadingBox;         // "LOADING", shown while an image loads
