#include "shell/main_loop.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "editors/editors.h"
#include "shell/load_flow.h"
#include "shell/actions.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "setup/tree_keys.h"
#include "setup/tree_view.h"
#include "tui/console.h"
#include "tui/help_viewer.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"

const std::string kMainStatusLine = std::string("\x18\x19\x1A\x1B") + "\x07" + "-Move Cursor " +
                                    "\x0F" + " ESC" + "\x07" + "-Abort " + "\x0F" + " ENTER" +
                                    "\x07" + "-Accept";

namespace {

constexpr const char* kMenuNames[3] = {"File", "Tool", "Help"};

// The editors and views started from the main screen and its menus, on the
// session's image.  The main status line goes back after the editors that
// put up one of their own.
constexpr ScreenContext kEditorScreen{&showStatusLine};
void runMessageEditor() { editMessage(session, kEditorScreen); }
void runBiosOptions() {
  editBiosOptions(session, kEditorScreen, session.dateOption);
  showMainStatusLine();
}
void runTimingTable() {
  editTimingTable(session, kEditorScreen);
  showMainStatusLine();
}
void runRegisterDefaults() {
  editRegisterDefaults(session, kEditorScreen);
  showMainStatusLine();
}
void runAutoTables() {
  editAutoTables(session, kEditorScreen);
  showMainStatusLine();
}
void runPmTable() {
  editPmTable(session, kEditorScreen);
  showMainStatusLine();
}
void runPciRouting() { showPciRouting(session, kEditorScreen); }
void runCyrixRegisters() { editCyrixRegisters(session, kEditorScreen); }
void runBiosInformation() { showBiosInformation(setupModel, kEditorScreen); }

// Items of the pull-down menus (separated by a backslash, "~" before the hot
// key) and of the main function list (separated by the byte 0x01).
constexpr char kFileMenuItems[] = "~Load      F3\\~Save      F2\\Save ~as   F4\\E~xit   Alt+X";
constexpr char kToolMenuItems[] =
    "BIOS ~Message\\~BIOS Option\\PCI confi~guration\\BIOS ~timing table\\Chipset ~Regs. "
    "Default\\~PM Time-out Setting\\~Auto Table\\~Cyrix CPU\\BIOS In~formation\\Plugins ~Utility";
constexpr char kHelpMenuItems[] = "~Help content   F1\\~About";
constexpr char kMainListItems[] =
    "File \x01" "Change BIOS Message \x01" "Change BIOS Option \x01" "Edit CT/OEM Reg. \x01"
    "Edit Cyrix CPU Reg. \x01" "Edit Setup Screen \x01" "Display BIOS Message \x01"
    "Plug in Utility ";

constexpr char kFileSubItems[] = "~Save BIOS\\~Load BIOS";
constexpr char kBiosOptionSubItems[] = "BIOS ~Timing   \\~BIOS Option   ";
constexpr char kChipsetSubItems[] =
    "~Register Default              \\~Auto Table                    \\~Predefined PM "
    "Time-out Setting\\PCI ~Configuration             ";
constexpr char kCpuSubItems[] = "~Cyrix CPU";
constexpr char kPlugInSubItems[] = "~VESKAR\\~ZELVO\\~Pelmot";

constexpr char kFunctionDisabled[] = "!! Function disabled !!";

PullDownMenu* menuOf(int index) {
  switch (index) {
    case 0: return &FileMenu;
    case 1: return &ToolMenu;
    default: return &HelpMenu;
  }
}

void showFunctionDisabled() { MessageDialog::show("MESSAGE", kFunctionDisabled, 0); }

bool isMenuLetter(int key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }

// A letter as a menu's hot key.  Hot keys compare without regard to case, but
// the capitals G, H, O and P share their codes with the scan codes of Home,
// Up, End and Down, so a menu is always given the small letter.
int hotKey(int key) { return isMenuLetter(key) ? std::tolower(key) : key; }

// Rows 6 and on of each function panel ("" is an empty row).  A line that
// starts with "~" is written without it, in yellow.
const std::vector<std::vector<const char*>> kPanelLines = {
    {"  Save or load TovakBIOS version 6.0 binary ",
     "  file.",
     "  * Save option allows you to write all the ",
     "    modified data out to an output file. ",
     "    The output file can be a new file or an ",
     "    existing one.",
     "  * Load option allows you to select a",
     "    desired binary file from the binary file ",
     "    list.",
     "~ Press [ENTER] to open option box...",
     "",
     "Option:",
     "  Save BIOS",
     "  Load BIOS"},
    {"  Change TovakBIOS default message and type ",
     "  the message you want to display when the ",
     "  system is powered on. Message length cannot",
     "  exceed 79 characters."},
    {"  This option allows you to edit BIOS kernel ",
     "  related features, including: ",
     "  * BIOS Timing: Edit time table of ",
     "    peripheral input/output time out. ",
     "  * BIOS Option: Edit numeral BIOS features, ",
     "    e.g.: floppy speed, password etc. ",
     "  * Installed Option: Edit default value of  ",
     "    installed option the BIOS check for.",
     "~ Press [ENTER] to open option box...",
     "",
     "Option:",
     "  BIOS Timing",
     "  BIOS Option"},
    {"  This option allows you to edit chipset or ",
     "  OEM dependent features, including:",
     "  * Register Default: Edit default value of ",
     "    location of chipset/OEM Register. ",
     "  * Auto Table: Edit auto-programming chipset",
     "    /OEM register according to CPU speed, ",
     "    single & double bank of cache. ",
     "  * Pre-defined PM time-out Setting: Edit ",
     "    power saving register defined in Power ",
     "    management.",
     "~ Press [ENTER] to open option box...",
     "",
     "Option:",
     "  Register Default",
     "  Auto Table",
     "  Pre-defined PM Time-out Setting"},
    {"  This option allows you to toggle the ",
     "  performance of CPU internal cache but it ",
     "  depends on your hardware design. "},
    {"  This function allows you to re-arrange the ",
     "  way the setup screen appears in your BIOS.",
     "  In the setup screen structure tree, you can",
     "  employ the providing tools to rename the ",
     "  item name, disable item function, change ",
     "  item sequence or mark a group heading the ",
     "  way you like. ",
     "~ Press [ENTER] to open setup screen stucture",
     "~ tree..."},
    {"  This will display TovakBIOS version, make ",
     "  date, chipset name, BIOS message and ",
     "  TovakBIOS source code part number. In ",
     "  addition to BIOS ID string display, you can",
     "  also view. ",
     "  * Display CMOS Option: View CMOS data.",
     "  * Display Combined Option ROMs: View option",
     "    ROMs already combined in the system BIOS.",
     "~ Press [ENTER] to open option box...",
     "",
     "Option:",
     "  Display CMOS Option",
     "  Display Combined Option ROMs"},
    {"  Plug in Tovak Software utilities for ",
     "  expansion function, including:",
     "  * VESKAR: Check conflict CMOS map. ",
     "  * ZELVO: Combine option ROMs to system BIOS",
     "  * Pelmot: Tovak flash writer utility. ",
     "~ Press [ENTER] to open option box...",
     "",
     "Option:",
     "  VESKAR",
     "  ZELVO",
     "  Pelmot"},
};

}  // namespace

