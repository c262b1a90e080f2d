// The whole load on builder images: the image facts, the stores, the work
// files, the values taken out of the system segment, the setup model, the
// main screen after the load, the refusals that lead back to the file list,
// the WARNING about damaged modules (and the save of such an image), and the
// fatal ends of the program.
#include "image/load.h"
#include "image/opened_image.h"
#include "shell/load_flow.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../tui/widget_support.h"
#include "base/file_io.h"
#include "capturing_console.h"
#include "damage_support.h"
#include "image/layout.h"
#include "image/module_types.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "image/validate.h"
#include "image/work_files.h"
#include "image_builder.h"
#include "lzh/lzh.h"
#include "oracles.h"
#include "shell/main_loop.h"
#include "shell/save_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "tui/keys.h"

namespace {

namespace fs = std::filesystem;



// A load that ends the process (a fatal end, Esc in a list) must not look like
// a passing test.
bool loadRunning = false;
void failIfLoadEnded() {
  if (!loadRunning) return;
  std::fputs("the load ended the test process\n", stderr);
  std::_Exit(3);
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static const bool registered = std::atexit(failIfLoadEnded) == 0;
    (void)registered;
    resetConsoleGrid();
    initVideo();
    setConsoleBackend(&console);
    resetSessionForTest(savedCwd + "/", dir.path() + "/");
    drawMainScreen();
  }
  void TearDown() override {
    setConsoleBackend(nullptr);
    if (::chdir(savedCwd.c_str()) != 0) ADD_FAILURE() << "cannot return to " << savedCwd;
  }

  ImageFacts write(const std::string& name, const ImageSpec& recipe) {
    ImageFacts facts;
    EXPECT_TRUE(writeImageFile(dir.file(name), recipe, &facts)) << facts.error;
    return facts;
  }
  void load(const std::string& name) {
    session.imageFileName = dir.file(name);
    loadRunning = true;
    loadImage();
    loadRunning = false;
  }
  bool workFile(const std::string& name) const { return fs::exists(dir.file(name)); }

  std::string savedCwd = currentDir();
  TempDir dir;
  CapturingConsole console;
};

std::vector<uint8_t> head(const std::vector<uint8_t>& v, size_t n) {
  return std::vector<uint8_t>(v.begin(), v.begin() + std::ptrdiff_t(std::min(n, v.size())));
}

TEST_F(LoadTest, EverySizeLoadsWithTheBuilderFacts) {
  for (uint32_t size : imageSizes()) {
    SCOPED_TRACE(size);
    const std::string name = "IMG" + std::to_string(size / 1024) + ".BIN";
    const ImageFacts facts = write(name, imageSpecForSize(size));
    // The load writes no "2MBIOS.BIN" and deletes none (it may be a user's image).
    ASSERT_TRUE(writeFileBytes(dir.file("2MBIOS.BIN"), {1, 2, 3}));
    load(name);
    EXPECT_EQ(readFileBytes(dir.file("2MBIOS.BIN")), (std::vector<uint8_t>{1, 2, 3}));
    fs::remove(dir.file("2MBIOS.BIN"));
    EXPECT_EQ(session.selectedFileName, name);
    EXPECT_EQ(session.sizeClass, facts.sizeClass);
    EXPECT_EQ(session.moduleChain.chainStart, facts.chainStart);
    EXPECT_EQ(session.moduleChain.systemModuleLength, facts.systemModuleLength);
    EXPECT_EQ(session.moduleChain.otherModulesLength, facts.otherModulesLength);
    EXPECT_EQ(session.moduleChain.chainEnd, facts.chainEnd);
    EXPECT_EQ(session.moduleChain.bootBlockOffset, facts.bootBlockOffset);
    EXPECT_EQ(session.moduleChain.bootBlockLength, facts.bootBlockLength);
    EXPECT_EQ(session.moduleChain.bbssLimit, facts.bbssLimit);
    EXPECT_EQ(session.moduleChain.bbssFlag, facts.bbssFlag);
    EXPECT_TRUE(std::equal(facts.systemSegment.begin(), facts.systemSegment.end(), session.systemSegment.begin()));
    EXPECT_EQ(session.setupLevel, facts.setupLevel);
    EXPECT_EQ(session.cpuWord, ByteView(facts.systemSegment).u16or(layout::kCpuWord, 0));
    EXPECT_EQ(readFileBytes(dir.file("original.bin")), facts.systemModule);
    EXPECT_FALSE(workFile("2MBIOS.BIN"));

    const std::string row2 = screenRow(2);
    EXPECT_EQ(row2.substr(47, name.size()), name);
    EXPECT_EQ(row2.substr(61, 7), "SIZE = ");
    EXPECT_EQ(row2.substr(69, layout::sizeTextOf(facts.sizeClass).size()), layout::sizeTextOf(facts.sizeClass));
    EXPECT_EQ(attributeAt(70, 2) & 0x0F, 1);
    EXPECT_NE(screenRow(25).find("-Move Cursor"), std::string::npos);

    if (size == 0x20000) {
      EXPECT_FALSE(session.hasStringStore);
      EXPECT_TRUE(session.itemStoreShared);
      EXPECT_EQ(session.multiLanguageRanges[0].start, 0xFFFFu);
      for (const char* f : {"MLString.BIN", "itemGP.BIN", "XGROUP.BIN"}) EXPECT_FALSE(workFile(f)) << f;
      continue;
    }
    // The stores: the uncompressed module and 16 spare bytes.
    ASSERT_TRUE(session.hasStringStore);
    EXPECT_EQ(session.stringStore.size(), facts.stringStore.size() + 16);
    EXPECT_EQ(head(session.stringStore, facts.stringStore.size()), facts.stringStore);
    ASSERT_FALSE(session.itemStoreShared);
    EXPECT_EQ(head(session.itemStore, facts.itemStore.size()), facts.itemStore);
    EXPECT_EQ(readFileBytes(dir.file("XGROUP.BIN")), facts.groupModule);
    // The module files hold the modules as stored in the image.
    const std::vector<uint8_t> image = readFileBytes(dir.file(name));
    for (const ModuleFacts& m : facts.modules) {
      const char* file = m.type == layout::kTypeStrings ? "MLString.BIN" : m.type == layout::kTypeItems ? "itemGP.BIN" : nullptr;
      if (!file) continue;
      const std::vector<uint8_t> stored(image.begin() + m.offset, image.begin() + m.offset + m.length);
      EXPECT_EQ(readFileBytes(dir.file(file)), stored) << file;
    }
    ASSERT_EQ(facts.ranges.size() > 0, true);
    for (size_t i = 0; i < facts.ranges.size(); ++i) {
      EXPECT_EQ(session.multiLanguageRanges[i].start, facts.ranges[i].start);
      EXPECT_EQ(session.multiLanguageRanges[i].end, facts.ranges[i].end);
      EXPECT_EQ(session.multiLanguageRanges[i].hasTable, facts.ranges[i].hasTable);
    }
    if (facts.ranges.size() < 10) {
      EXPECT_EQ(session.multiLanguageRanges[facts.ranges.size()].start, 0xFFFFu);
    }
  }
}

