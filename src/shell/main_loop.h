// The main screen and the main key loop.
#pragma once

void drawMainScreen();
void showFunctionPanel(int entry);
void runMainLoop();