void drawMenuBar(bool active) {
  setTextBackground(7);
  for (int i = 0; i < 3; ++i) {
    const char* name = kMenuNames[i];
    for (int j = 0; name[j] != '\0'; ++j) {
      gotoXY(10 * i + 5 + j, 2);
      // 20 = red with the background bit, which changes nothing on grey.
      setTextForeground(j == 0 && active ? 20 : 15);
      consolePutChar(uint8_t(name[j]));
    }
  }
}

void markMenuBarEntry(int index, bool open) {
  if (index < 0 || index > 2) return;
  const char* name = kMenuNames[index];
  const int first = 10 * index + 5;
  const int last = first + int(std::strlen(name)) - 1;
  setRectBackground(open ? 7 : 0, first, 2, last, 2);
  for (int j = 0; name[j] != '\0'; ++j)
    putCharAt(open ? 0 : (j == 0 ? 15 : 7), first + j, 2, uint8_t(name[j]));
}

void showStatusLine(int colour, const std::string& text) {
  clearLine(0, 25);
  setTextAttribute(colour);
  int n = 0;
  for (const char c : text) {
    const uint8_t b = uint8_t(c);
    if (b == 0) break;
    if (b <= 15) {
      setTextAttribute(b);
      continue;
    }
    gotoXY(n + 2, 25);
    consolePutChar(b);
    ++n;
  }
}

void showMainStatusLine() { showStatusLine(15, kMainStatusLine); }

