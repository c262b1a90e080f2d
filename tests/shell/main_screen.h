// The main screen as a load leaves it, for the tests that run the main loop,
// and the closing of its windows afterwards.
#pragma once

#include "shell/main_loop.h"
#include "shell/static_windows.h"
#include "tui/console.h"

inline void showLoadedMainScreen() {
  drawMainScreen();
  drawMenuBar(true);
  clearWorkArea();
  MainList.open(1);
  RightPanel.open(1);
  showMainStatusLine();
  showFunctionPanel(0);
}

inline void closeMainScreenWindows() {
  for (PullDownMenu* m : {&FileMenu, &ToolMenu, &HelpMenu}) m->close();
  MainList.close();
  RightPanel.close();
}
