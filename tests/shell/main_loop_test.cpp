// The main screen and its key loop on the headless console: the quit
// question, the pull-down menus and sub-menus, the F-keys, the panels and
// the status line.
#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <string>

#include "../tui/widget_support.h"
#include "image/load.h"
#include "shell/load_flow.h"
#include "shell/main_commands.h"
#include "shell/file_dialog.h"
#include "image_builder.h"
#include "main_screen.h"
#include "test_support.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace {

const std::string kCtrlA = keyseq::CtrlA;
const std::string kEsc = keyseq::Esc;
const std::string kEnter = keyseq::Enter;
const std::string kDown = keyseq::Down;
const char kQuitText[] = "Quit ? (Y/N)";
const char kModifiedQuitText[] =
    "You've modified BIOS! Do you want to exit directly & without save? (Y/N)";

class MainLoopTest : public widgettest::WidgetTest {
 protected:
  void SetUp() override {
    WidgetTest::SetUp();
    saved = session;
    session.modified = false;
    session.batchMessage.fill('\0');
    session.updateString = "12/31/1999";
    showLoadedMainScreen();
  }
  void TearDown() override {
    closeMainScreenWindows();
    session = saved;
    WidgetTest::TearDown();
  }
  // Screen while key byte i was awaited.
  std::string screenAt(size_t i) const {
    return i < console.screens.size() ? console.screens[i] : std::string();
  }
  bool anyScreenHas(const std::string& text) const {
    for (const std::string& s : console.screens)
      if (s.find(text) != std::string::npos) return true;
    return false;
  }
  static bool has(const std::string& screen, const std::string& text) {
    return screen.find(text) != std::string::npos;
  }

  SessionState saved;
};

TEST_F(MainLoopTest, CtrlAEndsWithoutAQuestion) {
  session.modified = true;
  keys(kCtrlA + "never read");
  runMainLoop();
  EXPECT_EQ(console.keysLeft(), 10u);
  EXPECT_FALSE(anyScreenHas("QUIT"));
}

TEST_F(MainLoopTest, QuitQuestion) {
  struct Case {
    std::string key;
    bool modified;
    std::string answer;
    const char* question;
    bool ends;
  } cases[] = {
      {"x", false, "y", kQuitText, true},
      {"X", false, "n", kQuitText, false},
      {"x", true, "Y", kModifiedQuitText, true},
      {"x", true, "n", kModifiedQuitText, false},
      {functionKey(5, true), false, "y", kQuitText, true},  // Shift+F5 = X
      {kEsc, false, "Y", kQuitText, true},
      {kEsc, true, "N", kModifiedQuitText, false},
      {kEsc, true, kEsc, kModifiedQuitText, false},
  };
  for (const Case& c : cases) {
    console.screens.clear();
    session.modified = c.modified;
    keys(c.key + c.answer + kCtrlA);
    runMainLoop();
    EXPECT_EQ(console.keysLeft(), c.ends ? 1u : 0u) << c.question;
    EXPECT_TRUE(has(screenAt(c.key.size()), c.question)) << c.question;
    if (!c.ends) {
      // Back on the main screen: the question is gone.
      EXPECT_FALSE(has(screenAt(c.key.size() + 1), "(Y/N)"));
      EXPECT_TRUE(has(screenAt(c.key.size() + 1), "Change BIOS Message"));
    }
    while (console.keysLeft() > 0) readKey();
  }
}

TEST_F(MainLoopTest, FileExitEndsWithoutAQuestion) {
  for (const std::string& keysToExit : {std::string("fx"), std::string("F") + keyseq::Up + kEnter,
                                        std::string("fX")}) {
    console.screens.clear();
    session.modified = true;
    keys(keysToExit + kCtrlA);
    runMainLoop();
    EXPECT_EQ(console.keysLeft(), 1u) << keysToExit;
    EXPECT_FALSE(anyScreenHas("(Y/N)"));
    readKey();
  }
}