TEST_F(LoadTest, SetupModelHoldsTheBuilderRecords) {
  const ImageFacts facts = write("A.BIN", ImageSpec{});
  load("A.BIN");
  EXPECT_GT(session.entryCount, 1);
  EXPECT_GT(session.rowCount, 0);
  for (const SetupItemFacts& item : facts.items) {
    if (item.parentGroup == 0 && item.order == 0 && item.ownedGroup == 0 && item.name.size() < 80) continue;
    bool found = false;
    for (int s = 1; s < session.entryCount && !found; ++s) {
      if (setupModel.entries[size_t(s)].recordOffset != item.offset) continue;
      found = true;
      EXPECT_EQ(setupModel.entryNameText(s), item.name.empty() ? "XXXXX" : item.name.substr(0, 80)) << item.offset;
      EXPECT_EQ(setupModel.parentGroup(s), item.parentGroup);
      EXPECT_EQ(setupModel.ownedGroup(s), item.ownedGroup);
    }
    EXPECT_TRUE(found) << item.name;
  }
  int menuEntries = 0;
  for (int s = 1; s < session.entryCount; ++s) menuEntries += setupModel.isMainMenuEntry(s);
  int menuTexts = 0;
  for (const MainMenuFacts& m : facts.mainMenu) menuTexts += !m.text.empty();
  EXPECT_EQ(menuEntries, menuTexts);
}

TEST_F(LoadTest, MissingSetupModulesLeaveTheDefaultStores) {
  ImageSpec noItems;
  noItems.itemModule = false;
  write("NOITEMS.BIN", noItems);
  load("NOITEMS.BIN");
  EXPECT_TRUE(session.itemStoreShared);
  EXPECT_TRUE(session.hasStringStore);
  EXPECT_FALSE(workFile("itemGP.BIN"));

  ImageSpec noStrings;
  noStrings.stringModule = false;
  write("NOSTR.BIN", noStrings);
  load("NOSTR.BIN");
  EXPECT_FALSE(session.hasStringStore);
  EXPECT_FALSE(session.itemStoreShared);
}

TEST_F(LoadTest, WideGroupsAreDecidedForEachImage) {
  // The tree as names, row by row, column by column.
  auto treeNames = [] {
    std::vector<std::string> cells;
    for (int r = 0; r < session.rowCount; ++r)
      for (int c = 0; c < kTreeColumns; ++c) {
        const int e = setupModel.grid.at(r, c).entry;
        cells.push_back(e ? setupModel.entryNameText(e) : ".");
      }
    return cells;
  };
  ImageSpec wide;
  wide.groups = GroupLayout::Wide;
  write("WIDE.BIN", wide);
  write("NARROW.BIN", ImageSpec{});
  load("WIDE.BIN");
  EXPECT_TRUE(session.wideGroups);
  EXPECT_EQ(session.groupLimit, 64);
  const std::vector<std::string> tree = treeNames();
  ASSERT_GT(tree.size(), size_t(kTreeColumns));
  // 256 KB is the smallest image whose group module the load reads.
  ImageSpec small = imageSpecForSize(0x40000);
  small.groups = GroupLayout::Wide;
  write("WIDE256.BIN", small);
  load("WIDE256.BIN");
  EXPECT_TRUE(session.wideGroups);
  EXPECT_EQ(treeNames(), tree);
  load("NARROW.BIN");
  EXPECT_FALSE(session.wideGroups);
  EXPECT_EQ(session.groupLimit, 32);
}