void showFunctionPanel(int entry) {
  for (int y = 5; y <= 21; ++y)
    for (int x = 31; x <= 76; ++x) putCharAt(15, x, y, ' ');
  if (entry < 0 || entry >= int(kPanelLines.size())) return;
  std::string heading = "Function:";
  heading.resize(45, ' ');
  putStringAt(11, 32, 5, heading);
  int y = 6;
  for (const char* line : kPanelLines[size_t(entry)]) {
    if (line[0] == ' ') putStringAt(15, 32, y, line);
    else if (line[0] == '~') putStringAt(14, 32, y, line + 1);
    else if (line[0] != '\0') putStringAt(11, 32, y, line);
    ++y;
  }
}

void drawMainScreen() {
  setTextBackground(0);
  clearScreen();
  fillScreen(8, ' ');
  clearLine(0, 1);
  clearLine(7, 2);
  clearLine(0, 25);
  putStringAt(15, 2, 1, kProgramName);
  putStringAt(15, 10, 1, kProgramVersion);
  putStringAt(15, 18, 1, kProgramDate);
  FileMenu.setItems(kFileMenuItems);
  ToolMenu.setItems(kToolMenuItems);
  HelpMenu.setItems(kHelpMenuItems);
  MainList.setItems(kMainListItems);
}

bool confirmQuit() {
  const char* text = session.modified
                         ? "You've modified BIOS! Do you want to exit directly & without save? (Y/N)"
                         : "Quit ? (Y/N)";
  return MessageDialog::show("QUIT", text, 'Y') == 1;
}

bool reloadImage() {
  // Loading another image drops the edits: ask first.
  if (session.modified) {
    if (MessageDialog::show("QUIT", "You've modified BIOS! Do you want to load without save? (Y/N)", 'Y') != 1)
      return false;
    session.modified = false;
  }
  treeScreen.reloaded = true;
  drawMainScreen();
  RightPanel.close();
  MainList.close();
  loadImage();
  MainList.showBar(0);
  RightPanel.open(1);
  MainList.open(1);
  return true;
}

namespace {

// Runs item `item` of pull-down menu `index`; the menu is still open and
// `open` tells the caller whether it still is afterwards.
int runPullDownItem(int index, int item, bool& open) {
  auto closeMenu = [&] {
    menuOf(index)->close();
    markMenuBarEntry(index, false);
    open = false;
  };
  if (index == 0) {
    switch (item) {
      case 0:
        return kMenuLoadImage;
      case 1:
        // A save that did not write the image (its message was shown) keeps
        // the program and the edits.
        return saveImage("") ? kMenuEndProgram : kMenuNothing;
      case 2:
        closeMenu();
        return saveImageAs(14, 11) ? kMenuEndProgram : kMenuNothing;
      default:
        return kMenuEndProgram;
    }
  }
  closeMenu();
  if (index == 2) {
    if (item == 0) {
      showHelpContent();
      return kMenuHelpShown;
    }
    showAboutBox();
    return kMenuAboutShown;
  }
  switch (item) {
    case 0: runMessageEditor(); break;
    case 1: runBiosOptions(); break;
    case 2: runPciRouting(); break;
    case 3: runTimingTable(); break;
    case 4: runRegisterDefaults(); break;
    case 5: runPmTable(); break;
    case 6: runAutoTables(); break;
    case 7: runCyrixRegisters(); break;
    case 8: runBiosInformation(); break;
    case 9: runPlugInSubMenu(); break;
    default: showFunctionDisabled(); break;
  }
  return kMenuToolRan;
}

}  // namespace

int runPullDownMenus(int key) {
  int index = key == kCommandToolMenu ? 1 : key == kCommandHelpMenu ? 2 : 0;
  menuOf(index)->open(1);
  markMenuBarEntry(index, true);
  bool open = true;
  int result = kMenuNothing;
  for (;;) {
    const KeyPress key = readKeyPress();
    const int k = key.code;
    if (key.is(kKeyEsc)) break;
    if (key.scan) {
      const int scan = key.code;
      if (scan == kScanUp || scan == kScanDown) {
        menuOf(index)->handleKey(scan);
      } else if (scan == kScanLeft || scan == kScanRight) {
        menuOf(index)->close();
        markMenuBarEntry(index, false);
        index = (index + (scan == kScanLeft ? 2 : 1)) % 3;
        menuOf(index)->open(1);
        markMenuBarEntry(index, true);
      }
      continue;
    }
    std::optional<int> item;
    if (k == kKeyEnter) item = menuOf(index)->handleKey(kMenuTakeKey);
    else if (isMenuLetter(k)) item = menuOf(index)->handleKey(hotKey(k));
    if (!item) continue;
    result = runPullDownItem(index, *item, open);
    break;
  }
  if (open) {
    menuOf(index)->close();
    markMenuBarEntry(index, false);
  }
  return result;
}