TEST_F(MainLoopTest, PullDownMenuResults) {
  const std::string left = keyseq::Left, right = keyseq::Right, up = keyseq::Up;
  struct Case {
    int menu;
    std::string keys;
    int result;
  } cases[] = {
      {kCommandFileMenu, "l", kMenuLoadImage},
      {kCommandFileMenu, kEnter, kMenuLoadImage},
      {kCommandFileMenu, "x", kMenuEndProgram},
      {kCommandFileMenu, up + kEnter, kMenuEndProgram},
      {kCommandFileMenu, kEsc, kMenuNothing},
      {kCommandFileMenu, "a" + kEsc, kMenuNothing},  // Save as, the name not given
      {kCommandFileMenu, "9q" + kDown + kEsc, kMenuNothing},
      {kCommandFileMenu, left + "a" + " ", kMenuAboutShown},  // Left from FILE is HELP
      {kCommandHelpMenu, right + "x", kMenuEndProgram},       // Right from HELP is FILE
      {kCommandToolMenu, left + left + "h" + kEsc, kMenuHelpShown},
      {kCommandHelpMenu, "a" + kDown, kMenuAboutShown},  // a scan code closes the box
      {kCommandToolMenu, "u" + std::string(" "), kMenuToolRan},
      {kCommandToolMenu, up + kEnter + " ", kMenuToolRan},
      // Capital hot keys whose codes are also those of Up and Down.
      {kCommandHelpMenu, "H" + kEsc, kMenuHelpShown},
      {kCommandToolMenu, "P" + kEsc, kMenuToolRan},
  };
  for (const Case& c : cases) {
    keys(c.keys);
    EXPECT_EQ(runPullDownMenus(c.menu), c.result) << c.menu << " " << c.keys;
    // A closing scan code is left for the caller; nothing else.
    EXPECT_LE(console.keysLeft(), 1u) << c.keys;
    while (console.keysLeft() > 0) readKey();
    // Every menu is closed again.
    const std::string screen = screenDump();
    for (const char* item : {"Alt+X", "Plugins Utility", "Help content"})
      EXPECT_FALSE(has(screen, item)) << c.keys << " " << item;
  }
}

TEST_F(MainLoopTest, LeftAndRightWalkTheMenuBar) {
  const std::string left = keyseq::Left, right = keyseq::Right;
  keys("f" + left + right + right + right + kEsc + kCtrlA);
  runMainLoop();
  const char* fileItem = "Load      F3";
  const char* toolItem = "PCI configuration";
  const char* helpItem = "Help content   F1";
  const struct {
    size_t key;
    const char* shown;
  } steps[] = {{1, fileItem}, {3, helpItem}, {5, fileItem}, {7, toolItem}, {9, helpItem}};
  for (const auto& s : steps) {
    const std::string screen = screenAt(s.key);
    EXPECT_TRUE(has(screen, s.shown)) << s.key << "\n" << screen;
    int menus = has(screen, fileItem) + has(screen, toolItem) + has(screen, helpItem);
    EXPECT_EQ(menus, 1) << s.key;
  }
}

TEST_F(MainLoopTest, LettersAndShiftFunctionKeysOpenTheSameMenus) {
  const struct {
    std::string letter;
    std::string twin;
  } pairs[] = {{"t", functionKey(1, true)}, {"h", functionKey(9, true)}, {"F", "f"}};
  for (const auto& p : pairs) {
    console.screens.clear();
    keys(p.letter + kEsc + p.twin + kEsc + kCtrlA);
    runMainLoop();
    const std::string viaLetter = screenAt(p.letter.size());
    const std::string viaTwin = screenAt(p.letter.size() + 1 + p.twin.size());
    EXPECT_EQ(viaLetter, viaTwin) << p.letter;
    EXPECT_NE(viaLetter, screenAt(0)) << p.letter;
  }
  EXPECT_TRUE(has(screenAt(1), "Load      F3"));
}

TEST_F(MainLoopTest, CpuSubMenuTakesOnlyEnter) {
  // Entry 4, Enter: the CPU sub-menu; c and C do nothing; Enter runs the editor.
  keys(kDown + kDown + kDown + kDown + kEnter + "cC" + kEnter + " " + kEsc + kCtrlA);
  runMainLoop();
  const std::string menu = screenAt(9);
  EXPECT_TRUE(has(menu, "_ CPU _")) << menu;
  EXPECT_TRUE(has(menu, "Cyrix CPU"));
  EXPECT_EQ(screenAt(10), menu);
  EXPECT_EQ(screenAt(11), menu);
  EXPECT_NE(screenAt(12), menu);  // the editor ran
}

