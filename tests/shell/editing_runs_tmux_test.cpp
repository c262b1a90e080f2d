// Whole editing runs on a real terminal: tarvex6 runs in tmux (80 x 25) on
// the sample image tarvex6-sample writes, the keys are typed as a user types
// them, and afterwards the image file is read back and its modules unpacked
// with lhasa, so what the save wrote is checked by a program that is not ours.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image/layout.h"
#include "image/module_types.h"
#include "image_builder.h"
#include "oracles.h"
#include "sample_recipe.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

// The group word of a setup item record (in the item module) and, in the
// narrow layout the sample has, its order field.
constexpr size_t kGroupWordField = 17;
constexpr unsigned kNarrowOrderBits = 0x3F << 5;
unsigned narrowOrder(unsigned groupWord) { return (groupWord & kNarrowOrderBits) >> 5; }

// The sample image written by tarvex6-sample into dir, under the name given;
// returns its bytes.
std::vector<uint8_t> writeSample(const std::string& dir, const std::string& name = "SAMPLE.BIN") {
  const CommandResult made = writeSampleImage(dir);
  EXPECT_EQ(made.status, 0) << made.output;
  if (name != "SAMPLE.BIN") std::filesystem::rename(dir + "/SAMPLE.BIN", dir + "/" + name);
  return readFileBytes(dir + "/" + name);
}

// The sample image as the builder makes it from its recipe, and what it
// laid down where (the places of its tables and items).
struct BuiltSample {
  std::vector<uint8_t> bytes;
  ImageFacts facts;
};
const BuiltSample& builtSample() {
  static const BuiltSample sample = [] {
    ImageSpec recipe = sampleImageSpec();
    recipe.systemModuleName = "SAMPLE.BIN";  // as tarvex6-sample names it
    BuiltSample s;
    s.facts = buildImage(recipe, s.bytes);
    return s;
  }();
  return sample;
}
const ImageFacts& sampleFacts() { return builtSample().facts; }

// tarvex6 with its arguments in a pane of 80 x rows in dir; its exit status
// follows as "[exit=N]" and the shell stays, so the last screen can be read.
void startProgram(TmuxSession& tmux, const std::string& dir, const std::string& arguments, int rows = 25,
                  const std::vector<std::string>& environment = {}) {
  const std::string line =
      shellQuote(builtProgram("tarvex6")) + (arguments.empty() ? "" : " " + arguments) + "; echo \"[exit=$?]\"; sleep 60";
  ASSERT_TRUE(tmux.start(line, dir, 80, rows, environment)) << tmux.lastOutput();
}

// The main screen after a load, with the image's name in the menu bar row.
void waitForMainScreen(const TmuxSession& tmux, const std::string& imageName) {
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  const std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[1].substr(47, imageName.size()), imageName) << tmux.capture();
}

// The program has ended with this status (and its closing line).
void expectEnd(const TmuxSession& tmux, int status) {
  ASSERT_TRUE(tmux.waitForText("[exit=", 60000)) << tmux.capture();
  EXPECT_NE(tmux.capture().find("[exit=" + std::to_string(status) + "]"), std::string::npos) << tmux.capture();
}

// Moves the bar of the LOAD list (entries from screen row 5 on) to the
// image of that name and loads it.
void chooseInLoadList(TmuxSession& tmux, const std::string& name) {
  ASSERT_TRUE(tmux.waitForText("-Change Output Directory And File")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText(" " + name + " ")) << tmux.capture();
  const std::vector<std::string> rows = tmux.rows();
  size_t row = 4;
  while (row < rows.size() && rows[row].find(" " + name + " ") == std::string::npos) ++row;
  ASSERT_LT(row, rows.size()) << tmux.capture();
  tmux.sendKeys(std::vector<std::string>(row - 4, "Down"));
  tmux.sendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(waitForMainScreen(tmux, name));
}

// Answers the quit question with Y.
void quit(TmuxSession& tmux) {
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("y");
  ASSERT_NO_FATAL_FAILURE(expectEnd(tmux, 0));
}

// From the main screen: Chipset/OEM, Register Default, Enter sets bit 7 of
// the first entry (0x5A to 0xDA), Esc writes it back, Esc leaves the sub-menu.
void toggleRegisterDefaultBit(TmuxSession& tmux) {
  tmux.sendKeys({"Home", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_ Chipset/OEM _")) << tmux.capture();
  tmux.sendText("r");
  ASSERT_TRUE(tmux.waitForText("_Register Default")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("INDEX 50       51")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("DATA 01011010")) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("DATA 11011010")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_Register Default")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_ Chipset/OEM _")) << tmux.capture();
}

