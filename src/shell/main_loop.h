// The main screen and the main key loop: title row, menu bar with the FILE,
// TOOL and HELP pull-down menus, the main function list with the text panel
// of the highlighted entry, the status line, the sub-menus of the list, the
// F-keys and the quit question.  What the menus and the list hold and run,
// and the keys of their commands, is the table of main_commands.h: the code
// here draws it and runs the row an item stands for, so the dispatch holds
// no item's place.
#pragma once

#include <string>

// Status line texts.  A byte from 1 to 15 inside a text switches the colour
// of what follows (foreground on background 0).
extern const std::string kMainStatusLine;

// Results of runPullDownMenus and of the handlers of main_commands.h.
inline constexpr int kMenuNothing = 0;
inline constexpr int kMenuToolRan = 1;
inline constexpr int kMenuEndProgram = 2;
inline constexpr int kMenuLoadImage = 3;
inline constexpr int kMenuHelpShown = 5;
inline constexpr int kMenuAboutShown = 6;

// Command codes of the main loop (the scan codes and their letter twins);
// the menu bar's rows of main_commands.h carry the first three.
inline constexpr int kCommandFileMenu = 70;  // F
inline constexpr int kCommandToolMenu = 84;  // T, Shift+F1
inline constexpr int kCommandHelpMenu = 92;  // H, Shift+F9
inline constexpr int kCommandQuit = 88;      // X, Shift+F5

// Clears the screen and draws the frame of the main screen (title row, the
// menu bar row, the status row) and gives the menus and the main function
// list their items.  The menu names appear with drawMenuBar.
void drawMainScreen();
// Paints the menu names "File", "Tool", "Help" on row 2 (the first letters in
// red when active).
void drawMenuBar(bool active);
// Draws the name of menu 0..2 in the bar as opened (black on grey) or closed.
void markMenuBarEntry(int index, bool open);
// Clears row 25 and writes the text from column 2, starting in the colour
// given; bytes 1..15 of the text switch the colour.
void showStatusLine(int colour, const std::string& text);
// The status line of the main screen.
void showMainStatusLine();
// Blanks the right panel and writes the function panel of main-list entry 0..7.
void showFunctionPanel(int entry);
// Asks whether to end the program; the wording depends on session.modified.
bool confirmQuit();
// Runs the pull-down menus, starting with the one of the command code (70
// FILE, 84 TOOL, 92 HELP).  Results: kMenu* above.
int runPullDownMenus(int key);
// The setup tree screen as the main function list enters it: drawn, its
// keys run, and what it hands back carried out (the pull-down menus, the
// saves, which end the program when they wrote the image, the quit
// question).  Results: -1 back to the main screen, 0 or 2 end the program,
// 3 load another image.
int enterSetupTree();
// Main function list entry "Edit Setup Screen": enterSetupTree, then back
// to the main screen (another image loaded on result 3).  kMenuEndProgram
// when the program is to end, else kMenuToolRan.
int runSetupTreeEntry();
// The main key loop; returns when the program is to end.
void runMainLoop();
// Sub-menus of the main function list (their items: main_commands.h).
// runFileSubMenu returns kMenuLoadImage when another image is to be loaded,
// else kMenuToolRan.
int runFileSubMenu();
void runBiosOptionSubMenu();
void runChipsetSubMenu();
void runCpuSubMenu();
void runPlugInSubMenu();  // " PLUG IN ": VESKAR, ZELVO (the module list), Pelmot
// Loads another image: redraws the main screen, runs the load, puts the bar of
// the main list on its first entry and reopens the list and the panel.  After
// an edit it first asks whether to load without saving; false when the answer
// kept the image and its edits (nothing was done).
bool reloadImage();
