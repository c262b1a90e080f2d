/*
 * Builds the main screen's windows, menus and load box during static initialization; the pull-down
 * menus come from buildMenu, which therefore runs before main.
 */
#include "shell/static_windows.h"

#include "shell/main_commands.h"

ListMenu MainList("", 2, 4, 27, 22, 1, 15, 15);
TextWindow RightPanel("", 30, 4, 78, 22, 1, 15, 15);
TextWindow SetupTreeWindow(" Setup Screen Structure Tree ", 2, 4, 78, 22, 1, 15, 15);
PullDownMenu FileMenu = buildMenu(MenuId::File);
PullDownMenu ToolMenu = buildMenu(MenuId::Tool);
PullDownMenu HelpMenu = buildMenu(MenuId::Help);
ProgressBox LoadingBox("LOADING", 18, 11, 63, 13, 1, 15, 14, 15, "Please wait to load BIOS... ", 500);
