/*
 * Holds the main screen's menus as two constant tables, one with the entries of the menus and one
 * with the place and look of the boxes, and answers lookups on them by menu, row, key code or
 * letter. A handler runs its editor, view or save and returns a kMenu code; loading and ending the
 * program are only asked for through that code, never done here. Table order matters: the rows of
 * a menu appear in the order they stand in the table, and the text, row index and box height are
 * derived from that same filtered sequence. Pointers and references handed out stay valid because
 * the tables are static and never change.
 */
#include "shell/main_commands.h"

#include <algorithm>
#include <cctype>

#include "editors/editors.h"
#include "shell/actions.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "tui/help_viewer.h"
#include "tui/message_dialog.h"
#include "tui/keys.h"

namespace {

// The editors and views started from the main screen and its menus, on the
// session's image.  The main status line goes back after the editors that
// put up one of their own.
constexpr ScreenContext kEditorScreen{&showStatusLine};
// Called in the return statement of a handler, so after its editor has come back; called earlier,
// the editor's own status line would overwrite the main one and stay on the screen.
int afterOwnStatusLine() {
  showMainStatusLine();
  return kMenuToolRan;
}
// Returns the code directly instead of going through afterOwnStatusLine, as do the PCI, Cyrix and
// information handlers: the main status line is not redrawn after them. An editor that starts to
// use kEditorScreen to put up a line of its own needs the other ending.
int runMessageEditor() { editMessage(session, kEditorScreen); return kMenuToolRan; }
int runBiosOptions() { editBiosOptions(session, kEditorScreen, session.dateOption); return afterOwnStatusLine(); }
int runTimingTable() { editTimingTable(session, kEditorScreen); return afterOwnStatusLine(); }
int runRegisterDefaults() { editRegisterDefaults(session, kEditorScreen); return afterOwnStatusLine(); }
int runAutoTables() { editAutoTables(session, kEditorScreen); return afterOwnStatusLine(); }
int runPmTable() { editPmTable(session, kEditorScreen); return afterOwnStatusLine(); }
int runPciRouting() { showPciRouting(session, kEditorScreen); return kMenuToolRan; }
int runCyrixRegisters() { editCyrixRegisters(session, kEditorScreen); return kMenuToolRan; }
// Takes setupModel where its neighbours take the session, so what it shows follows the setup model
// filled by the load.
int runBiosInformation() { showBiosInformation(setupModel, kEditorScreen); return kMenuToolRan; }
int runZelvo() {
  runModuleCombiner();
  return kMenuToolRan;
}
// VESKAR and Pelmot are not built.
int showFunctionDisabled() {
  // Shared by two rows of the plug-in menu. It returns the same code as a real tool, so the caller
  // needs no special case for a disabled entry.
  MessageDialog::show("MESSAGE", "!! Function disabled !!", 0);
  return kMenuToolRan;
}

// The image: another load, the saves (a save that did not write the image,
// its message shown, keeps the program and the edits) and the end.
int loadAnother() { return kMenuLoadImage; }
// A save that succeeds gives the same code as Exit, so saving from here also finishes the run;
// kMenuNothing leaves the user on the main screen.
int saveInPlace() { return saveImage("") ? kMenuEndProgram : kMenuNothing; }
int saveUnderName() { return saveImageAs(14, 11) ? kMenuEndProgram : kMenuNothing; }
int exitProgram() { return kMenuEndProgram; }

// Help and the about box have result codes of their own, which lets the caller tell them from an
// editor that ran.
int runHelpContent() {
  showHelpContent();
  return kMenuHelpShown;
}
int runAbout() {
  showAboutBox();
  return kMenuAboutShown;
}

using M = MenuId;
using C = CommandId;

// The rows: {menu, id, label, handler, opens, key, letter, keepsMenuOpen, panel}.
// A panel line that starts with "~" is written without it, in yellow; one
// that starts with neither a blank nor "~" in cyan.
// Built on first use, so that the static windows may read it before main.
const std::vector<MenuEntry>& entryTable() {
  // A row has either a handler or, with nullptr there, a menu that it opens. The same command id
  // may stand in several menus (C::Load is in File and in FileSub), so an id alone does not
  // identify a row. Function keys are given only on the pull-down rows, which keeps a key lookup
  // unambiguous: F3 is kScanF1 + 2 and finds the Load row of File, not the one of FileSub. Fields
  // left out at the end of a row take their defaults; a key or letter of 0 means none. Exit has
  // key 0, so entryOfKey does not find it by the Alt+X in its label.
  static const std::vector<MenuEntry> rows{
    {M::MenuBar, C::FileMenu, "File", nullptr, M::File, kCommandFileMenu, 'F'},
    {M::MenuBar, C::ToolMenu, "Tool", nullptr, M::Tool, kCommandToolMenu, 'T'},
    {M::MenuBar, C::HelpMenu, "Help", nullptr, M::Help, kCommandHelpMenu, 'H'},

    {M::File, C::Load, "~Load      F3", loadAnother, M::None, kScanF1 + 2, 0, true},
    {M::File, C::Save, "~Save      F2", saveInPlace, M::None, kScanF1 + 1, 0, true},
    {M::File, C::SaveAs, "Save ~as   F4", saveUnderName, M::None, kScanF1 + 3},
    {M::File, C::Exit, "E~xit   Alt+X", exitProgram, M::None, 0, 0, true},

    {M::Tool, C::BiosMessage, "BIOS ~Message", runMessageEditor},
    {M::Tool, C::BiosOption, "~BIOS Option", runBiosOptions},
    {M::Tool, C::PciRouting, "PCI confi~guration", runPciRouting},
    {M::Tool, C::TimingTable, "BIOS ~timing table", runTimingTable},
    {M::Tool, C::RegisterDefaults, "Chipset ~Regs. Default", runRegisterDefaults},
    {M::Tool, C::PmTable, "~PM Time-out Setting", runPmTable},
    {M::Tool, C::AutoTables, "~Auto Table", runAutoTables},
    {M::Tool, C::CyrixCpu, "~Cyrix CPU", runCyrixRegisters},
    {M::Tool, C::BiosInformation, "BIOS In~formation", runBiosInformation},
    {M::Tool, C::PlugIns, "Plugins ~Utility", nullptr, M::PlugInSub},

    {M::Help, C::HelpContent, "~Help content   F1", runHelpContent, M::None, kScanF1},
    {M::Help, C::About, "~About", runAbout},

    {M::MainList, C::FileOptions, "File ", nullptr, M::FileSub, 0, 0, false,
     "  Save or load TovakBIOS version 6.0 binary \n"
     "  file.\n"
     "  * Save option allows you to write all the \n"
     "    modified data out to an output file. \n"
     "    The output file can be a new file or an \n"
     "    existing one.\n"
     "  * Load option allows you to select a\n"
     "    desired binary file from the binary file \n"
     "    list.\n"
     "~ Press [ENTER] to open option box...\n"
     "\n"
     "Option:\n"
     "  Save BIOS\n"
     "  Load BIOS"},
    {M::MainList, C::BiosMessage, "Change BIOS Message ", runMessageEditor, M::None, 0, 0, false,
     "  Change TovakBIOS default message and type \n"
     "  the message you want to display when the \n"
     "  system is powered on. Message length cannot\n"
     "  exceed 79 characters."},
    {M::MainList, C::BiosKernelOptions, "Change BIOS Option ", nullptr, M::BiosOptionSub, 0, 0, false,
     "  This option allows you to edit BIOS kernel \n"
     "  related features, including: \n"
     "  * BIOS Timing: Edit time table of \n"
     "    peripheral input/output time out. \n"
     "  * BIOS Option: Edit numeral BIOS features, \n"
     "    e.g.: floppy speed, password etc. \n"
     "  * Installed Option: Edit default value of  \n"
     "    installed option the BIOS check for.\n"
     "~ Press [ENTER] to open option box...\n"
     "\n"
     "Option:\n"
     "  BIOS Timing\n"
     "  BIOS Option"},
    {M::MainList, C::ChipsetOptions, "Edit CT/OEM Reg. ", nullptr, M::ChipsetSub, 0, 0, false,
     "  This option allows you to edit chipset or \n"
     "  OEM dependent features, including:\n"
     "  * Register Default: Edit default value of \n"
     "    location of chipset/OEM Register. \n"
     "  * Auto Table: Edit auto-programming chipset\n"
     "    /OEM register according to CPU speed, \n"
     "    single & double bank of cache. \n"
     "  * Pre-defined PM time-out Setting: Edit \n"
     "    power saving register defined in Power \n"
     "    management.\n"
     "~ Press [ENTER] to open option box...\n"
     "\n"
     "Option:\n"
     "  Register Default\n"
     "  Auto Table\n"
     "  Pre-defined PM Time-out Setting"},
    {M::MainList, C::CpuOptions, "Edit Cyrix CPU Reg. ", nullptr, M::CpuSub, 0, 0, false,
     "  This option allows you to toggle the \n"
     "  performance of CPU internal cache but it \n"
     "  depends on your hardware design. "},
    {M::MainList, C::SetupTree, "Edit Setup Screen ", runSetupTreeEntry, M::None, 0, 0, false,
     "  This function allows you to re-arrange the \n"
     "  way the setup screen appears in your BIOS.\n"
     "  In the setup screen structure tree, you can\n"
     "  employ the providing tools to rename the \n"
     "  item name, disable item function, change \n"
     "  item sequence or mark a group heading the \n"
     "  way you like. \n"
     "~ Press [ENTER] to open setup screen stucture\n"
     "~ tree..."},
    {M::MainList, C::BiosInformation, "Display BIOS Message ", runBiosInformation, M::None, 0, 0, false,
     "  This will display TovakBIOS version, make \n"
     "  date, chipset name, BIOS message and \n"
     "  TovakBIOS source code part number. In \n"
     "  addition to BIOS ID string display, you can\n"
     "  also view. \n"
     "  * Display CMOS Option: View CMOS data.\n"
     "  * Display Combined Option ROMs: View option\n"
     "    ROMs already combined in the system BIOS.\n"
     "~ Press [ENTER] to open option box...\n"
     "\n"
     "Option:\n"
     "  Display CMOS Option\n"
     "  Display Combined Option ROMs"},
    {M::MainList, C::PlugIns, "Plug in Utility ", nullptr, M::PlugInSub, 0, 0, false,
     "  Plug in Tovak Software utilities for \n"
     "  expansion function, including:\n"
     "  * VESKAR: Check conflict CMOS map. \n"
     "  * ZELVO: Combine option ROMs to system BIOS\n"
     "  * Pelmot: Tovak flash writer utility. \n"
     "~ Press [ENTER] to open option box...\n"
     "\n"
     "Option:\n"
     "  VESKAR\n"
     "  ZELVO\n"
     "  Pelmot"},

    // "Save BIOS" leaves the sub-menu open, also after a save.
    {M::FileSub, C::SaveAs, "~Save BIOS", saveUnderName},
    {M::FileSub, C::Load, "~Load BIOS", loadAnother, M::None, 0, 0, true},

    {M::BiosOptionSub, C::TimingTable, "BIOS ~Timing   ", runTimingTable},
    {M::BiosOptionSub, C::BiosOption, "~BIOS Option   ", runBiosOptions},

    {M::ChipsetSub, C::RegisterDefaults, "~Register Default              ", runRegisterDefaults},
    {M::ChipsetSub, C::AutoTables, "~Auto Table                    ", runAutoTables},
    {M::ChipsetSub, C::PmTable, "~Predefined PM Time-out Setting", runPmTable},
    {M::ChipsetSub, C::PciRouting, "PCI ~Configuration             ", runPciRouting},

    {M::CpuSub, C::CyrixCpu, "~Cyrix CPU", runCyrixRegisters},

    // ZELVO is the module list.
    {M::PlugInSub, C::Veskar, "~VESKAR", showFunctionDisabled},
    {M::PlugInSub, C::Zelvo, "~ZELVO", runZelvo},
    {M::PlugInSub, C::Pelmot, "~Pelmot", showFunctionDisabled},
  };
  return rows;
}

// {menu, title, left, top, right, hot-key colour, hot keys}.  The CPU
// sub-menu takes no hot keys: only Enter starts the Cyrix editor.
const std::vector<MenuInfo>& menuTable() {
  // No bottom edge is kept here, since buildMenu works it out from the number of entries; adding a
  // row to a menu needs no change in this table. MenuBar and MainList have no line, so menuInfo
  // gives the default one for them.
  static const std::vector<MenuInfo> menus{
    {M::File, "FILE", 5, 3, 20, 4},
    {M::Tool, "TOOL", 15, 3, 39, 1},
    {M::Help, "HELP", 25, 3, 45, 5},
    {M::FileSub, " FILE ", 30, 12, 42},
    {M::BiosOptionSub, " BIOS OPTION ", 32, 12, 49},
    {M::ChipsetSub, " Chipset/OEM ", 28, 11, 61},
    {M::CpuSub, " CPU ", 34, 12, 54, 1, false},
    {M::PlugInSub, " PLUG IN ", 32, 12, 44},
  };
  return menus;
}

}  // namespace