// The content of the first module of that type in the image, unpacked by
// lhasa (in a directory of its own, so no file lands beside the image).
std::vector<uint8_t> unpackedModule(const std::vector<uint8_t>& image, uint16_t type) {
  const WalkedChain chain = walkImage(ByteView(image), layout::sizeClassOf(image.size()));
  const ChainModule* module = findType(chain.modules, type);
  std::vector<uint8_t> content;
  if (!module) {
    ADD_FAILURE() << "no module of type " << std::hex << type;
    return content;
  }
  TempDir scratch;
  EXPECT_TRUE(lhasaUnpack(image, module->offset, scratch.path(), content)) << "module of type " << std::hex << type;
  return content;
}

std::vector<size_t> differingOffsets(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  std::vector<size_t> at;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (a[i] != b[i]) at.push_back(i);
  return at;
}

// The system module of the image, unpacked by lhasa (empty, with a
// failure, when it is not 128 KB).
std::vector<uint8_t> systemModuleOf(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> module = unpackedModule(image, layout::kTypeSystem);
  if (module.size() == layout::kSystemModuleSize) return module;
  ADD_FAILURE() << "system module of " << module.size() << " bytes";
  return {};
}

// Offset in the system module of a place of the system segment.
size_t inSegment(size_t place) { return layout::kSystemSegmentStart + place; }

// The system module of `after` differs from that of `before` in bit 7 of the
// first Register Default entry's data byte and nowhere else.
void expectRegisterBitToggled(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
  const std::vector<uint8_t> old = systemModuleOf(before), now = systemModuleOf(after);
  ASSERT_FALSE(old.empty() || now.empty());
  const size_t data = inSegment(sampleFacts().registerDefaultStart + 5u);
  EXPECT_EQ(differingOffsets(old, now), std::vector<size_t>{data});
  EXPECT_EQ(now[data], old[data] ^ 0x80);
}