// The layout of the groups is decided by each image's group module alone,
// also when the image before it was refused after its modules were taken in.
TEST(GroupLayout, DecidedByEachImagesGroupModule) {
  auto modules = [](bool groupModule, std::string_view start) {
    ImageModules m;
    m.systemModule.assign(layout::kSystemModuleSize, 0);
    m.systemUsable = true;
    m.groups.where.found = groupModule;
    m.groups.data.assign(0x100, 0);
    std::copy(start.begin(), start.end(), m.groups.data.begin());
    return m;
  };
  struct Case {
    bool groupModule;
    std::string_view start;
    bool wide;
  } cases[] = {
      {true, "*GMAX6*", true},
      {true, "*GMAX5*", false},
      {true, "*GMAX6*", true},
      {false, "*GMAX6*", false},  // no group module: the data is not there
  };
  for (const Case& c : cases) {
    ImageModules m = modules(c.groupModule, c.start);
    takeImageModules(session, m);
    EXPECT_EQ(session.wideGroups, c.wide) << c.start << " " << c.groupModule;
    EXPECT_EQ(session.groupLimit, c.wide ? 64 : 32) << c.start << " " << c.groupModule;
  }
}

TEST_F(LoadTest, BatchMessageAndDateText) {
  write("A.BIN", ImageSpec{});
  struct Case {
    std::string message;
    std::string stored;
  } cases[] = {
      {"Twenty characters!!!", "Twenty characters!!!"},
      {std::string(85, 'M'), std::string(79, 'M')},
  };
  for (const Case& c : cases) {
    OpenOptions options;
    options.dateOption = true;
    OpenedImage opened = openImage(HeldBytes(readFileBytes(dir.file("A.BIN"))), "A.BIN", options);
    ASSERT_TRUE(opened.accepted());
    applyBatchMessage(opened, c.message);
    EXPECT_EQ(opened.state.messageText, c.stored);
    EXPECT_EQ(ByteView(opened.state.systemSegment).cstr(layout::kMessageText), c.stored);
    EXPECT_EQ(opened.state.systemSegment[layout::kMessageText + c.stored.size()], 0);
    EXPECT_EQ(opened.state.updateString, "06/15/2001");
  }
}

TEST_F(LoadTest, SetupLevelByte) {
  for (auto [byte, level] : {std::pair<uint8_t, uint8_t>{0x3F, 0x3F}, {0x35, 0x7F}, {0xFF, 0xFF}}) {
    ImageSpec recipe;
    recipe.setupLevelByte = byte;
    write("L.BIN", recipe);
    load("L.BIN");
    EXPECT_EQ(session.setupLevel, level) << int(byte);
  }
}

TEST_F(LoadTest, TableIndexesAndTheirDecreaseOnTheNextLoad) {
  const ImageFacts facts = write("A.BIN", ImageSpec{});
  load("A.BIN");
  const uint8_t pm = uint8_t((facts.pmTableEnd - facts.pmTableStart - 3) / 2);
  const uint8_t autoIndex = uint8_t((facts.autoTableEnd - facts.autoTableStart - 3) / 2);
  EXPECT_EQ(session.pmTableIndex, pm);
  EXPECT_EQ(session.autoTableIndex, autoIndex);
  load("A.BIN");
  EXPECT_EQ(session.pmTableIndex, uint8_t(pm - 1));
  EXPECT_EQ(session.autoTableIndex, uint8_t(autoIndex - 1));
}

TEST(TableIndex, FromTheWordsOfTheSystemSegment) {
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  storeU16le(session.systemSegment, layout::kPmTableStart, 0x1000);
  storeU16le(session.systemSegment, layout::kPmTableEnd, 0x1023);
  session.pmTableIndex = 0;
  takeSystemSegmentValues(session, session.dateOption);
  EXPECT_EQ(session.pmTableIndex, 0x10);
  takeSystemSegmentValues(session, session.dateOption);
  EXPECT_EQ(session.pmTableIndex, 0x0F);
}