namespace {

// A sub-menu of the main function list.  action(item) runs an item with the
// sub-menu deactivated; an item for which `closes` is true instead closes the
// sub-menu and gives 3.
template <typename Action>
int runSubMenu(const char* title, int left, int top, int right, int bottom, const char* items,
               bool hotKeys, int closingItem, Action action) {
  PullDownMenu menu(title, left, top, right, bottom, 7, 0, 0, 0, 1, 15);
  menu.setItems(items);
  menu.open(0);
  for (;;) {
    const KeyPress key = readKeyPress();
    const int k = key.code;
    std::optional<int> item;
    if (key.is(kKeyEsc)) {
      menu.close();
      return 0;
    }
    if (key.scan) {
      if (k == kScanUp || k == kScanDown) menu.handleKey(k);
      continue;
    }
    if (k == kKeyEnter) item = menu.handleKey(kMenuTakeKey);
    else if (hotKeys) item = menu.handleKey(hotKey(k));
    if (!item) continue;
    if (*item == closingItem) {
      menu.close();
      return kMenuLoadImage;
    }
    menu.deactivate();
    action(*item);
    menu.reactivate();
  }
}

}  // namespace

int runFileSubMenu() {
  return runSubMenu(" FILE ", 30, 12, 42, 15, kFileSubItems, true, 1,
                    [](int) { saveImageAs(14, 11); });
}

void runBiosOptionSubMenu() {
  runSubMenu(" BIOS OPTION ", 32, 12, 49, 15, kBiosOptionSubItems, true, -1, [](int item) {
    if (item == 0) runTimingTable();
    else runBiosOptions();
  });
}

void runChipsetSubMenu() {
  runSubMenu(" Chipset/OEM ", 28, 11, 61, 16, kChipsetSubItems, true, -1, [](int item) {
    switch (item) {
      case 0: runRegisterDefaults(); break;
      case 1: runAutoTables(); break;
      case 2: runPmTable(); break;
      default: runPciRouting(); break;
    }
  });
}

// VESKAR and Pelmot are not built; ZELVO is the module list.
void runPlugInSubMenu() {
  runSubMenu(" PLUG IN ", 32, 12, 44, 16, kPlugInSubItems, true, -1, [](int item) {
    if (item == 1) runModuleCombiner();
    else showFunctionDisabled();
  });
}

// Hot keys are not taken here: only Enter starts the Cyrix editor.
void runCpuSubMenu() {
  runSubMenu(" CPU ", 34, 12, 54, 14, kCpuSubItems, false, -1, [](int) { runCyrixRegisters(); });
}

namespace {

static_assert(kTreeFileMenu == kCommandFileMenu && kTreeToolMenu == kCommandToolMenu &&
              kTreeHelpMenu == kCommandHelpMenu);

}  // namespace

int enterSetupTree() {
  TreeScreen screen{setupModel, treeScreen, {SetupTreeWindow, showStatusLine}};
  drawSetupTree(screen);
  screen.showTreeStatusLine();
  for (;;) {
    const TreeRequest request = runSetupTree(screen);
    switch (request.command) {
      case TreeCommand::Leave:
        return -1;
      case TreeCommand::Menu: {
        SetupTreeWindow.deactivate();
        const int r = runPullDownMenus(request.menuKey);
        if (r == kMenuEndProgram || r == kMenuLoadImage) return r;
        SetupTreeWindow.reactivate();
        screen.showTreeStatusLine();
        break;
      }
      case TreeCommand::Save:  // a save that did not write the image keeps the screen and the edits
        if (saveImage("")) endProgram();
        screen.showTreeStatusLine();
        break;
      case TreeCommand::SaveAs:
        if (saveImageAs(19, 11)) endProgram();
        screen.showTreeStatusLine();
        break;
      case TreeCommand::Reload:
        return kMenuLoadImage;
      case TreeCommand::Quit:
        if (confirmQuit()) return 0;
        break;
    }
  }
}