// From the main screen: entry 5, "Edit Setup Screen", the tree on its
// first page.
void openTree(TmuxSession& tmux) {
  tmux.sendKeys({"Home", "Down", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText(" Setup Screen Structure Tree ")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("Standard CMO***Date (mm:dd:")) << tmux.capture();
}

// `now` is `old` with `from` replaced by `to` (as long) at one place, the
// one where both stand, and no other byte changed.
void expectTextReplaced(const std::vector<uint8_t>& old, const std::vector<uint8_t>& now, const std::string& from,
                        const std::string& to) {
  ASSERT_EQ(old.size(), now.size());
  ASSERT_EQ(from.size(), to.size());
  std::vector<size_t> places;
  for (size_t at = 0; at + from.size() <= old.size(); ++at)
    if (std::equal(from.begin(), from.end(), old.begin() + long(at)) &&
        std::equal(to.begin(), to.end(), now.begin() + long(at)))
      places.push_back(at);
  ASSERT_EQ(places.size(), 1u) << "\"" << from << "\" replaced by \"" << to << "\"";
  for (size_t at : differingOffsets(old, now))
    EXPECT_TRUE(at >= places[0] && at < places[0] + from.size()) << std::hex << "changed at " << at;
}

// The builder's facts of the sample's item of that name.
const SetupItemFacts& sampleItem(const std::string& name) {
  for (const SetupItemFacts& item : sampleFacts().items)
    if (item.name == name) return item;
  ADD_FAILURE() << "no item " << name;
  static const SetupItemFacts none;
  return none;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// One run: the sample image as SAMPLE.BIN in a directory of its own, and
// the pane tarvex6 runs in.
class EditingRunsTmux : public ::testing::Test {
 protected:
  void SetUp() override {
    NEED_TOOL(Tool::Tmux);
    NEED_TOOL(Tool::Lhasa);
    original = writeSample(dir.path());
    // The facts the checks use are those of this very image.
    ASSERT_EQ(original.size(), 0x80000u);
    ASSERT_TRUE(original == builtSample().bytes) << "tarvex6-sample wrote other bytes than its recipe gives";
  }

  // tarvex6 SAMPLE.BIN, up to its main screen.
  void openSample() {
    ASSERT_NO_FATAL_FAILURE(startProgram(tmux, dir.path(), "SAMPLE.BIN"));
    ASSERT_NO_FATAL_FAILURE(waitForMainScreen(tmux, "SAMPLE.BIN"));
  }

  // F2 saves in place and ends the program; BACKUP.BIN is the image as it
  // was.  The saved image.
  std::vector<uint8_t> saveWithF2(const std::vector<uint8_t>& before, const std::string& name = "SAMPLE.BIN") {
    tmux.sendKeys({"F2"});
    expectEnd(tmux, 0);
    // What was written, once the screen is given back.
    EXPECT_NE(tmux.capture().find(name + " saved (10 modules, checksum ok);"), std::string::npos) << tmux.capture();
    EXPECT_EQ(readFileBytes(dir.file("BACKUP.BIN")), before);
    std::vector<uint8_t> saved = readFileBytes(dir.file(name));
    EXPECT_EQ(saved.size(), before.size());
    return saved;
  }

  TempDir dir;
  std::vector<uint8_t> original;
  TmuxSession tmux;
};

TEST_F(EditingRunsTmux, MessageSavedWithF2) {
  const std::string oldMessage = sampleImageSpec().message;
  // The terminal sends u umlaut in UTF-8; the BIOS shows code page 437, so
  // its byte 0x81 is stored.  Tab, Ctrl+G and Ctrl+U never reach the text.
  const std::string typed = "TARVEX6 terminal run \xC3\xBC";
  const std::string newMessage = "TARVEX6 terminal run \x81";
  ASSERT_NO_FATAL_FAILURE(openSample());
  // Entry 1: the message, its end in view; Home and Del take it all away,
  // the new one is typed and Enter takes it.
  tmux.sendKeys({"Home", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_BIOS Message_")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText(oldMessage.substr(oldMessage.size() - 30))) << tmux.capture();
  tmux.sendKeys({"Home"});
  tmux.sendKeys(std::vector<std::string>(oldMessage.size(), "DC"));
  ASSERT_TRUE(tmux.waitForGone(oldMessage.substr(0, 20))) << tmux.capture();
  tmux.sendText(typed);
  tmux.sendKeys({"Tab", "C-g", "C-u"});
  ASSERT_TRUE(tmux.waitForText(typed)) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForGone("_BIOS Message_")) << tmux.capture();

  // In the system segment: the text with its zero byte and the length code
  // 2 x (characters - 1); no other byte of the module changed.
  const std::vector<uint8_t> old = systemModuleOf(original), now = systemModuleOf(saveWithF2(original));
  ASSERT_FALSE(old.empty() || now.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&now[inSegment(layout::kMessageText)])), newMessage);
  EXPECT_EQ(now[inSegment(layout::kMessageLengthCode)], 2 * newMessage.size() - 2);
  for (size_t at : differingOffsets(old, now))
    EXPECT_TRUE(at >= inSegment(layout::kMessageLengthCode) && at <= inSegment(layout::kMessageText) + newMessage.size())
        << std::hex << "changed at " << at;
}

TEST_F(EditingRunsTmux, PowerOnDelaySavedWithF2) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  // Entry 2, BIOS Option: the third field is the power-on delay.
  tmux.sendKeys({"Home", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_ BIOS OPTION _")) << tmux.capture();
  tmux.sendText("b");
  ASSERT_TRUE(tmux.waitForText("_Change BIOS Options_")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("Power on delay count      : 01000 (maximum = 65535)")) << tmux.capture();
  // Enter opens the Edit box: a value above the maximum is refused and the
  // box asks again; 02500 is taken, and "+" adds one.
  tmux.sendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_Edit_")) << tmux.capture();
  tmux.sendText("70000");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("Please fill in value 00000 to 65535 !")) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForGone("Please fill in value")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("_Edit_")) << tmux.capture();
  tmux.sendText("02500");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("Power on delay count      : 02500")) << tmux.capture();
  tmux.sendText("+");
  ASSERT_TRUE(tmux.waitForText("Power on delay count      : 02501")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_Change BIOS Options_")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_ BIOS OPTION _")) << tmux.capture();

  // The word at its place goes from 1000 to 2501; no other byte changed.
  const std::vector<uint8_t> old = systemModuleOf(original), now = systemModuleOf(saveWithF2(original));
  ASSERT_FALSE(old.empty() || now.empty());
  const size_t delay = inSegment(layout::kPowerOnDelay);
  EXPECT_EQ(old[delay] | old[delay + 1] << 8, 1000);
  EXPECT_EQ(now[delay] | now[delay + 1] << 8, 2501);
  EXPECT_EQ(differingOffsets(old, now), (std::vector<size_t>{delay, delay + 1}));
}