// The range table: its position from the table directory, "$ml$" in front
// of it, entries cut off by the end of the group module, and the place of a
// range's string table in the decompressed system module.
TEST(RangeTable, PositionsEntriesAndTables) {
  std::vector<uint8_t> segment(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  std::vector<uint8_t> system(layout::kSystemModuleSize, 0);
  auto ml = [](std::vector<uint8_t>& b, size_t at) { std::copy_n("$ml$", 4, b.begin() + std::ptrdiff_t(at)); };
  ml(system, 0x10000 - 4);  // before the F000 segment
  ml(system, 0x2000 - 4);
  std::vector<uint8_t> group(0x100, 0);
  ml(group, 0x40 - 4);
  auto entry = [&](size_t i, uint16_t start, uint16_t end, uint16_t sWord, uint16_t tWord) {
    storeU16le(group, 0x40 + 8 * i, start);
    storeU16le(group, 0x40 + 8 * i + 2, end);
    storeU16le(group, 0x40 + 8 * i + 4, sWord);
    storeU16le(group, 0x40 + 8 * i + 6, tWord);
  };
  entry(0, 0x100, 0x1FF, 0xF000, 0x1234);  // S 0xF000: the table before 0x10000, whatever T
  entry(1, 0x200, 0x2FF, 0x0000, 0x2000);
  entry(2, 0x300, 0x3FF, 0x0000, 0x3000);  // no "$ml$" there
  storeU16le(group, 0x40 + 24, 0xFFFF);
  // No auto table: the position is the word at 0xF865.
  storeU16le(segment, layout::kAutoTableStart, 0xFFFF);
  storeU16le(segment, layout::kRangeTablePosNoAuto, 0x40);
  auto ranges = readMultiLanguageRanges(ByteView(group), ByteView(system), ByteView(segment));
  EXPECT_EQ(ranges[0].start, 0x100u);
  EXPECT_EQ(ranges[0].end, 0x1FFu);
  EXPECT_TRUE(ranges[0].hasTable);
  EXPECT_TRUE(ranges[1].hasTable);
  EXPECT_FALSE(ranges[2].hasTable);
  EXPECT_EQ(ranges[3].start, 0xFFFFu);

  // With an auto table the position is the word at 0xF869.
  storeU16le(segment, layout::kAutoTableStart, 0x1000);
  EXPECT_EQ(readMultiLanguageRanges(ByteView(group), ByteView(system), ByteView(segment))[0].start, 0xFFFFu);
  storeU16le(segment, layout::kRangeTablePosWithAuto, 0x40);
  EXPECT_EQ(readMultiLanguageRanges(ByteView(group), ByteView(system), ByteView(segment))[0].start, 0x100u);

  struct Case {
    const char* what;
    uint16_t position;
    size_t groupSize;
    uint32_t firstStart;
  } cases[] = {
      {"position below 4", 2, 0x100, 0xFFFF},
      {"position past the module", 0xFFF0, 0x100, 0xFFFF},
      {"entries cut off by the end", 0x40, 0x40 + 8 + 5, 0x100},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> g(group.begin(), group.begin() + std::ptrdiff_t(c.groupSize));
    storeU16le(segment, layout::kRangeTablePosWithAuto, c.position);
    ranges = readMultiLanguageRanges(ByteView(g), ByteView(system), ByteView(segment));
    EXPECT_EQ(ranges[0].start, c.firstStart) << c.what;
    EXPECT_EQ(ranges[1].start, 0xFFFFu) << c.what;
  }
}

TEST(SetupLevel, LastMarkerAndItsByte) {
  std::vector<uint8_t> segment(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  EXPECT_EQ(findSetupLevel(ByteView(segment)), 0);
  auto marker = [&](size_t at, uint8_t level) {
    std::copy_n("KcMoS", 5, segment.begin() + std::ptrdiff_t(at));
    segment[at - 2] = level;
  };
  marker(0xE000, 0x3F);
  EXPECT_EQ(findSetupLevel(ByteView(segment)), 0x3F);
  marker(0xFFFB, 0x35);  // the last one wins; its low bits are not all set
  EXPECT_EQ(findSetupLevel(ByteView(segment)), 0x7F);
  marker(0xDFF0, 0x1F);  // below the searched area
  EXPECT_EQ(findSetupLevel(ByteView(segment)), 0x7F);
}

// The module search: the system module at the chain start moves it on by
// h + c + 4 and at least 64 KB (over its padding, as the length walk goes),
// a module cut off by the end of the image is not found, and neither is one
// behind a position without a header.
TEST(ModuleSearch, StepsAndEnds) {
  std::vector<uint8_t> image(0x23000, 0xFF);
  auto header = [&](size_t at, uint8_t h, uint32_t c, uint16_t type) {
    image[at] = h;
    std::copy_n("-lh5-", 5, image.begin() + std::ptrdiff_t(at) + 2);
    storeU32le(image, at + 7, c);
    storeU32le(image, at + 11, 0x4000);
    storeU16le(image, at + 17, type);
  };
  // The chain of a 128 KB image starts at 0.
  auto find = [&](uint16_t type) { return findModule(readModuleChain(ByteView(image), 1), type); };
  // A short system module at 0: the next module lies 64 KB behind it,
  // not at 0x20 + 0x100 + 4, where only the padding is.
  header(0, 0x20, 0x100, layout::kTypeSystem);
  header(0x10000, 0x20, 0x200, layout::kTypeStrings);
  header(0x10223, 0x20, 0x13C00, layout::kTypeItems);  // runs past the end
  const ModuleLocation strings = find(layout::kTypeStrings);
  ASSERT_TRUE(strings.found);
  EXPECT_EQ(strings.offset, 0x10000u);
  EXPECT_EQ(strings.length, 0x223u);
  EXPECT_EQ(strings.uncompressedSize, 0x4000u);
  EXPECT_EQ(find(layout::kTypeSystem).length, 0x124u);
  EXPECT_FALSE(find(layout::kTypeItems).found);
  EXPECT_FALSE(find(layout::kTypeGroups).found);
  image[0x10000 + 6] = '!';  // "-lh5!" ends the search
  EXPECT_FALSE(find(layout::kTypeStrings).found);

  // A system module longer than 64 KB: the next one begins at h + c + 4.
  std::fill(image.begin(), image.end(), uint8_t(0xFF));
  header(0, 0x20, 0x10100, layout::kTypeSystem);
  header(0x10124, 0x20, 0x200, layout::kTypeStrings);
  EXPECT_EQ(find(layout::kTypeStrings).offset, 0x10124u);
}

// A builder image with some bytes changed after it was laid down.
using ImagePatch = void (*)(std::vector<uint8_t>&, const ImageFacts&);

const ModuleFacts& moduleOfType(const ImageFacts& facts, uint16_t type) {
  for (const ModuleFacts& m : facts.modules)
    if (m.type == type) return m;
  ADD_FAILURE() << "no module of type " << type;
  return facts.modules.front();
}
// Another method byte, with the header sum made to hold again.
void setMethod(std::vector<uint8_t>& b, const ModuleFacts& m, char method) {
  b[m.offset + layout::kHdrMethodDigit] = uint8_t(method);
  b[m.offset + layout::kHdrSum] = headerSumOf(std::span<const uint8_t>(b.data() + m.offset + 2, m.headerSize));
}
void unknownStringMethod(std::vector<uint8_t>& b, const ImageFacts& f) {
  setMethod(b, moduleOfType(f, layout::kTypeStrings), '6');
}
void unknownItemMethod(std::vector<uint8_t>& b, const ImageFacts& f) {
  setMethod(b, moduleOfType(f, layout::kTypeItems), 'x');
}
// The first module behind the system module one byte longer: the walk then
// lands one byte into the header of the next one.
void moduleIntoTheNext(std::vector<uint8_t>& b, const ImageFacts& f) {
  const ModuleFacts& m = f.modules.at(1);
  storeU32le(b, m.offset + layout::kHdrPacked, m.packedSize + 1);
}
void lastModulePastTheEnd(std::vector<uint8_t>& b, const ImageFacts& f) {
  const ModuleFacts& m = f.modules.back();
  storeU32le(b, m.offset + layout::kHdrPacked, uint32_t(b.size()));
}

// A refused image named on the command line is not offered again: the list
// is shown and another image can be taken.
TEST_F(LoadTest, RefusedImagesLeadBackToTheList) {
  struct Case {
    const char* what;
    ImageSpec recipe;
    const char* shown;  // "%X": the offset of module `module` of the image
    ImagePatch patch = nullptr;
    int module = 0;  // -1: the last one
  };
  ImageSpec version;
  version.versionByte = 0x5F;
  ImageSpec feature;
  feature.featureLevel = 3;
  ImageSpec noMrb;
  noMrb.mrb = MrbMarker::Missing;
  ImageSpec offGrid = imageSpecForSize(0x100000);
  offGrid.chainStart = 0x38000;
  ImageSpec oddSize;
  oddSize.fileSize = 0xA0000;  // 640 KB: a multiple of 128 KB without a size class
  const std::vector<Case> cases = {
      {"version", version, "!! BIOS version not 6.0 !!"},
      {"feature level", feature, "This BIOS contains new feature"},
      {"no feature-level record", noMrb, "This BIOS contains new feature"},
      {"not compressed", offGrid, "!! Not compressed Tovak binary code !!"},
      {"size", oddSize, nullptr},
      {"string module of an unknown method", ImageSpec{}, "!! Unknown method -lh6- in the string module !!",
       unknownStringMethod},
      {"item module of an unknown method", ImageSpec{}, "!! Unknown method -lhx- in the item module !!",
       unknownItemMethod},
      {"module into the next", ImageSpec{}, "!! Module at 0x%X does not end where the next one begins !!",
       moduleIntoTheNext, 1},
      {"module past the end", ImageSpec{}, "!! Module at 0x%X runs past the end of the file !!",
       lastModulePastTheEnd, -1},
  };
  write("B_GOOD.BIN", ImageSpec{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageFacts facts = write("A_BAD.BIN", c.recipe);
    if (c.patch) {
      std::vector<uint8_t> bytes = readFileBytes(dir.file("A_BAD.BIN"));
      c.patch(bytes, facts);
      ASSERT_TRUE(writeFileBytes(dir.file("A_BAD.BIN"), bytes));
    }
    char shown[100] = "";
    if (c.shown) {
      const ModuleFacts& m = c.module < 0 ? facts.modules.back() : facts.modules.at(size_t(c.module));
      std::snprintf(shown, sizeof shown, c.shown, unsigned(m.offset));
    }
    console.screens.clear();
    // The box waits for a key; then the list: down to B_GOOD.BIN, Enter.
    console.addKeys(std::string(c.shown ? " " : "") + keyseq::Down + "\r");
    load("A_BAD.BIN");
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_EQ(session.selectedFileName, "B_GOOD.BIN");
    EXPECT_TRUE(session.imageFileName.empty());
    if (c.shown) {
      EXPECT_TRUE(console.sawText(shown)) << shown;
    }
    EXPECT_TRUE(console.sawText("A_BAD.BIN"));  // the list was shown
    fs::remove(dir.file("A_BAD.BIN"));
  }
}

// An image that bears the name of a work file of the load or the save would
// be overwritten by its own load or save: it is refused and kept as it was.
// Names are compared exactly, so the same letters in other capitals load.
TEST_F(LoadTest, ImageNamedLikeAWorkFileIsKept) {
  // The image taken instead is of 128 KB: its load writes only "original.bin".
  write("0_GOOD.BIN", imageSpecForSize(0x20000));
  std::vector<std::string> names(workfile::kAll.begin(), workfile::kAll.end());
  for (const char* name : {"BACKUP.BIN", "bios.rom", "2MBIOS.BIN", "tempMod.bin", "MLString.BIN", "original.bin"})
    EXPECT_TRUE(workfile::isWorkFileName(name)) << name;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    if (name == workfile::kSystem) continue;  // the load of 0_GOOD.BIN writes it
    write(name, ImageSpec{});
    const std::vector<uint8_t> before = readFileBytes(dir.file(name));
    console.screens.clear();
    // The message box, then the list: 0_GOOD.BIN sorts before every name.
    console.addKeys(" \r");
    load(name);
    EXPECT_EQ(console.keysLeft(), 0u);
    EXPECT_TRUE(console.sawText("!! Image name is used for a work file !!"));
    EXPECT_EQ(session.selectedFileName, "0_GOOD.BIN");
    EXPECT_EQ(readFileBytes(dir.file(name)), before);
    fs::remove(dir.file(name));
  }
  for (const char* name : {"backup.bin", "mlstring.bin", "Original.bin"}) {
    SCOPED_TRACE(name);
    write(name, ImageSpec{});
    console.screens.clear();
    load(name);
    EXPECT_FALSE(console.sawText("!! Image name is used for a work file !!"));
    EXPECT_EQ(session.selectedFileName, name);
    fs::remove(dir.file(name));
  }
}

// Writes NAME, a default builder image with the modules of the given types
// given a wrong CRC; *facts receive its facts.
std::vector<uint8_t> writeDamagedImage(const TempDir& dir, const std::string& name,
                                       const std::vector<uint16_t>& damagedTypes, ImageFacts* facts,
                                       damagetest::Damage how = damagetest::Damage::WrongCrc) {
  std::vector<uint8_t> image;
  *facts = buildImage(damagetest::recipeNamed(name), image);
  EXPECT_TRUE(facts->ok) << facts->error;
  for (uint16_t t : damagedTypes)
    damagetest::damage(image, damagetest::moduleOfType(*facts, t), how);
  EXPECT_TRUE(writeFileBytes(dir.file(name), image));
  return image;
}

// The module of the type in an image, header to end byte.
std::vector<uint8_t> chainModuleBytes(const std::vector<uint8_t>& image, size_t chainStart, uint16_t type) {
  const WalkedChain chain = walkChain(image, chainStart);
  const ChainModule* m = findType(chain.modules, type);
  if (!m) return {};
  const size_t n = size_t(m->headerSize) + m->packed + 3;
  return std::vector<uint8_t>(image.begin() + long(m->offset), image.begin() + long(m->offset + n));
}

TEST_F(LoadTest, DamagedModuleWarningLetsTheUserChooseAnotherFile) {
  ImageFacts facts;
  writeDamagedImage(dir, "A_BAD.BIN", {0x4002}, &facts);
  writeDamagedImage(dir, "B_GOOD.BIN", {}, &facts);
  console.addKeys(std::string("n") + keyseq::Down + "\r");  // not Y: the list, down to B_GOOD.BIN, Enter
  load("A_BAD.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(console.sawText("WARNING"));
  EXPECT_TRUE(console.sawText("LOGO.BIN (type 4002)"));
  EXPECT_TRUE(console.sawText("does not match its CRC"));
  EXPECT_EQ(session.selectedFileName, "B_GOOD.BIN");
}

TEST_F(LoadTest, GoingOnAfterTheDamageWarningSavesUneditedModulesAsTheyWere) {
  const std::vector<uint16_t> types{layout::kTypeSystem, layout::kTypeStrings, layout::kTypeItems, 0x4002, 0x407A};
  ImageFacts facts;
  const std::vector<uint8_t> old = writeDamagedImage(dir, "IMG.BIN", types, &facts);
  console.addKeys("y");
  load("IMG.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_EQ(session.selectedFileName, "IMG.BIN");
  EXPECT_TRUE(console.sawText("These modules of the image do not match their CRC"));
  EXPECT_TRUE(console.sawText("and 2 more"));  // five named, three shown

  const SaveResult saved = runSavePipeline("OUT.BIN");
  ASSERT_TRUE(saved.ok) << saved.error;
  const std::vector<uint8_t> out = readFileBytes(dir.file("OUT.BIN"));
  for (uint16_t t : types) {
    SCOPED_TRACE(t);
    const std::vector<uint8_t> was = chainModuleBytes(old, facts.chainStart, t);
    ASSERT_FALSE(was.empty());
    EXPECT_TRUE(chainModuleBytes(out, facts.chainStart, t) == was);
  }
  // The intact executable modules did not move: they stay as stored.
  EXPECT_TRUE(chainModuleBytes(out, facts.chainStart, 0x4069) == chainModuleBytes(old, facts.chainStart, 0x4069));

  // An edited store is the user's wish: packed anew, under a CRC that matches.
  session.stringStore[0] ^= 0x01;
  session.messageText = "Edited";
  const SaveResult again = runSavePipeline("OUT2.BIN");
  ASSERT_TRUE(again.ok) << again.error;
  const std::vector<uint8_t> out2 = readFileBytes(dir.file("OUT2.BIN"));
  for (uint16_t t : {layout::kTypeSystem, layout::kTypeStrings}) {
    const UnpackResult r = unpackModule(chainModuleBytes(out2, facts.chainStart, t));
    EXPECT_TRUE(r.ok) << t << ": " << r.error;
  }
  const UnpackResult strings = unpackModule(chainModuleBytes(out2, facts.chainStart, layout::kTypeStrings));
  EXPECT_TRUE(std::equal(strings.data.begin(), strings.data.end(), session.stringStore.begin()));
  EXPECT_TRUE(chainModuleBytes(out2, facts.chainStart, layout::kTypeItems) ==
              chainModuleBytes(old, facts.chainStart, layout::kTypeItems));
}

// A damaged header is named by its own fields and said in words, and the
// save carries the module as it is.
TEST_F(LoadTest, HeaderSumDamageIsNamedAndCarried) {
  ImageFacts facts;
  const std::vector<uint8_t> old = writeDamagedImage(dir, "IMG.BIN", {0x4002}, &facts, damagetest::Damage::HeaderSum);
  console.addKeys("y");
  load("IMG.BIN");
  EXPECT_EQ(console.keysLeft(), 0u);
  EXPECT_TRUE(console.sawText("This module of the image is damaged:"));
  char line[80];
  std::snprintf(line, sizeof line, "LOGO.BIN (type 4002) at 0x%X: header checksum wrong",
                unsigned(damagetest::moduleOfType(facts, 0x4002).offset));
  EXPECT_TRUE(console.sawText(line)) << line;
  const SaveResult saved = runSavePipeline("OUT.BIN");
  ASSERT_TRUE(saved.ok) << saved.error;
  EXPECT_TRUE(chainModuleBytes(readFileBytes(dir.file("OUT.BIN")), facts.chainStart, 0x4002) ==
              chainModuleBytes(old, facts.chainStart, 0x4002));
}

// Images from the field keep, in their stored executable modules, the CRC
// of the code from before it was re-based.  Such an image is made
// here from one of our saves (a message that moves the modules behind the
// system module); it loads without a warning, a save with no edit keeps
// those modules as stored, and one that moves them re-bases them again.
TEST_F(LoadTest, StoredExecutableModulesOfAnEarlierSaveLoadAndAreReBased) {
  ImageFacts facts;
  writeDamagedImage(dir, "IMG.BIN", {}, &facts);
  load("IMG.BIN");
  session.messageText = "Moves the modules behind the system module";
  ASSERT_TRUE(runSavePipeline("").ok);
  std::vector<uint8_t> old = readFileBytes(dir.file("IMG.BIN"));
  for (const ChainModule& m : walkChain(old, facts.chainStart).modules) {
    if (!isExecutableModuleType(m.type)) continue;
    ASSERT_EQ(m.method, '0');
    old[m.offset + m.headerSize - 3] ^= 0x33;  // dataCrc, 5 bytes before the end of the header
    old[m.offset + 1] = headerSumOf(std::span(old).subspan(m.offset + 2, m.headerSize));
  }
  ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), old));

  console.screens.clear();
  load("IMG.BIN");
  EXPECT_FALSE(console.sawText("WARNING"));
  EXPECT_EQ(console.exhaustedReads(), 0);
  ASSERT_TRUE(runSavePipeline("SAME.BIN").ok);
  EXPECT_TRUE(readFileBytes(dir.file("SAME.BIN")) == old);
  session.messageText = "Another message: the modules move again";
  const SaveResult saved = runSavePipeline("OUT.BIN");
  ASSERT_TRUE(saved.ok) << saved.error;
  const std::vector<uint8_t> out = readFileBytes(dir.file("OUT.BIN"));
  for (uint16_t t : layout::kTypesPe) {
    const UnpackResult r = unpackModule(chainModuleBytes(out, facts.chainStart, t));
    EXPECT_TRUE(r.ok) << t << ": " << r.error;  // again with the CRC of the re-based code
    EXPECT_TRUE(unpackModule(chainModuleBytes(old, facts.chainStart, t)).crcError) << t;
  }
}

// The load keeps its mapping of the file as the image as loaded.  A file put
// over its name by a rename leaves the mapping as it was; bytes written over
// the file itself show in it, and the save then refuses, before it writes
// anything, to back up or rebuild bytes that are not the ones loaded.
// File times step in clock ticks: a file last written long ago shows any
// write made now.
void makeOld(const std::string& path) {
  const timespec old[2] = {{946684800, 0}, {946684800, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
}

TEST(HeldImage, MappingKeptWhenRenamedOverNotWhenWrittenOver) {
  TempDir dir;
  const std::string path = dir.file("IMG.BIN");
  ASSERT_TRUE(writeFileBytes(path, std::vector<uint8_t>(8192, 0x11)));
  const HeldBytes held(std::make_shared<MappedFile>(path));
  ASSERT_TRUE(held.mapped());
  ASSERT_TRUE(writeFileBytes(dir.file("NEW.BIN"), std::vector<uint8_t>(8192, 0x22)));
  ASSERT_EQ(std::rename(dir.file("NEW.BIN").c_str(), path.c_str()), 0);
  EXPECT_TRUE(held.intact());
  EXPECT_TRUE(std::all_of(held.data(), held.data() + held.size(), [](uint8_t b) { return b == 0x11; }));

  makeOld(path);
  const HeldBytes again(std::make_shared<MappedFile>(path));
  const int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "\x33", 1, 4096), 1);
  ::close(fd);
  EXPECT_FALSE(again.intact());
  EXPECT_EQ(again.data()[4096], 0x33);
}

// A file with a second name is written in place: the hook that lets the save
// copy its mapping runs once, before the first byte is written; a file
// replaced by a rename never calls it.
TEST(HeldImage, InPlaceWriteCallsItsHookFirst) {
  TempDir dir;
  const std::string path = dir.file("IMG.BIN");
  for (const bool linked : {false, true}) {
    SCOPED_TRACE(linked);
    ASSERT_TRUE(writeFileBytes(path, std::vector<uint8_t>(4096, 0x11)));
    if (linked) {
      ASSERT_EQ(::link(path.c_str(), dir.file("LINK.BIN").c_str()), 0);
    }
    std::vector<std::vector<uint8_t>> seen;
    ReplaceOptions options;
    options.inPlaceAllowed = true;
    options.beforeInPlace = [&] { seen.push_back(readFileBytes(path)); };
    const std::vector<uint8_t> next(4096, 0x22);
    const ReplaceResult r = replaceFile(path, next, options);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.inPlace, linked);
    ASSERT_EQ(seen.size(), linked ? 1u : 0u);
    if (linked) {
      EXPECT_EQ(seen[0], std::vector<uint8_t>(4096, 0x11));
    }
    EXPECT_EQ(readFileBytes(path), next);
  }
}

