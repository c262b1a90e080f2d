// The keys of the setup tree screen: runSetupTree reads them, folds letters
// and scan codes to one command code and hands the cursor moves and edits to
// treeAction, which redraws what changed and records the position left in
// the history.  What the screen cannot do itself (the pull-down menus, the
// saves, another load, the end of the program) it hands back as a request.
#pragma once

#include "setup/tree_view.h"

// Command codes (the scan codes, and their letter and character twins).
inline constexpr int kTreeEdit = 7;            // Enter: "Item Structure"
inline constexpr int kTreeMark = 32;           // Space
inline constexpr int kTreeBack = 42;           // *
inline constexpr int kTreeStatusForward = 43;  // +
inline constexpr int kTreeStatusBack = 45;     // -
inline constexpr int kTreeToolsMenu = 66;      // B, F8
inline constexpr int kTreeCreateGroup = 67;    // C, F9
inline constexpr int kTreeRename = 69;         // E
inline constexpr int kTreeValue = 86;          // V, Shift+F3
inline constexpr int kTreeInformation = 93;    // I, Shift+F10
inline constexpr int kTreeInsert = 82;         // Ins
inline constexpr int kTreeDisable = 83;        // Del
inline constexpr int kTreeShowOnly = 99;       // TOOLS menu only
inline constexpr int kTreeMembers = 157;       // Alt+Right
// Requests for the caller, the codes of the main screen's commands.
inline constexpr int kTreeFileMenu = 70;  // F
inline constexpr int kTreeToolMenu = 84;  // T, Shift+F1
inline constexpr int kTreeHelpMenu = 92;  // H, Shift+F9
inline constexpr int kTreeQuit = 88;      // X, Shift+F5

// What the user asked of the screen's caller: Leave (Esc: back to the main
// screen), Save (F2), SaveAs (F4), Reload (F3: load another image), Menu
// (the pull-down menu of menuKey: kTreeFileMenu, kTreeToolMenu or
// kTreeHelpMenu) or Quit (X).  After a request that leaves the screen up the
// caller runs runSetupTree again; the screen and its position stay.
enum class TreeCommand { Leave, Save, SaveAs, Reload, Menu, Quit };
struct TreeRequest {
  TreeCommand command = TreeCommand::Leave;
  int menuKey = 0;
};

// One cursor move (a scan code of Home, Up, PgUp, Left, Right, End, Down,
// PgDn) or edit (the codes above), then the redraw steps.
void treeAction(TreeScreen& screen, int code);
// Runs the keys of the screen drawn by drawSetupTree until a request.
TreeRequest runSetupTree(TreeScreen& screen);