TEST_F(EditingRunsTmux, ScreensLeftAtOnceThenF2KeepEveryModule) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  // Entry 6, the BIOS information, closed with Up: the whole key is taken,
  // so no HELP menu opens behind it and the next keys reach the main list.
  tmux.sendKeys({"Home", "Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_BIOS Information_")) << tmux.capture();
  tmux.sendKeys({"Up"});
  ASSERT_TRUE(tmux.waitForGone("_BIOS Information_")) << tmux.capture();
  // BIOS Option, Register Default and the tree, each left with Esc at once.
  tmux.sendKeys({"Home", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_ BIOS OPTION _")) << tmux.capture();
  tmux.sendText("b");
  ASSERT_TRUE(tmux.waitForText("_Change BIOS Options_")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_Change BIOS Options_")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_ BIOS OPTION _")) << tmux.capture();
  tmux.sendKeys({"Home", "Down", "Down", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_ Chipset/OEM _")) << tmux.capture();
  tmux.sendText("r");
  ASSERT_TRUE(tmux.waitForText("_Register Default")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_Register Default")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("_ Chipset/OEM _")) << tmux.capture();
  EXPECT_EQ(tmux.capture().find("Help content"), std::string::npos) << tmux.capture();

  // Every module but the executable ones (re-based by every save) unpacks
  // to what it held.
  const std::vector<uint8_t> saved = saveWithF2(original);
  const WalkedChain before = walkImage(ByteView(original), 4), after = walkImage(ByteView(saved), 4);
  ASSERT_EQ(before.modules.size(), after.modules.size());
  for (size_t i = 0; i < before.modules.size(); ++i) {
    if (isExecutableModuleType(before.modules[i].type)) continue;
    SCOPED_TRACE(before.modules[i].name);
    TempDir a, b;
    std::vector<uint8_t> was, now;
    ASSERT_TRUE(lhasaUnpack(original, before.modules[i].offset, a.path(), was));
    ASSERT_TRUE(lhasaUnpack(saved, after.modules[i].offset, b.path(), now));
    EXPECT_TRUE(was == now);
  }
}

TEST_F(EditingRunsTmux, RegisterDefaultBitSavedWithF2) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(toggleRegisterDefaultBit(tmux));
  expectRegisterBitToggled(original, saveWithF2(original));
}

TEST_F(EditingRunsTmux, TreeRenameAndGroupMoveSavedWithF2FromTheTree) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(openTree(tmux));
  // "Video" (row 9, column 1) renamed to "VGA".
  tmux.sendKeys({"Right", "Down", "Down", "Down", "Down", "Down"});
  tmux.sendText("e");
  ASSERT_TRUE(tmux.waitForText("_Edit_")) << tmux.capture();
  tmux.sendKeys(std::vector<std::string>(5, "BSpace"));
  tmux.sendText("VGA");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("**VGA  ")) << tmux.capture();
  // Space marks the group of "IDE Primary Master", Ins on "VGA" moves it
  // there, below "Drive B".
  ASSERT_LT(tmux.lineOf("IDE Primary"), tmux.lineOf("Drive B")) << tmux.capture();
  tmux.sendKeys({"Up", "Up", "Up", "Space", "Down", "Down", "Down", "IC"});
  ASSERT_TRUE(tmux.waitUntil([&] { return tmux.lineOf("IDE Primary") == tmux.lineOf("Drive B") + 1; }))
      << tmux.capture();
  EXPECT_EQ(tmux.lineOf("**VGA  "), tmux.lineOf("Sector") + 1) << tmux.capture();
  const std::vector<uint8_t> saved = saveWithF2(original);

  // The name lies in the system module; the rest of the old name's field
  // is blanked, so nothing behind it moves.
  expectTextReplaced(systemModuleOf(original), systemModuleOf(saved), "Video", "VGA  ");
  // The move renumbers the members of "Standard CMOS Features": the group
  // words of the item module change in their order field only, and only
  // for the three items that moved.
  const std::vector<uint8_t> oldItems = unpackedModule(original, layout::kTypeItems);
  const std::vector<uint8_t> newItems = unpackedModule(saved, layout::kTypeItems);
  ASSERT_EQ(oldItems.size(), newItems.size());
  const struct {
    const char* name;
    unsigned order;
  } moved[] = {{"Drive A", 2}, {"Drive B", 3}, {"IDE Primary Master", 4}};
  std::vector<size_t> groupWords;
  for (const auto& m : moved) {
    const SetupItemFacts& item = sampleItem(m.name);
    const size_t at = size_t(item.offset) + kGroupWordField;
    ASSERT_LT(at + 1, newItems.size());
    const unsigned before = unsigned(oldItems[at] | oldItems[at + 1] << 8);
    const unsigned after = unsigned(newItems[at] | newItems[at + 1] << 8);
    EXPECT_EQ(narrowOrder(before), item.order) << m.name;
    EXPECT_EQ(narrowOrder(after), m.order) << m.name;
    EXPECT_EQ(before & ~kNarrowOrderBits, after & ~kNarrowOrderBits) << m.name;
    groupWords.insert(groupWords.end(), {at, at + 1});
  }
  for (size_t at : differingOffsets(oldItems, newItems))
    EXPECT_NE(std::find(groupWords.begin(), groupWords.end(), at), groupWords.end()) << std::hex << "changed at " << at;
}

