// The keys of the setup tree screen: runSetupTree (shell/actions.h) reads
// them, folds letters and scan codes to one command code and hands the
// cursor moves and edits to treeAction, which redraws what changed and
// records the position left in the history.
#pragma once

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

// One cursor move (a scan code of Home, Up, PgUp, Left, Right, End, Down,
// PgDn) or edit (the codes above), then the redraw steps.
void treeAction(int code);