TEST_F(MainLoopTest, CapitalHotKeysOfSubMenusTakeTheirItems) {
  // "P" of "~Predefined PM Time-out Setting" has the code of Down: it must
  // run the item (left with Esc) and not move the bar.  The builder's
  // segment gives the PM Table editor a table, so it waits for that Esc.
  std::vector<uint8_t> bytes;
  session.systemSegment = buildImage(ImageSpec{}, bytes).systemSegment;
  keys("P" + kEsc + kEsc);
  runChipsetSubMenu();
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(MainLoopTest, SubMenusOfTheFunctionList) {
  const struct {
    int entry;
    const char* title;
    const char* item;
  } menus[] = {
      {0, "_ FILE _", "Load BIOS"},
      {2, "_ BIOS OPTION _", "BIOS Option"},
      {3, "_ Chipset/OEM _", "Predefined PM Time-out Setting"},
      {4, "_ CPU _", "Cyrix CPU"},
  };
  for (const auto& m : menus) {
    console.screens.clear();
    std::string k = keyseq::Home;
    for (int i = 0; i < m.entry; ++i) k += kDown;
    keys(k + kEnter + kEsc + kCtrlA);
    runMainLoop();
    const std::string screen = screenAt(k.size() + 1);
    EXPECT_TRUE(has(screen, m.title)) << m.title << "\n" << screen;
    EXPECT_TRUE(has(screen, m.item)) << m.title;
    // Esc closes it and puts back the main screen.
    EXPECT_FALSE(has(screenAt(k.size() + 2), m.title)) << m.title;
  }
}

TEST_F(MainLoopTest, SaveBiosOfTheFileSubMenuKeepsItOpen) {
  // Entry 0, Enter, s: the "Save as" box; Esc there leaves the sub-menu open.
  keys(std::string(keyseq::Home) + kEnter + "s" + kEsc + kEsc + kCtrlA);
  runMainLoop();
  EXPECT_TRUE(has(screenAt(4), "Please enter an output file name :")) << screenAt(4);
  EXPECT_TRUE(has(screenAt(5), "_ FILE _"));
  EXPECT_FALSE(has(screenAt(5), "Please enter an output file name :"));
  EXPECT_FALSE(has(screenAt(6), "_ FILE _"));
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(MainLoopTest, PlugInSubMenuFromEntrySevenAndTheToolMenu) {
  // Entry 7 with Enter: " PLUG IN "; VESKAR and Pelmot are disabled; then
  // TOOL Plugins Utility opens the same sub-menu.
  keys(std::string(keyseq::End) + kEnter + "v" + " " + "p" + " " + kEsc + "tu" + kEsc + kCtrlA);
  runMainLoop();
  const std::string menu = screenAt(3);
  for (const char* text : {"PLUG IN", "VESKAR", "ZELVO", "Pelmot"}) EXPECT_TRUE(has(menu, text)) << text << menu;
  EXPECT_TRUE(has(menu, "ZELVO: Combine option ROMs to system BIOS"));  // the panel stays
  EXPECT_TRUE(has(screenAt(4), "!! Function disabled !!"));
  EXPECT_FALSE(has(screenAt(5), "!! Function disabled !!"));
  EXPECT_TRUE(has(screenAt(5), "PLUG IN"));
  EXPECT_TRUE(has(screenAt(6), "!! Function disabled !!"));
  EXPECT_FALSE(has(screenAt(8), "PLUG IN"));
  EXPECT_TRUE(has(screenAt(10), "PLUG IN")) << screenAt(10);
  EXPECT_FALSE(has(screenAt(11), "PLUG IN"));
  EXPECT_FALSE(session.modified);
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(MainLoopTest, UpdateBoxEditsTheDateText) {
  const std::string f7 = functionKey(7);
  const std::string home = keyseq::Home;
  std::string del10;
  for (int i = 0; i < 10; ++i) del10 += keyseq::Del;
  struct Case {
    std::string keys;
    std::string updateString;
    bool modified;
  } cases[] = {
      {f7 + kEsc, "12/31/1999", false},
      {f7 + home + "01/02/2003" + kEnter, "01/02/2003", true},
      // A shorter entry replaces all ten bytes: zeros follow it.
      {f7 + home + del10 + "1/2/99" + kEnter, std::string("1/2/99\0\0\0\0", 10), true},
  };
  for (const Case& c : cases) {
    session.updateString = "12/31/1999";
    session.modified = false;
    console.screens.clear();
    keys(c.keys + f7 + kEsc + kCtrlA);
    runMainLoop();
    EXPECT_EQ(session.updateString, c.updateString);
    EXPECT_EQ(session.modified, c.modified);
    EXPECT_TRUE(has(screenAt(2), "Update"));
    EXPECT_TRUE(has(screenAt(2), "12/31/1999"));
    // Opened again, the box draws its frame and shows the date text as it is now.
    EXPECT_TRUE(has(screenAt(c.keys.size() + 2), "Update")) << c.keys;
    EXPECT_TRUE(has(screenAt(c.keys.size() + 2), c.updateString.c_str())) << c.keys;
  }
}

TEST_F(MainLoopTest, HelpKeyShowsTheHelpAndReturns) {
  keys(functionKey(1) + kEsc + kCtrlA);
  runMainLoop();
  EXPECT_TRUE(has(screenAt(2), " Help Content "));
  EXPECT_FALSE(has(screenAt(3), " Help Content "));
  EXPECT_EQ(console.keysLeft(), 0u);
}

TEST_F(MainLoopTest, MovingTheBarShowsItsPanel) {
  keys(kDown + keyseq::End + keyseq::Up + keyseq::Home + kCtrlA);
  runMainLoop();
  EXPECT_TRUE(has(screenAt(2), "Change TovakBIOS default message and type"));
  EXPECT_TRUE(has(screenAt(4), "Plug in Tovak Software utilities for"));
  EXPECT_TRUE(has(screenAt(6), "Plug in Tovak Software utilities for") == false);
  EXPECT_TRUE(has(screenAt(6), "This will display TovakBIOS version, make"));
  EXPECT_TRUE(has(screenAt(8), "Save or load TovakBIOS version 6.0 binary"));
  EXPECT_EQ(MainList.current(), 0);
}

// A builder image R.BIN named on the command line, in a directory of its own;
// the current directory comes back when the test ends.
class ReloadTest : public MainLoopTest {
 protected:
  void SetUp() override {
    MainLoopTest::SetUp();
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_TRUE(writeImageFile(dir.file("R.BIN"), ImageSpec{}));
    session.imageFileName = dir.file("R.BIN");
    session.workDirectory = dir.path() + "/";
  }
  void TearDown() override {
    EXPECT_EQ(::chdir(cwd), 0);
    MainLoopTest::TearDown();
  }
  char cwd[4096];
  TempDir dir;
};

TEST_F(ReloadTest, ReloadPutsTheBarOnTheFirstEntry) {
  const std::string f3 = functionKey(3);
  // F3, FILE Load, and Load BIOS of the sub-menu of entry 0 (the bar is
  // moved down first, then back to entry 0 for the sub-menu).
  const std::string home = keyseq::Home;
  for (const std::string& reload : {f3, std::string("fl"), home + kEnter + kDown + kEnter}) {
    console.screens.clear();
    keys(kDown + kDown + reload + kCtrlA);
    runMainLoop();
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(MainList.current(), 0) << reload;
    const std::string screen = screenDump();
    EXPECT_TRUE(has(screen, "Save or load TovakBIOS version 6.0 binary")) << reload << "\n" << screen;
    EXPECT_EQ(screenRow(2).substr(47, 5), "R.BIN") << reload;
  }
}

TEST_F(ReloadTest, ReloadAfterAnEditAsksFirst) {
  const char kReloadText[] = "You've modified BIOS! Do you want to load without save? (Y/N)";
  const std::string f3 = functionKey(3);
  const std::string home = keyseq::Home;
  struct Case {
    std::string reload;  // the keys that ask for another image
    std::string answer;
    bool reloaded;
  } cases[] = {
      {f3, "n", false},
      {f3, kEsc, false},
      {std::string("fl"), "n", false},
      {home + kEnter + kDown + kEnter, "n", false},
      {f3, "y", true},
      {std::string("fl"), "Y", true},
  };
  for (const Case& c : cases) {
    console.screens.clear();
    session.modified = true;
    session.updateString = "12/31/1999";
    keys(kDown + c.reload + c.answer + kCtrlA);
    runMainLoop();
    EXPECT_EQ(console.keysLeft(), 0u) << c.reload << c.answer;
    EXPECT_TRUE(anyScreenHas(kReloadText)) << c.reload;
    EXPECT_EQ(session.modified, !c.reloaded) << c.reload << c.answer;
    // A declined reload keeps the image's edits and the main screen.
    if (!c.reloaded) {
      EXPECT_EQ(session.updateString, "12/31/1999") << c.reload;
    }
    EXPECT_TRUE(has(screenDump(), "Change BIOS Message")) << c.reload << c.answer;
  }
  // Without an edit nothing is asked.
  console.screens.clear();
  session.modified = false;
  keys(f3 + kCtrlA);
  runMainLoop();
  EXPECT_FALSE(anyScreenHas(kReloadText));
}

TEST_F(MainLoopTest, SaveKeys) {
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  TempDir dir;
  ASSERT_TRUE(writeImageFile(dir.file("S.BIN"), ImageSpec{}));
  session.imageFileName = dir.file("S.BIN");
  session.workDirectory = dir.path() + "/";
  session.startDirectory = std::string(cwd) + "/";
  loadImage();
  const std::string f2 = functionKey(2), f4 = functionKey(4);
  const std::string newName = std::string(5, '\b') + "NEW.BIN" + kEnter;

  // F4 answered with Esc keeps the main screen.
  keys(f4 + kEsc + kCtrlA);
  runMainLoop();
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_FALSE(fileExists(dir.file("NEW.BIN")));

  // F4 with a name saves under it and ends; F2 saves in place and ends.
  keys(f4 + newName);
  EXPECT_EXIT(runMainLoop(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFileBytes(dir.file("NEW.BIN")).size(), 0x80000u);
  while (console.keysLeft() > 0) readKey();
  keys(f2);
  EXPECT_EXIT(runMainLoop(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readFileBytes(dir.file("BACKUP.BIN")).size(), 0x80000u);
  EXPECT_EQ(::chdir(cwd), 0);
}

// ---- Drawing.

TEST_F(MainLoopTest, FunctionPanelColoursFollowTheFirstCharacter) {
  showFunctionPanel(0);
  const struct {
    int row;
    const char* text;
    int colour;
  } rows[] = {
      {5, "Function:", 11},
      {6, "  Save or load TovakBIOS version 6.0 binary ", 15},
      {15, " Press [ENTER] to open option box...", 14},  // "~" not written
      {16, "", 15},
      {17, "Option:", 11},
      {19, "  Load BIOS", 15},
  };
  for (const auto& r : rows) {
    const std::string line = screenRow(r.row).substr(31, 45);
    std::string want = r.text;
    want.resize(45, ' ');
    EXPECT_EQ(line, want) << r.row;
    EXPECT_EQ(attributeAt(32, r.row) & 0x0F, r.colour) << r.row;
  }
  // Every panel ends with the blank area below it; entry 5's "~" rows.
  showFunctionPanel(5);
  EXPECT_EQ(screenRow(13).substr(31, 44), " Press [ENTER] to open setup screen stucture");
  EXPECT_EQ(screenRow(14).substr(31, 8), " tree...");
  EXPECT_EQ(attributeAt(32, 14) & 0x0F, 14);
  EXPECT_EQ(screenRow(20).substr(30, 46), std::string(46, ' '));
}

TEST_F(MainLoopTest, StatusLineColourBytes) {
  const std::string row = screenRow(25);
  const std::string mainLine = "\x18\x19\x1A\x1B-Move Cursor  ESC-Abort  ENTER-Accept";
  EXPECT_EQ(row.substr(1, mainLine.size() + 1), mainLine + " ");
  const struct {
    int column;
    int colour;
  } cells[] = {{2, 15}, {5, 15}, {6, 7}, {18, 7}, {19, 15}, {22, 15}, {23, 7}, {31, 15}, {38, 7}};
  for (const auto& c : cells) EXPECT_EQ(attributeAt(c.column, 25), c.colour) << c.column;

  showStatusLine(15, kTreeStatusLine);
  const std::string treeLine =
      "\x18\x19\x1A\x1B-Move Cursor  ESC-Abort  ENTER-Edit  +--Modify  SPACE-Mark  *-Prev Locate";
  EXPECT_EQ(screenRow(25).substr(1, treeLine.size()), treeLine);
}

TEST_F(MainLoopTest, TitleRowAndMenuBar) {
  drawMainScreen();
  EXPECT_EQ(screenRow(1).substr(0, 26), " TARVEX6 2.04.01 (02/14)  ");
  EXPECT_EQ(attributeAt(2, 1), 0x0F);
  EXPECT_EQ(attributeAt(40, 2) & 0xF0, 0x70);
  EXPECT_EQ(cellAt(40, 24).ch, ' ');
  EXPECT_EQ(attributeAt(40, 24), 0x08);

  drawMenuBar(true);
  EXPECT_EQ(screenRow(2).substr(4, 24), "File      Tool      Help");
  EXPECT_EQ(attributeAt(5, 2), 0x74);
  EXPECT_EQ(attributeAt(6, 2), 0x7F);
  EXPECT_EQ(attributeAt(15, 2), 0x74);
  drawMenuBar(false);
  EXPECT_EQ(attributeAt(5, 2), 0x7F);

  markMenuBarEntry(1, true);
  for (int x = 15; x <= 18; ++x) EXPECT_EQ(attributeAt(x, 2), 0x70) << x;
  markMenuBarEntry(1, false);
  EXPECT_EQ(attributeAt(15, 2), 0x0F);
  EXPECT_EQ(attributeAt(16, 2), 0x07);
  EXPECT_EQ(attributeAt(19, 2) & 0xF0, 0x70);  // the cell after the name is untouched
}

// The table of the main screen's entries: every row can be reached from
// the menu it stands in (the menu bar and the main function list, and the
// menus their rows open), its hot key takes it in that menu's widget, the
// window of its menu shows it, and a main screen key names the row whose
// label shows that key.
TEST_F(MainLoopTest, EveryRowOfTheCommandTableIsReachableFromItsMenu) {
  std::set<MenuId> reachable{MenuId::MenuBar, MenuId::MainList};
  for (const MenuEntry& e : mainScreenEntries())
    if (e.opens != MenuId::None) reachable.insert(e.opens);
  std::set<int> keysSeen;
  for (const MenuEntry& e : mainScreenEntries()) {
    SCOPED_TRACE(e.label);
    EXPECT_TRUE(reachable.count(e.menu));
    EXPECT_NE(e.run == nullptr, e.opens == MenuId::None);  // a handler or a menu to open
    const std::vector<const MenuEntry*> rows = menuEntries(e.menu);
    const int index = int(std::find(rows.begin(), rows.end(), &e) - rows.begin());
    EXPECT_EQ(menuEntry(e.menu, index), &e);
    for (const MenuEntry* other : rows)
      if (other != &e) {
        EXPECT_NE(other->id, e.id);  // an id stands once in a menu
      }
    if (e.key != 0) {
      EXPECT_TRUE(keysSeen.insert(e.key).second);
      EXPECT_EQ(entryOfKey(e.key), &e);
      if (e.key >= kScanF1 && e.key <= kScanF1 + 9) {
        const std::string name = "F" + std::to_string(e.key - kScanF1 + 1);
        EXPECT_EQ(std::string(e.label).substr(std::string(e.label).size() - name.size()), name);
      }
    }
    if (e.letter != 0) {
      EXPECT_EQ(commandOfLetter(std::tolower(e.letter)), e.key);
    }
    if (e.menu == MenuId::MainList) {
      EXPECT_NE(std::string(e.panel), "");
    }
    if (e.menu == MenuId::MenuBar || e.menu == MenuId::MainList) continue;
    PullDownMenu menu = buildMenu(e.menu);
    EXPECT_EQ(menu.window.bottom - menu.window.top - 1, int(rows.size()));  // every item shows
    menu.setItems(menuItemsText(e.menu));
    menu.open(0);
    const char* tilde = std::strchr(e.label, '~');
    ASSERT_NE(tilde, nullptr);
    const std::optional<int> taken = menu.handleKey(std::tolower(uint8_t(tilde[1])));
    menu.close();
    EXPECT_EQ(taken, std::optional<int>(index));
  }
  // Every pull-down menu and sub-menu is opened by some row.
  for (MenuId m : {MenuId::File, MenuId::Tool, MenuId::Help, MenuId::FileSub, MenuId::BiosOptionSub,
                   MenuId::ChipsetSub, MenuId::CpuSub, MenuId::PlugInSub})
    EXPECT_TRUE(reachable.count(m)) << int(m);
}

}  // namespace