TEST_F(EditingRunsTmux, SaveAsWritesTheNewNameAndLeavesTheImage) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(toggleRegisterDefaultBit(tmux));
  // F4: the box offers the image's own name; Esc keeps the main screen.
  tmux.sendKeys({"F4"});
  ASSERT_TRUE(tmux.waitForText("Please enter an output file name : SAMPLE.BIN")) << tmux.capture();
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForGone("Please enter an output file name")) << tmux.capture();
  EXPECT_NE(tmux.capture().find("Function:"), std::string::npos) << tmux.capture();
  // F4 again, the name replaced by NEW.BIN: saved, and the program ends.
  tmux.sendKeys({"F4"});
  ASSERT_TRUE(tmux.waitForText("Please enter an output file name : SAMPLE.BIN")) << tmux.capture();
  tmux.sendKeys(std::vector<std::string>(10, "BSpace"));
  ASSERT_TRUE(tmux.waitForGone("name : SAMPLE.BIN")) << tmux.capture();
  tmux.sendText("NEW.BIN");
  ASSERT_TRUE(tmux.waitForText("Please enter an output file name : NEW.BIN")) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_NO_FATAL_FAILURE(expectEnd(tmux, 0));
  EXPECT_NE(tmux.capture().find("SAMPLE.BIN saved as NEW.BIN (10 modules, checksum ok)\nThanks for using"),
            std::string::npos) << tmux.capture();

  EXPECT_EQ(readFileBytes(dir.file("SAMPLE.BIN")), original);
  EXPECT_FALSE(exists(dir.file("BACKUP.BIN")));
  expectRegisterBitToggled(original, readFileBytes(dir.file("NEW.BIN")));
}

TEST_F(EditingRunsTmux, EscAndXAskBeforeDroppingAChange) {
  ASSERT_NO_FATAL_FAILURE(openSample());
  ASSERT_NO_FATAL_FAILURE(toggleRegisterDefaultBit(tmux));
  const std::string question = "You've modified BIOS! Do you want to exit directly & without save? (Y/N)";
  // Esc asks; N stays on the main screen, which takes keys again.
  tmux.sendKeys({"Escape"});
  ASSERT_TRUE(tmux.waitForText(question)) << tmux.capture();
  EXPECT_NE(tmux.capture().find("QUIT"), std::string::npos) << tmux.capture();
  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForGone(question)) << tmux.capture();
  tmux.sendKeys({"Home", "Down"});
  ASSERT_TRUE(tmux.waitForText("Change TovakBIOS default message")) << tmux.capture();
  // X asks the same; Y ends without a save.
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText(question)) << tmux.capture();
  tmux.sendText("y");
  ASSERT_NO_FATAL_FAILURE(expectEnd(tmux, 0));
  EXPECT_NE(tmux.capture().find("Thanks for using TARVEX6"), std::string::npos) << tmux.capture();

  EXPECT_EQ(readFileBytes(dir.file("SAMPLE.BIN")), original);
  EXPECT_FALSE(exists(dir.file("BACKUP.BIN")));
}

