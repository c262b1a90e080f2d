// The main screen's entries and menus in one table: the menu bar with the
// FILE, TOOL and HELP pull-down menus, the main function list and the
// sub-menus its entries open.  A row is one entry of one menu: the command
// it names (its id and handler), its label, the function panel of a main
// list entry, the main screen key that runs it and the menu it opens.  The
// rows of a menu, in table order, are its items.  The main loop, the
// pull-down menus and the sub-menus read the table; a new screen is a row
// with its handler (and a row in each further menu that offers it).
#pragma once

#include <optional>

#include <string>
#include <vector>

#include "tui/menu.h"

enum class MenuId {
  None,
  MenuBar,        // row 2: "File", "Tool", "Help"
  File,           // the pull-down menus
  Tool,
  Help,
  MainList,       // the main function list
  FileSub,        // the sub-menus of the main function list
  BiosOptionSub,
  ChipsetSub,
  CpuSub,
  PlugInSub,
};

// What a row does; the same command may stand in several menus.
enum class CommandId {
  FileMenu, ToolMenu, HelpMenu,                // the menu bar
  Load, Save, SaveAs, Exit,                    // the image
  BiosMessage, BiosOption, PciRouting, TimingTable, RegisterDefaults, PmTable, AutoTables, CyrixCpu,
  BiosInformation, SetupTree,                  // the editors and views
  FileOptions, BiosKernelOptions, ChipsetOptions, CpuOptions, PlugIns,  // entries that open a sub-menu
  Veskar, Zelvo, Pelmot,                       // the plug-ins
  HelpContent, About,
};

// A handler runs its command and gives a kMenu* result (main_loop.h): what
// the menu it ran from hands back.
using CommandHandler = int (*)();

struct MenuEntry {
  MenuId menu = MenuId::None;
  CommandId id = CommandId::Load;
  const char* label = "";         // as shown; "~" before the hot-key letter
  CommandHandler run = nullptr;   // nullptr for a row that opens a menu
  MenuId opens = MenuId::None;    // the pull-down menu or sub-menu it opens
  int key = 0;                    // the main screen's command code that runs it (0: none)
  char letter = 0;                // the letter that gives that code on the main screen
  bool keepsMenuOpen = false;     // runs while its menu is still shown as it is
  const char* panel = "";         // main list: its function panel from row 6 on, '\n' between rows
};

struct MenuInfo {
  MenuId id = MenuId::None;
  const char* title = "";
  int left = 0, top = 0, right = 0;  // the bottom row follows from the number of items
  int hotKeyColour = 1;
  bool hotKeys = true;               // a letter takes the item it marks
};

// Every row, in table order.
const std::vector<MenuEntry>& mainScreenEntries();
// The rows of `menu` in order: its items.
std::vector<const MenuEntry*> menuEntries(MenuId menu);
// Item `index` of `menu`; nullptr when it has none there.
const MenuEntry* menuEntry(MenuId menu, int index);
// The entry a menu's key gave, or null when it gave none.
inline const MenuEntry* menuEntry(MenuId menu, std::optional<int> index) {
  return index ? menuEntry(menu, *index) : nullptr;
}
// The row of a command code of the main screen (an F-key or a menu of the
// bar); nullptr when none has it.
const MenuEntry* entryOfKey(int code);
// The command code of a letter on the main screen, -1 when none has it.
int commandOfLetter(int key);
// The title, corners and colours of a pull-down menu or sub-menu.
const MenuInfo& menuInfo(MenuId menu);
// The items of a menu as the menu widgets take them: the labels joined by
// a backslash (0x01 for the main function list).
std::string menuItemsText(MenuId menu);
// A menu's window, from its row in the table down to the row under its last
// item: the pull-down menus' static windows and the sub-menus built when
// they open (colours: background 7, frame and text 0, bar 0 with text 15).
PullDownMenu buildMenu(MenuId menu);