TEST_F(LoadTest, ImageWrittenOverSinceTheLoadIsNotSaved) {
  write("IMG.BIN", imageSpecForSize(0x80000));
  makeOld(dir.file("IMG.BIN"));
  load("IMG.BIN");
  std::vector<uint8_t> other = readFileBytes(dir.file("IMG.BIN"));
  other[0x100] ^= 0xFF;
  const int fd = ::open(dir.file("IMG.BIN").c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, other.data(), other.size(), 0), ssize_t(other.size()));
  ::close(fd);
  session.messageText = "Edited";
  const SaveResult saved = runSavePipeline("");
  EXPECT_FALSE(saved.ok);
  EXPECT_NE(saved.error.find("IMG.BIN was changed on disk since it was loaded; the image was not changed."),
            std::string::npos)
      << saved.error;
  EXPECT_FALSE(workFile(workfile::kBackup));
  EXPECT_TRUE(readFileBytes(dir.file("IMG.BIN")) == other);
}

// A run that keeps the load's mapping (a batch run) and finds the file cut
// shorter since refuses the save: the mapping can't be read past the file's
// new end, so its bytes are not hashed or rebuilt from.
TEST(HeldImage, ImageCutShorterSinceTheLoadIsRefusedNotRead) {
  TempDir dir;
  const std::string path = dir.file("IMG.BIN");
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(path, imageSpecForSize(0x80000), &facts)) << facts.error;
  makeOld(path);
  const auto file = std::make_shared<MappedFile>(path);
  ASSERT_TRUE(file->ok());
  OpenedImage opened = openImage(HeldBytes(file), "IMG.BIN");
  ASSERT_EQ(opened.outcome.refusal, LoadRefusal::None);
  ImageState& state = opened.state;
  ASSERT_TRUE(state.imageBytes.mapped());
  state.imageStamp = stampOf(path, state.imageBytes.bytes());
  ASSERT_EQ(::truncate(path.c_str(), 0x1000), 0);
  state.messageText = "Edited";
  SaveRequest request;
  request.workDirectory = dir.path() + "/";
  request.imageName = "IMG.BIN";
  request.overwriteChanged = true;
  for (const std::string& target : {std::string(), std::string("OUT.BIN")}) {
    request.target = target;
    const SaveResult saved = saveImageFiles(state, request);
    EXPECT_FALSE(saved.ok) << target;
    EXPECT_NE(saved.error.find("IMG.BIN was changed on disk since it was loaded"), std::string::npos) << saved.error;
  }
  EXPECT_FALSE(fs::exists(dir.file("BACKUP.BIN")));
  EXPECT_FALSE(fs::exists(dir.file("OUT.BIN")));
}