TEST_F(EditingRunsTmux, TabInTheLoadListOpensAnotherDirectory) {
  TempDir other;
  const std::vector<uint8_t> otherImage = writeSample(other.path(), "SECOND.BIN");
  ASSERT_NO_FATAL_FAILURE(startProgram(tmux, dir.path(), ""));
  ASSERT_TRUE(tmux.waitForText("SAMPLE.BIN")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("-Change Output Directory And File")) << tmux.capture();

  // Tab: the directory box holds the search text of the list; it is
  // replaced by the other directory.
  tmux.sendKeys({"Tab"});
  ASSERT_TRUE(tmux.waitForText("Change Working Directory")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("*.BIN")) << tmux.capture();
  tmux.sendKeys({"End"});
  tmux.sendKeys(std::vector<std::string>((dir.path() + "/*.BIN").size(), "BSpace"));
  ASSERT_TRUE(tmux.waitForGone("*.BIN")) << tmux.capture();
  tmux.sendText(other.path() + "/");
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForText("SECOND.BIN")) << tmux.capture();
  ASSERT_TRUE(tmux.waitForGone("SAMPLE.BIN")) << tmux.capture();

  // Loaded from there, changed and saved in place: the work files and the
  // backup are in the other directory, the first one is untouched.
  ASSERT_NO_FATAL_FAILURE(chooseInLoadList(tmux, "SECOND.BIN"));
  ASSERT_NO_FATAL_FAILURE(toggleRegisterDefaultBit(tmux));
  tmux.sendKeys({"F2"});
  ASSERT_NO_FATAL_FAILURE(expectEnd(tmux, 0));

  EXPECT_EQ(readFileBytes(other.file("BACKUP.BIN")), otherImage);
  expectRegisterBitToggled(otherImage, readFileBytes(other.file("SECOND.BIN")));
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) left.push_back(e.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"SAMPLE.BIN"});
  EXPECT_EQ(readFileBytes(dir.file("SAMPLE.BIN")), original);
}

TEST_F(EditingRunsTmux, F3LoadsAnotherImageAfterTheQuestion) {
  ASSERT_TRUE(writeFileBytes(dir.file("OTHER.BIN"), original));
  // Started without a name (a name given is loaded again by every F3), so
  // the LOAD list is shown.
  ASSERT_NO_FATAL_FAILURE(startProgram(tmux, dir.path(), ""));
  ASSERT_NO_FATAL_FAILURE(chooseInLoadList(tmux, "SAMPLE.BIN"));
  ASSERT_NO_FATAL_FAILURE(toggleRegisterDefaultBit(tmux));

  // F3 after a change asks first; N keeps the image and the change.
  const std::string question = "You've modified BIOS! Do you want to load without save? (Y/N)";
  tmux.sendKeys({"F3"});
  ASSERT_TRUE(tmux.waitForText(question)) << tmux.capture();
  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForGone(question)) << tmux.capture();
  EXPECT_EQ(tmux.rows()[1].substr(47, 10), "SAMPLE.BIN");
  // Y drops the change and shows the LOAD list again.
  tmux.sendKeys({"F3"});
  ASSERT_TRUE(tmux.waitForText(question)) << tmux.capture();
  tmux.sendText("y");
  ASSERT_NO_FATAL_FAILURE(chooseInLoadList(tmux, "OTHER.BIN"));
  // Unchanged after the reload: a quit does not ask about a change.
  tmux.sendText("x");
  ASSERT_TRUE(tmux.waitForText("Quit ? (Y/N)")) << tmux.capture();
  tmux.sendText("n");
  ASSERT_TRUE(tmux.waitForGone("Quit ? (Y/N)")) << tmux.capture();
  // The change made now goes into OTHER.BIN; SAMPLE.BIN stays as it was.
  ASSERT_NO_FATAL_FAILURE(toggleRegisterDefaultBit(tmux));
  expectRegisterBitToggled(original, saveWithF2(original, "OTHER.BIN"));
  EXPECT_EQ(readFileBytes(dir.file("SAMPLE.BIN")), original);
}