const std::vector<MenuEntry>& mainScreenEntries() { return entryTable(); }

// Filters the whole table on each call and keeps its order. A menu without rows gives an empty
// vector. The pointers lead into the static table, so they outlive the returned vector.
std::vector<const MenuEntry*> menuEntries(MenuId menu) {
  std::vector<const MenuEntry*> rows;
  // The loop variable has to be a reference: with a copy, the address stored below would point to
  // a local that is gone after the pass.
  for (const MenuEntry& e : entryTable())
    if (e.menu == menu) rows.push_back(&e);
  return rows;
}

// The index counts from 0 within the menu, not within the table: index 2 of File is "Save ~as
// F4", and index 4 is past its four rows and gives nullptr.
const MenuEntry* menuEntry(MenuId menu, int index) {
  const std::vector<const MenuEntry*> rows = menuEntries(menu);
  return index >= 0 && index < int(rows.size()) ? rows[size_t(index)] : nullptr;
}

const MenuEntry* entryOfKey(int code) {
  // Key 0 stands for "no key" in the table. Without this check a code of 0 would match a row that
  // has none, such as Exit, and its handler would end the program.
  if (code == 0) return nullptr;
  const std::vector<MenuEntry>& rows = entryTable();
  const auto it = std::find_if(rows.begin(), rows.end(), [&](const MenuEntry& e) { return e.key == code; });
  return it == rows.end() ? nullptr : &*it;
}

