/*
 * Builds the main screen's list, panels, pull-down menus and loading box as globals in one unit,
 * so they are constructed top to bottom.
 */
#include "shell/static_windows.h"

ListMenu MainList("", 2, 4, 27, 22, 1, 15, 15);
TextWindow RightPanel("", 30, 4, 78, 22, 1, 15, 15);
TextWindow SetupTreeWindow(" Setup Screen Structure Tree ", 2, 4, 78, 22, 1, 15, 15);
PullDownMenu FileMenu("FILE", 5, 3, 20, 8, 7, 0, 0, 0, 4, 15);
PullDownMenu ToolMenu("TOOL", 15, 3, 39, 14, 7, 0, 0, 0, 1, 15);
PullDownMenu HelpMenu("HELP", 25, 3, 45, 6, 7, 0, 0, 0, 5, 15);
ProgressBox LoadingBox("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Please wait to load BIOS... ", 500);