namespace {

// Enter on the main function list.  True when the program is to end.
bool runHighlightedEntry() {
  RightPanel.deactivate();
  MainList.deactivate();
  const int entry = MainList.current();
  bool end = false;
  switch (entry) {
    case 0:
      if (runFileSubMenu() == kMenuLoadImage && reloadImage()) showFunctionPanel(0);
      break;
    case 1: runMessageEditor(); break;
    case 2: runBiosOptionSubMenu(); break;
    case 3: runChipsetSubMenu(); break;
    case 4: runCpuSubMenu(); break;
    case 5: {
      int r = enterSetupTree();
      if (r == 3 && !reloadImage()) r = -1;  // the edits are kept: back to the main screen
      if (r == -1) {
        SetupTreeWindow.close();
        SetupTreeWindow.closed = 0;  // so that the next drawSetupTree draws it
        showMainStatusLine();
      } else if (r == 0 || r == 2) {
        end = true;
      } else if (r == 3) {
        showFunctionPanel(0);
        showMainStatusLine();
      } else {
        showMainStatusLine();
      }
      break;
    }
    case 6: runBiosInformation(); break;
    case 7: runPlugInSubMenu(); break;
    default: showFunctionDisabled(); break;
  }
  MainList.reactivate();
  RightPanel.reactivate();
  // The windows put back the screen from before the entry ran: row 2 names
  // the file the next F2 writes, which "Save BIOS" under a new name changes.
  showImageNameRow();
  return end;
}

// The "Update" box edits the BIOS date text.
void editUpdateString(InputBox& box) {
  // The box shows the date text as it is now, also after an earlier edit or
  // another load.
  box.initialText = session.updateString.substr(0, size_t(box.length));
  // The box was closed after its last use: reopening it draws its frame again.
  box.open(1);
  std::optional<std::string> text = box.edit();
  box.close();
  if (text) {
    session.modified = true;
    // All ten bytes, zeros behind a shorter entry (a blank one is a space),
    // so that the whole date text of the image is replaced.
    text->resize(10, '\0');
    session.updateString = *text;
  }
}

// Runs a command code of the main loop.  True when the loop is to end.
bool runCommand(int code, InputBox& updateBox) {
  switch (code) {
    case kScanF1:
      showHelpContent();
      break;
    case kScanF1 + 1:  // F2; a save that did not write the image keeps the edits
      if (saveImage("")) endProgram();
      break;
    case kScanF1 + 2:  // F3
      reloadImage();
      break;
    case kScanF1 + 3:  // F4
      if (saveImageAs(14, 11)) endProgram();
      break;
    case kScanF1 + 6:  // F7
      editUpdateString(updateBox);
      break;
    case kCommandFileMenu:
    case kCommandToolMenu:
    case kCommandHelpMenu: {
      RightPanel.deactivate();
      MainList.deactivate();
      const int r = runPullDownMenus(code);
      if (r == kMenuEndProgram) return true;
      if (r == kMenuLoadImage) reloadImage();
      MainList.reactivate();
      RightPanel.reactivate();
      showMainStatusLine();
      break;
    }
    case kCommandQuit:
      if (confirmQuit()) return true;
      break;
    default:
      if (isScrollKey(code)) MainList.handleKey(code);
      break;
  }
  return false;
}

int letterCommand(int key) {
  switch (std::toupper(key)) {
    case 'F': return kCommandFileMenu;
    case 'T': return kCommandToolMenu;
    case 'H': return kCommandHelpMenu;
    case 'X': return kCommandQuit;
    default: return -1;
  }
}

}  // namespace

void runMainLoop() {
  InputBox updateBox("Update", 36, 11, 49, 13, 7, 0, 4, 0, 7, "", 10, session.updateString.c_str());
  for (KeyPress press = readKeyPress(); !press.is(kKeyCtrlA); press = readKeyPress()) {
    const int key = press.code;
    int code = -1;
    if (press.scan) {
      code = key;
    } else if (key == kKeyEnter) {
      if (runHighlightedEntry()) return;
      continue;
    } else if (key == kKeyEsc) {
      RightPanel.deactivate();
      MainList.deactivate();
      if (confirmQuit()) return;
      MainList.reactivate();
      RightPanel.reactivate();
      continue;
    } else {
      code = letterCommand(key);
      if (code < 0) continue;
    }
    if (runCommand(code, updateBox)) return;
    showFunctionPanel(MainList.current());
  }
}