// Gives the key code of the row, not the row itself: 'f' and 'F' both lead to kCommandFileMenu.
// Only the three menu bar rows carry a letter. No match is -1 rather than 0, because 0 is already
// the key of rows without one.
int commandOfLetter(int key) {
  for (const MenuEntry& e : entryTable())
    if (e.letter != 0 && std::toupper(key) == e.letter) return e.key;
  return -1;
}

const MenuInfo& menuInfo(MenuId menu) {
  // Static because the function returns a reference; an unknown menu gets this shared default
  // instead of a dangling local.
  static const MenuInfo none;
  const std::vector<MenuInfo>& menus = menuTable();
  const auto it = std::find_if(menus.begin(), menus.end(), [&](const MenuInfo& m) { return m.id == menu; });
  return it == menus.end() ? none : *it;
}

// Joins the labels with a separator between them and none at the end, leaving the "~" marks in.
// FileSub gives "~Save BIOS\~Load BIOS", a single row such as CpuSub gives just its label, and a
// menu without rows an empty text. A label must not contain the separator of its menu, or it would
// read as two items.
std::string menuItemsText(MenuId menu) {
  const char separator = menu == MenuId::MainList ? '\x01' : '\\';
  std::string text;
  const std::vector<const MenuEntry*> rows = menuEntries(menu);
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) text += separator;
    text += rows[i]->label;
  }
  return text;
}

PullDownMenu buildMenu(MenuId menu) {
  const MenuInfo& m = menuInfo(menu);
  const int bottom = m.top + int(menuEntries(menu).size()) + 1;
  return PullDownMenu(m.title, m.left, m.top, m.right, bottom, 7, 0, 0, 0, m.hotKeyColour, 15);
}
