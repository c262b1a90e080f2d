// The main screen as a load leaves it (showLoadedMainScreen, in the test
// support), for the tests that run the main loop, and the closing of its
// windows afterwards.
#pragma once

#include "shell/main_loop.h"
#include "shell/static_windows.h"
#include "test_support.h"
#include "tui/console.h"

inline void closeMainScreenWindows() {
  for (PullDownMenu* m : {&FileMenu, &ToolMenu, &HelpMenu}) m->close();
  MainList.close();
  RightPanel.close();
}
