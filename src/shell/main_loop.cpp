#include "shell/main_loop.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "shell/load_flow.h"
#include "shell/actions.h"
#include "shell/main_commands.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "setup/tree_keys.h"
#include "setup/tree_view.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"

const std::string kMainStatusLine = std::string("\x18\x19\x1A\x1B") + "\x07" + "-Move Cursor " +
                                    "\x0F" + " ESC" + "\x07" + "-Abort " + "\x0F" + " ENTER" +
                                    "\x07" + "-Accept";

namespace {

// The menu of the bar's entry `index` (0 FILE, 1 TOOL, 2 HELP) and its window.
MenuId barMenu(int index) { return menuEntry(MenuId::MenuBar, index)->opens; }
PullDownMenu& pullDownOf(MenuId menu) {
  return menu == MenuId::File ? FileMenu : menu == MenuId::Tool ? ToolMenu : HelpMenu;
}
PullDownMenu* menuOf(int index) { return &pullDownOf(barMenu(index)); }
int barEntries() { return int(menuEntries(MenuId::MenuBar).size()); }

bool isMenuLetter(int key) { return (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z'); }

// A letter as a menu's hot key.  Hot keys compare without regard to case, but
// the capitals G, H, O and P share their codes with the scan codes of Home,
// Up, End and Down, so a menu is always given the small letter.
int hotKey(int key) { return isMenuLetter(key) ? std::tolower(key) : key; }

int runSubMenu(MenuId id);

// Runs a row: its handler, or the sub-menu it opens (a sub-menu gives
// kMenuLoadImage when an image is to be loaded, else kMenuToolRan).
int runEntry(const MenuEntry& entry) { return entry.run ? entry.run() : runSubMenu(entry.opens); }

}  // namespace

void drawMenuBar(bool active) {
  setTextBackground(7);
  for (int i = 0; i < barEntries(); ++i) {
    const char* name = menuEntry(MenuId::MenuBar, i)->label;
    for (int j = 0; name[j] != '\0'; ++j) {
      gotoXY(10 * i + 5 + j, 2);
      // 20 = red with the background bit, which changes nothing on grey.
      setTextForeground(j == 0 && active ? 20 : 15);
      consolePutChar(uint8_t(name[j]));
    }
  }
}

void markMenuBarEntry(int index, bool open) {
  const MenuEntry* entry = menuEntry(MenuId::MenuBar, index);
  if (!entry) return;
  const char* name = entry->label;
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
  const MenuEntry* row = menuEntry(MenuId::MainList, entry);
  if (!row) return;
  std::string heading = "Function:";
  heading.resize(45, ' ');
  putStringAt(11, 32, 5, heading);
  int y = 6;
  for (std::string_view rest = row->panel; !rest.empty(); ++y) {
    const size_t end = std::min(rest.find('\n'), rest.size());
    const std::string line(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (line.empty()) continue;
    if (line[0] == ' ') putStringAt(15, 32, y, line);
    else if (line[0] == '~') putStringAt(14, 32, y, line.substr(1));
    else putStringAt(11, 32, y, line);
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
  for (const MenuId menu : {MenuId::File, MenuId::Tool, MenuId::Help}) pullDownOf(menu).setItems(menuItemsText(menu));
  MainList.setItems(menuItemsText(MenuId::MainList));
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
// `open` tells the caller whether it still is afterwards.  The result is the
// handler's; a sub-menu opened from a pull-down menu counts as a tool run.
int runPullDownItem(int index, int item, bool& open) {
  const MenuEntry* entry = menuEntry(barMenu(index), item);
  if (!entry) return kMenuNothing;
  if (!entry->keepsMenuOpen) {
    menuOf(index)->close();
    markMenuBarEntry(index, false);
    open = false;
  }
  const int result = runEntry(*entry);
  return entry->run ? result : kMenuToolRan;
}

}  // namespace

int runPullDownMenus(int key) {
  int index = 0;
  for (int i = 0; i < barEntries(); ++i)
    if (menuEntry(MenuId::MenuBar, i)->key == key) index = i;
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
        index = (index + (scan == kScanLeft ? barEntries() - 1 : 1)) % barEntries();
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

// A sub-menu of the main function list, built when it opens and gone when it
// closes.  An item runs with the sub-menu deactivated; one that keeps the
// menu open and asks for another image instead closes the sub-menu and gives
// kMenuLoadImage.  Esc gives kMenuToolRan.
int runSubMenu(MenuId id) {
  PullDownMenu menu = buildMenu(id);
  const bool hotKeys = menuInfo(id).hotKeys;
  menu.setItems(menuItemsText(id));
  menu.open(0);
  for (;;) {
    const KeyPress key = readKeyPress();
    const int k = key.code;
    std::optional<int> item;
    if (key.is(kKeyEsc)) {
      menu.close();
      return kMenuToolRan;
    }
    if (key.scan) {
      if (k == kScanUp || k == kScanDown) menu.handleKey(k);
      continue;
    }
    if (k == kKeyEnter) item = menu.handleKey(kMenuTakeKey);
    else if (hotKeys) item = menu.handleKey(hotKey(k));
    const MenuEntry* entry = menuEntry(id, item);
    if (!entry) continue;
    if (entry->keepsMenuOpen) {
      if (runEntry(*entry) == kMenuLoadImage) {
        menu.close();
        return kMenuLoadImage;
      }
      continue;
    }
    menu.deactivate();
    runEntry(*entry);
    menu.reactivate();
  }
}

}  // namespace

int runFileSubMenu() { return runSubMenu(MenuId::FileSub); }
void runBiosOptionSubMenu() { runSubMenu(MenuId::BiosOptionSub); }
void runChipsetSubMenu() { runSubMenu(MenuId::ChipsetSub); }
void runCpuSubMenu() { runSubMenu(MenuId::CpuSub); }
void runPlugInSubMenu() { runSubMenu(MenuId::PlugInSub); }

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

int runSetupTreeEntry() {
  int r = enterSetupTree();
  if (r == 3 && !reloadImage()) r = -1;  // the edits are kept: back to the main screen
  if (r == -1) {
    SetupTreeWindow.close();
    SetupTreeWindow.closed = 0;  // so that the next drawSetupTree draws it
  } else if (r == 0 || r == 2) {
    return kMenuEndProgram;
  } else if (r == 3) {
    showFunctionPanel(0);
  }
  showMainStatusLine();
  return kMenuToolRan;
}

namespace {

// Enter on the main function list.  True when the program is to end.  An
// entry whose sub-menu asked for another image loads it.
bool runHighlightedEntry() {
  RightPanel.deactivate();
  MainList.deactivate();
  const MenuEntry* entry = menuEntry(MenuId::MainList, MainList.handleKey(kMenuTakeKey));
  const int r = entry ? runEntry(*entry) : kMenuNothing;
  if (r == kMenuLoadImage && reloadImage()) showFunctionPanel(0);
  MainList.reactivate();
  RightPanel.reactivate();
  // The windows put back the screen from before the entry ran: row 2 names
  // the file the next F2 writes, which "Save BIOS" under a new name changes.
  showImageNameRow();
  return r == kMenuEndProgram;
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

// Runs a command code of the main loop.  True when the loop is to end.  A
// code of the table opens its pull-down menu or runs its command; an F-key
// whose command saved the image ends the program at once.
bool runCommand(int code, InputBox& updateBox) {
  if (const MenuEntry* entry = entryOfKey(code)) {
    if (entry->menu != MenuId::MenuBar) {
      const int r = runEntry(*entry);
      if (r == kMenuEndProgram) endProgram();
      if (r == kMenuLoadImage) reloadImage();
      return false;
    }
    RightPanel.deactivate();
    MainList.deactivate();
    const int r = runPullDownMenus(code);
    if (r == kMenuEndProgram) return true;
    if (r == kMenuLoadImage) reloadImage();
    MainList.reactivate();
    RightPanel.reactivate();
    showMainStatusLine();
    return false;
  }
  switch (code) {
    case kScanF1 + 6:  // F7
      editUpdateString(updateBox);
      break;
    case kCommandQuit:
      if (confirmQuit()) return true;
      break;
    default:
      if (isScrollKey(code)) MainList.handleKey(code);
      break;
  }
  return false;
}

int letterCommand(int key) { return std::toupper(key) == 'X' ? kCommandQuit : commandOfLetter(key); }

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
