// Leaving an editor without an edit changes no byte, on images that carry
// what boards in the field have (bytes a screen shows in another form), and
// a save afterwards writes them as they were; every box that waits for any
// key takes an extended key whole.
#include <gtest/gtest.h>

#include <functional>

#include "editor_fixture.h"
#include "image/layout.h"
#include "oracles.h"
#include "editor_screen.h"
#include "tui/help_viewer.h"
#include "tui/message_dialog.h"

namespace {

using namespace editortest;
namespace ks = keyseq;

class UntouchedBytesTest : public EditorTest {
 protected:
  // Saves in place by the save's own path and gives the F000 segment of the
  // saved image's system module, unpacked by lhasa.
  std::vector<uint8_t> savedSegment() {
    const SaveResult r = openedimage::save(*opened);
    EXPECT_TRUE(r.ok) << r.error;
    const std::vector<uint8_t> saved = readFileBytes(dir.file("IMG.BIN"));
    const std::vector<uint8_t> system = lhasaSystemModule(saved, image().moduleChain.chainStart, scratch.path());
    if (system.size() != layout::kSystemModuleSize) {
      ADD_FAILURE() << "system module of " << system.size() << " bytes";
      return {};
    }
    return {system.begin() + layout::kSystemSegmentStart, system.end()};
  }
  // The offsets where the saved segment differs from the one the builder laid down.
  std::vector<Byte> savedChanges() {
    const std::vector<uint8_t> seg = savedSegment();
    std::vector<Byte> out;
    for (size_t i = 0; i < seg.size() && i < facts.systemSegment.size(); ++i)
      if (seg[i] != facts.systemSegment[i]) out.push_back({i, seg[i]});
    return out;
  }
  TempDir scratch;
};

TEST_F(UntouchedBytesTest, EditorLeftAtOnceChangesNoByte) {
  struct Case {
    const char* name;
    std::function<void()> editor;
    bool dateOption;
  } cases[] = {
      {"BIOS Option", [&] { editBiosOptions(image(), kMainScreen, dateOption); }, false},
      {"BIOS Option with -d", [&] { editBiosOptions(image(), kMainScreen, dateOption); }, true},
      {"Register Default", [&] { editRegisterDefaults(image(), kMainScreen); }, false},
      {"Auto Table", [&] { editAutoTables(image(), kMainScreen); }, false},
      {"PM Table", [&] { editPmTable(image(), kMainScreen); }, false},
      {"BIOS timing", [&] { editTimingTable(image(), kMainScreen); }, false},
      {"Cyrix CPU", [&] { editCyrixRegisters(image(), kMainScreen); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dateOption = c.dateOption;
    load(fieldRecipe(0x20000));
    const std::string date = image().updateString;
    keys(ks::Esc);
    c.editor();
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(changes(), std::vector<Byte>{});
    EXPECT_EQ(image().updateString, date);
    EXPECT_FALSE(image().modified);
  }
  dateOption = false;
}

TEST_F(UntouchedBytesTest, CustomerStringShowsBlanksAndKeepsItsBytes) {
  NEED_TOOL(Tool::Lhasa);
  load(fieldRecipe(0x40000));
  // The retry count changed, the customer string not: the save writes the
  // retry count only.
  keys(std::string(ks::Down) + "+" + ks::Esc);
  editBiosOptions(image(), kMainScreen, dateOption);
  EXPECT_TRUE(console.anyShotHas("Customer Specific String  : " + std::string(6, ' ') + "BOARD REV1"));
  EXPECT_EQ(savedChanges(), (std::vector<Byte>{{layout::kRetryCount, 4}}));
}

TEST_F(UntouchedBytesTest, RegisterEntriesKeepTheirBytesUntilChanged) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<Byte> after;
    bool modified;
  } cases[] = {
      // All eight cells of entry 0 toggled: only its value is written, as
      // its cells give it (the high byte of the 8-bit entry cleared); entry 1
      // keeps its bits outside the mask.
      {"entry 0 changed", std::string(8, '+') + ks::Esc,
       {{kRegisterDefault0Value, 0x6A}, {kRegisterDefault0Value + 1, 0x00}}, true},
      // The same cell toggled twice: the entry is as loaded, nothing is written.
      {"entry 0 changed back", std::string("+") + ks::Left + "+" + ks::Esc, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(fieldRecipe(0x20000));
    keys(c.keys);
    editRegisterDefaults(image(), kMainScreen);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(changes(), c.after);
    EXPECT_EQ(image().modified, c.modified);
  }
}

TEST_F(UntouchedBytesTest, UneditedMessageKeepsItsLengthCode) {
  NEED_TOOL(Tool::Lhasa);
  const std::string message = ImageSpec{}.message;
  struct Case {
    const char* name;
    std::string keys;  // for the message editor; empty: not opened
    std::vector<Byte> after;
  } cases[] = {
      {"no edit", "", {}},
      {"the editor left with Esc", ks::Esc, {}},
      {"Enter on the same text", ks::Enter, {}},
      {"a character added", std::string("!") + ks::Enter,
       {{layout::kMessageLengthCode, uint8_t(2 * message.size())}, {layout::kMessageText + message.size(), '!'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(fieldRecipe(0x40000));
    if (!c.keys.empty()) {
      keys(c.keys);
      editMessage(image(), kMainScreen);
    }
    EXPECT_EQ(savedChanges(), c.after);
  }
}

TEST_F(UntouchedBytesTest, AnyKeyBoxesTakeAnExtendedKeyWhole) {
  struct Case {
    const char* name;
    std::function<void()> box;
  } cases[] = {
      {"BIOS information", [&] { showBiosInformation(model(), kMainScreen); }},
      {"PCI routing", [&] { showPciRouting(image(), kMainScreen); }},
      {"message box", [&] { MessageDialog::show("MESSAGE", "!! Function disabled !!", 0); }},
      {"question box", [&] { EXPECT_EQ(MessageDialog::show("QUIT", "Quit ? (Y/N)", 'Y'), 0); }},
      {"About box", showAboutBox},
  };
  load(imageSpecForSize(0x40000));
  for (const Case& c : cases)
    for (const std::string& key : {std::string(ks::Up), std::string(ks::PgUp), functionKey(5, true)}) {
      SCOPED_TRACE(c.name);
      keys(key);
      c.box();
      EXPECT_EQ(console.keysLeft(), 0u);
      while (console.keysLeft() > 0) readKey();
    }
}

}  // namespace