TEST_F(EditingRunsTmux, SmallTerminalShowsTheNoticeUntilItIsResized) {
  ASSERT_NO_FATAL_FAILURE(startProgram(tmux, dir.path(), "SAMPLE.BIN", 23));
  ASSERT_TRUE(tmux.waitForText("TARVEX6 needs at least 80 x 24; this terminal is 80 x 23 \u2014\n"
                               "enlarge it and the screen appears\n"))
      << tmux.capture();
  EXPECT_NE(tmux.capture().find("X, Esc or Ctrl+C ends the program."), std::string::npos) << tmux.capture();
  EXPECT_EQ(tmux.capture().find("Function:"), std::string::npos) << tmux.capture();

  ASSERT_TRUE(tmux.resize(80, 25)) << tmux.lastOutput();
  ASSERT_NO_FATAL_FAILURE(waitForMainScreen(tmux, "SAMPLE.BIN"));
  ASSERT_TRUE(tmux.waitForGone("TARVEX6 needs at least")) << tmux.capture();
  const std::vector<std::string> rows = tmux.rows();
  ASSERT_GE(rows.size(), 25u);
  EXPECT_EQ(rows[0].substr(0, 24), " TARVEX6 2.04.01 (02/14)");
  EXPECT_NE(rows[24].find("-Move Cursor  ESC-Abort  ENTER-Accept"), std::string::npos) << rows[24];
  // The keys work on the drawn screen.
  ASSERT_NO_FATAL_FAILURE(quit(tmux));
  EXPECT_EQ(readFileBytes(dir.file("SAMPLE.BIN")), original);
}

// From the notice X, Esc and Ctrl+C end the program (as Ctrl+C does), and
// nothing is written.
TEST_F(EditingRunsTmux, KeysThatEndTheProgramFromTheSizeNotice) {
  for (const char* key : {"x", "X", "Escape", "C-c"}) {
    SCOPED_TRACE(key);
    TmuxSession small;
    ASSERT_NO_FATAL_FAILURE(startProgram(small, dir.path(), "SAMPLE.BIN", 20));
    ASSERT_TRUE(small.waitForText("ends the program.")) << small.capture();
    small.sendKeys({key});
    ASSERT_NO_FATAL_FAILURE(expectEnd(small, 130));
    EXPECT_EQ(readFileBytes(dir.file("SAMPLE.BIN")), original);
  }
}

// At 80 x 24, the default of most terminals, the screen's rows 2 to 25 are
// drawn and the title row goes to the window title; opening, editing and
// saving work as at 25 rows.
TEST_F(EditingRunsTmux, EightyByTwentyFourOpensEditsAndSaves) {
  ASSERT_NO_FATAL_FAILURE(startProgram(tmux, dir.path(), "SAMPLE.BIN", 24, {"TERM=xterm-256color"}));
  ASSERT_TRUE(tmux.waitForText("Function:")) << tmux.capture();
  std::vector<std::string> rows = tmux.rows();
  ASSERT_EQ(rows.size(), 24u) << tmux.capture();
  EXPECT_EQ(rows[0].substr(4, 24), "File      Tool      Help") << tmux.capture();
  EXPECT_EQ(rows[0].substr(47, 10), "SAMPLE.BIN") << tmux.capture();
  EXPECT_NE(rows[23].find("-Move Cursor  ESC-Abort  ENTER-Accept"), std::string::npos) << tmux.capture();
  EXPECT_TRUE(tmux.waitUntil([&] { return tmux.format("#{pane_title}") == "TARVEX6 2.04.01 (02/14)"; }))
      << tmux.format("#{pane_title}");

  const std::string message = "Saved at 80 x 24";
  tmux.sendKeys({"Home", "Down", "Enter"});
  ASSERT_TRUE(tmux.waitForText("_BIOS Message_")) << tmux.capture();
  EXPECT_EQ(tmux.lineOf("_BIOS Message_"), 9) << tmux.capture();  // row 11 of the screen
  tmux.sendKeys({"End"});
  tmux.sendKeys(std::vector<std::string>(layout::kMessageMaxLength, "BSpace"));
  tmux.sendText(message);
  ASSERT_TRUE(tmux.waitForText(message)) << tmux.capture();
  tmux.sendKeys({"Enter"});
  ASSERT_TRUE(tmux.waitForGone("_BIOS Message_")) << tmux.capture();
  const std::vector<uint8_t> now = systemModuleOf(saveWithF2(original));
  ASSERT_FALSE(now.empty());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&now[inSegment(layout::kMessageText)])), message);
}

}  // namespace