// The fatal ends of the load end the program with a non-zero status, after
// the console was given back; batch runs end with the reason of a refusal.
TEST(LoadProgram, FatalEndsAndBatchRefusals) {
  TempDir dir;
  ImageSpec noBoot;
  noBoot.bbss = false;
  ImageSpec version;
  version.versionByte = 0x5F;
  ImageSpec good;
  ImageSpec noMrb;
  noMrb.mrb = MrbMarker::Missing;
  ImageSpec newer;
  newer.featureLevel = 3;
  struct Case {
    const char* name;
    ImageSpec recipe;
    bool fails;
    const char* output;
  } cases[] = {
      {"NOBOOT.BIN", noBoot, true, "Boot Block not found !"},
      {"VERSION.BIN", version, true, "!! BIOS version not 6.0 !!"},
      {"original.bin", good, true, "!! Image name is used for a work file !!"},
      {"BACKUP.BIN", good, true, "!! Image name is used for a work file !!"},
      {"NOMRB.BIN", noMrb, true, "!! BIOS has no feature-level record (*MRB*) !!"},
      {"NEWER.BIN", newer, true, "!! BIOS contains a newer feature level !!"},
      {"GOOD.BIN", good, false, "Thanks for using"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(writeImageFile(dir.file(c.name), c.recipe));
    const CommandResult r = runCommand("cd " + shellQuote(dir.path()) + " && " + shellQuote(builtProgram("tarvex6")) +
                                       " " + c.name + " -m Hello 2>&1 </dev/null");
    EXPECT_EQ(r.status != 0, c.fails) << c.name << ": " << r.output;
    EXPECT_NE(r.output.find(c.output), std::string::npos) << c.name << ": " << r.output;
    // What was written, then the closing line, only after a success.
    const std::string saved = std::string(c.name) + " saved (10 modules, checksum ok); the image before the save is in BACKUP.BIN\n";
    EXPECT_EQ(r.output.find(saved + "Thanks for using TARVEX6 2.04.01\n") != std::string::npos, !c.fails) << c.name << ": " << r.output;
    if (c.fails) {
      EXPECT_EQ(r.output.find("Thanks for using"), std::string::npos) << c.name << ": " << r.output;
    }
  }
}

}  // namespace
