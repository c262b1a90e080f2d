// The module chain as every reader sees it: on each builder layout (every
// size, a padded and a dense system module, executable modules with and
// without their end byte, the layouts of images from the field) the chain
// reader, the load, the damage check, the module list, tarvex6-modules
// list, the report and a save find the same modules where the builder put
// them; and the field layouts load, save a message, a tree edit and a
// module added and removed, every module of the saved image unpacking with
// lhasa.
#include "image/chain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "built_image.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_types.h"
#include "image/modules.h"
#include "image/report.h"
#include "image/save.h"
#include "opened_image.h"
#include "oracles.h"
#include "save_check.h"
#include "test_support.h"
#include "texts/reasons.h"

namespace {

using namespace openedimage;

struct Layout {
  std::string what;
  ImageSpec recipe;
};

std::vector<Layout> layouts() {
  std::vector<Layout> all;
  for (uint32_t size : imageSizes()) all.push_back({"dense system module, " + std::to_string(size >> 10) + " KB",
                                                    imageSpecForSize(size)});
  for (uint32_t size : {0x40000u, 0x80000u, 0x100000u}) {
    ImageSpec s = imageSpecForSize(size);
    s.smallSystemModule = true;
    all.push_back({"padded system module, " + std::to_string(size >> 10) + " KB", s});
  }
  for (uint32_t size : {0x80000u, 0x400000u}) {
    ImageSpec s = imageSpecForSize(size);
    s.peModulesWithoutEndByte = true;
    all.push_back({"executable modules without end byte, " + std::to_string(size >> 10) + " KB", s});
  }
  for (FieldLayout f : kFieldLayouts) all.push_back({fieldLayoutName(f), fieldLayoutSpec(f)});
  for (uint32_t size : {0x20000u, 0x40000u, 0x80000u, 0x400000u})
    all.push_back({"field-like modules, " + std::to_string(size >> 10) + " KB", fieldLikeImageSpec(size)});
  return all;
}

// In image order: the run at offset 0 of a split image, then the chain.
std::vector<uint32_t> builtOffsets(const ImageFacts& f) {
  std::vector<uint32_t> offsets;
  for (const ModuleFacts& m : f.lowRunModules) offsets.push_back(m.offset);
  for (const ModuleFacts& m : f.modules) offsets.push_back(m.offset);
  return offsets;
}

std::vector<uint32_t> offsetsOf(const ModuleChain& chain) {
  std::vector<uint32_t> offsets;
  for (const ChainedModule& m : chain.inImageOrder()) offsets.push_back(m.offset);
  return offsets;
}

std::vector<uint32_t> offsetsOf(const std::vector<ImageModule>& list) {
  std::vector<uint32_t> offsets;
  for (const ImageModule& m : list) offsets.push_back(m.offset);
  return offsets;
}

// The offsets of the lines of `text` that read "<prefix>0xOFFSET ..." after
// `skip` words.
std::vector<uint32_t> listedOffsets(const std::string& text, const std::string& section, size_t word) {
  std::vector<uint32_t> offsets;
  std::istringstream in(text);
  bool inSection = section.empty();
  for (std::string line; std::getline(in, line);) {
    if (!section.empty() && line == section) inSection = true;
    else if (!section.empty() && !line.empty() && line[0] != ' ') inSection = false;
    if (!inSection) continue;
    std::istringstream words(line);
    std::string w;
    for (size_t i = 0; i <= word && words >> w;) ++i;
    unsigned value = 0;
    char tail = 0;
    if (w.rfind("0x", 0) == 0 && std::sscanf(w.c_str(), "0x%x%c", &value, &tail) == 1) offsets.push_back(value);
  }
  return offsets;
}


// lhasa unpacks every module of `image` (a rebuilt executable module is
// stored behind an extension area lhasa does not take: its code is checked
// by the save tests).
void expectLhasaReadsEveryModule(const std::vector<uint8_t>& image, int8_t sizeClass, const std::string& dir) {
  const ModuleChain chain = readModuleChain(ByteView(image), sizeClass);
  ASSERT_EQ(chain.status, ChainStatus::Measured);
  for (const ChainedModule& m : chain.inImageOrder()) {
    if (isExecutableModuleType(m.type()) && m.method == "-lh0-") continue;
    std::vector<uint8_t> content;
    EXPECT_TRUE(lhasaUnpack(image, m.offset, dir, content)) << m.name << " at 0x" << std::hex << m.offset;
  }
}

TEST(ChainReaders, EveryReaderSeesTheChainTheBuilderLaidDown) {
  NEED_TOOL(Tool::Lhasa);
  for (const Layout& layout : layouts()) {
    SCOPED_TRACE(layout.what);
    TempDir dir, scratch;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), layout.recipe, &facts)) << facts.error;
    const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
    const std::vector<uint32_t> expected = builtOffsets(facts);
    const std::string unused =
        layout.recipe.unusedTail.empty()
            ? ""
            : std::to_string(layout.recipe.unusedTail.size()) + " unused bytes behind the chain at 0x" + [&] {
                char hex[16];
                std::snprintf(hex, sizeof hex, "%X", unsigned(facts.unusedTailOffset));
                return std::string(hex);
              }();

    // The reader.
    const ModuleChain chain = readModuleChain(ByteView(image), facts.sizeClass);
    ASSERT_EQ(chain.status, ChainStatus::Measured);
    EXPECT_EQ(offsetsOf(chain), expected);
    EXPECT_EQ(chain.chainEnd, facts.chainEnd);
    EXPECT_EQ(chain.bootBlockOffset, facts.bootBlockOffset);
    EXPECT_EQ(unusedBytesText(chain), unused);
    // The room of a rebuilt chain ends at the boot extension where there is one.
    if (facts.bootExtensionOffset >= 0) {
      EXPECT_TRUE(chain.bootExtension);
      EXPECT_EQ(chain.roomEnd, uint32_t(facts.bootExtensionOffset));
    }
    if (layout.recipe.bbssExtensionWord) {
      const uint32_t named = facts.fileSize - layout::kSizeUnit + (*layout.recipe.bbssExtensionWord & 0xFFF0);
      EXPECT_GT(chain.end(), named);
      EXPECT_EQ(chain.bootExtensionOffset, named);
      EXPECT_TRUE(chain.bootExtensionCovered);
      EXPECT_EQ(chain.roomEnd, facts.bootBlockOffset);
    }

    // The load and its damage check, and the module list of the editor.
    auto opened = openImage(dir.path(), "IMG.BIN");
    EXPECT_TRUE(opened->loaded.damaged.empty());
    EXPECT_EQ(offsetsOf(opened->state.moduleChain), expected);
    EXPECT_EQ(opened->state.moduleChain.chainEnd, facts.chainEnd);
    const std::vector<ImageModule> listed = listImageModules(ByteView(image), opened->state);
    EXPECT_EQ(offsetsOf(listed), expected);
    for (const ImageModule& m : listed) EXPECT_EQ(m.crc, ModuleCrc::Ok) << m.name;

    // tarvex6-modules list and the report.
    const CommandResult list = runCommand(shellQuote(builtProgram("tarvex6-modules")) + " " +
                                          shellQuote(dir.file("IMG.BIN")) + " list");
    ASSERT_EQ(list.status, 0) << list.output;
    EXPECT_EQ(listedOffsets(list.output, "", 1), expected);
    EXPECT_EQ(hasLine(list.output, unused), !unused.empty()) << list.output;
    const ImageReport report = reportImage(ByteView(image), loadRefusalText);
    ASSERT_TRUE(report.ok) << loadRefusalText(report.refusal);
    EXPECT_EQ(listedOffsets(report.text, "Modules", 0), expected);
    EXPECT_EQ(hasLine(report.text, "  " + unused), !unused.empty());

    // A save of a new message: the same modules in the same order, each
    // unpacking with lhasa.
    opened->state.messageText = "Saved by the chain test";
    const SaveResult saved = save(*opened);
    ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
    const std::vector<uint8_t> after = readFileBytes(dir.file("IMG.BIN"));
    const ModuleChain again = readModuleChain(ByteView(after), facts.sizeClass);
    ASSERT_EQ(again.status, ChainStatus::Measured);
    ASSERT_EQ(again.modules.size(), facts.modules.size());
    for (size_t i = 0; i < again.modules.size(); ++i) EXPECT_EQ(again.modules[i].type(), facts.modules[i].type);
    EXPECT_EQ(offsetsOf(opened->state.moduleChain), offsetsOf(again));
    savecheck::expectEveryModuleKept(after, facts, scratch.path());
  }
}

// Saves the opened image in place and gives the image file as saved (empty
// when the save failed: a test failure).
std::vector<uint8_t> savedImage(Opened& o) {
  const SaveResult saved = save(o);
  EXPECT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
  return saved.ok ? readFileBytes(o.dir + "/" + o.name) : std::vector<uint8_t>();
}

// The number of the first module of the type in the opened image, -1 for none.
int moduleNumber(const Opened& o, uint16_t type) {
  for (const ImageModule& m : listImageModules(ByteView(o.state.editedImage), o.state, false))
    if (m.type == type) return m.index;
  return -1;
}

// The first entry whose name lies in the string module.
int multiLanguageSlot(const SetupModel& model, int entryCount) {
  for (int slot = 1; slot < entryCount; ++slot)
    if (model.entries[size_t(slot)].kindFlags & kKindMultiLanguage) return slot;
  return 0;
}

// On each field layout: a message saved by the batch run, a tree edit (a
// renamed entry, in the string module where the image has one) saved and
// loaded again, then a module added and one removed, each save leaving every
// module readable by lhasa.
TEST(FieldLayouts, TreeEditAndModuleChangesSave) {
  NEED_TOOL(Tool::Lhasa);
  for (FieldLayout field : kFieldLayouts) {
    SCOPED_TRACE(fieldLayoutName(field));
    const ImageSpec recipe = fieldLayoutSpec(field);
    TempDir dir, scratch;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    const CommandResult batch = savecheck::batchSave(dir.path(), "IMG.BIN", "A message from the command line");
    ASSERT_EQ(batch.status, 0) << batch.output;
    expectLhasaReadsEveryModule(readFileBytes(dir.file("IMG.BIN")), facts.sizeClass, scratch.path());

    auto opened = openImage(dir.path(), "IMG.BIN");
    EXPECT_EQ(opened->state.messageText, "A message from the command line");
    int slot = multiLanguageSlot(opened->model, opened->state.entryCount);
    EXPECT_EQ(slot != 0, recipe.stringModule);
    if (slot == 0) slot = 1;
    opened->model.setEntryName(slot, "Renamed");
    opened->state.modified = true;
    SaveResult saved = save(*opened);
    ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
    expectLhasaReadsEveryModule(readFileBytes(dir.file("IMG.BIN")), facts.sizeClass, scratch.path());
    {
      auto reloaded = openImage(dir.path(), "IMG.BIN");
      reloaded->model.entryName(slot);
      EXPECT_EQ(std::string(reloaded->model.nameBuffer).substr(0, 7), "Renamed");
    }

    auto edited = openImage(dir.path(), "IMG.BIN");
    NewModule added;
    added.content.assign(0x1800, 0x5A);
    added.loadAddress = "4086:0";
    added.name = "ADDED.BIN";
    ModuleEdit edit = addImageModule(edited->state, added);
    ASSERT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
    // The first carried module goes (of the run at offset 0 on a split image).
    const int carried = moduleNumber(
        *edited, (recipe.extraModules.empty() ? recipe.lowRunModules : recipe.extraModules).front().type);
    ASSERT_GT(carried, 0);
    edit = removeImageModule(edited->state, carried);
    ASSERT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
    saved = save(*edited);
    ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
    const std::vector<uint8_t> after = readFileBytes(dir.file("IMG.BIN"));
    expectLhasaReadsEveryModule(after, facts.sizeClass, scratch.path());
    const ModuleChain chain = readModuleChain(ByteView(after), facts.sizeClass);
    ASSERT_EQ(chain.inImageOrder().size(), facts.modules.size() + facts.lowRunModules.size());
    EXPECT_EQ(chain.modules.back().name, "ADDED.BIN");
  }
}

// A chain cut by six erased bytes over a module header ends there; the save
// erases only the old chain's span behind it and keeps the intact modules
// behind the gap, at 128 KB as at the larger sizes.
TEST(ChainReaders, SaveKeepsTheBytesBehindAChainCutShort) {
  for (uint32_t size : {0x20000u, 0x40000u}) {
    SCOPED_TRACE(size);
    TempDir dir;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(size), &facts)) << facts.error;
    std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
    size_t cut = 0;
    for (const ModuleFacts& m : facts.modules)
      if (m.type == 0x4002) cut = m.offset;
    ASSERT_NE(cut, 0u);
    std::fill(image.begin() + long(cut), image.begin() + long(cut) + layout::kChainEndFFCount, 0xFF);
    ASSERT_TRUE(writeFileBytes(dir.file("IMG.BIN"), image));
    const size_t oldEnd = facts.chainStart + facts.chainEnd;

    auto opened = openImage(dir.path(), "IMG.BIN");
    EXPECT_EQ(opened->state.moduleChain.end(), cut);
    opened->state.modified = true;  // saved as loaded: the chain keeps its length
    const SaveResult saved = save(*opened);
    ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
    const std::vector<uint8_t> after = readFileBytes(dir.file("IMG.BIN"));
    EXPECT_TRUE(std::equal(image.begin() + long(cut), image.begin() + long(oldEnd), after.begin() + long(cut)));
  }
}

// Where the boot extension lies behind the chain, a chain that grows into it
// is refused with the bytes missing and one that just fits leaves it as it
// was; where the chain covers its place, executable modules whose boot
// patches need it are refused at the save, which writes nothing.
TEST(ChainReaders, BootExtensionBoundsTheRoom) {
  NEED_TOOL(Tool::Lhasa);
  {
    TempDir dir;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), imageSpecForSize(0x80000), &facts)) << facts.error;
    ASSERT_GE(facts.bootExtensionOffset, 0);
    auto opened = openImage(dir.path(), "IMG.BIN");
    NewModule big;
    big.loadAddress = "4086:0";
    big.name = "BIG.BIN";
    big.storeOnly = true;
    big.content.assign(0x70000, 0x11);
    const ModuleEdit tooBig = addImageModule(opened->state, big);
    ASSERT_FALSE(tooBig.ok);
    ASSERT_GT(tooBig.refusal.missingBytes, 0u);
    big.content.resize(big.content.size() - tooBig.refusal.missingBytes + 1);
    const ModuleEdit byOne = addImageModule(opened->state, big);
    EXPECT_EQ(moduleRefusalText(byOne.refusal), "!! BIOS overflow by large code !! 1 bytes missing");
    big.content.pop_back();
    ASSERT_TRUE(addImageModule(opened->state, big).ok);
    // The saved chain and its six erased bytes end in front of the boot
    // extension, whose signature is still there.
    const std::vector<uint8_t> after = savedImage(*opened);
    const ModuleChain chain = readModuleChain(ByteView(after), facts.sizeClass);
    ASSERT_EQ(chain.status, ChainStatus::Measured);
    const size_t extension = size_t(facts.bootExtensionOffset);
    EXPECT_LE(chain.end() + layout::kChainEndFFCount, extension);
    EXPECT_EQ(after[extension], 0x55);
    EXPECT_EQ(after[extension + 1], 0xAA);
  }
  {
    // Where the chain covers the place, its room runs to the boot block: a
    // module replaced by 43,000 stored bytes fits over the erased flash.
    TempDir dir, scratch;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), fieldLayoutSpec(FieldLayout::ExtensionInsideChain), &facts))
        << facts.error;
    auto opened = openImage(dir.path(), "IMG.BIN");
    NewModule replacement;
    replacement.storeOnly = true;
    replacement.content.assign(43000, 0x22);
    const ModuleEdit edit = replaceImageModule(opened->state, int(facts.modules.size()) - 1, replacement);
    ASSERT_TRUE(edit.ok) << moduleRefusalText(edit.refusal);
    expectLhasaReadsEveryModule(savedImage(*opened), facts.sizeClass, scratch.path());
  }
  {
    ImageSpec recipe = fieldLayoutSpec(FieldLayout::ExtensionInsideChain);
    recipe.peModules = true;
    TempDir dir;
    ImageFacts facts;
    ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
    const std::vector<uint8_t> image = readFileBytes(dir.file("IMG.BIN"));
    // So after carried modules are removed until the chain ends in front of
    // that place: the boot extension is decided by the chain as loaded.
    for (int removed = 0; removed <= 4; ++removed) {
      SCOPED_TRACE(removed);
      auto opened = openImage(dir.path(), "IMG.BIN");
      opened->state.messageText = "Not saved";
      for (int i = 0; i < removed; ++i)
        ASSERT_TRUE(removeImageModule(opened->state, moduleNumber(*opened, recipe.extraModules[size_t(i)].type)).ok);
      if (removed == 4) {
        ASSERT_LT(opened->state.moduleChain.end(), opened->state.moduleChain.bootExtensionOffset);
      }
      const SaveResult saved = save(*opened);
      EXPECT_FALSE(saved.ok);
      EXPECT_EQ(saved.error,
                "The module chain covers the boot extension area the executable modules are patched into; the image "
                "was not changed.");
      EXPECT_TRUE(readFileBytes(dir.file("IMG.BIN")) == image);
    }
  }
}

// The unused bytes behind the chain stay as they were while the chain keeps
// its end, and go with the rest of the old tail behind a shorter chain.
TEST(ChainReaders, UnusedBytesGoOnlyBehindAShorterChain) {
  ImageSpec recipe = fieldLayoutSpec(FieldLayout::UnusedTail);
  recipe.peModules = false;  // re-based on saving, they change the chain's length
  TempDir dir;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
  const size_t tail = facts.unusedTailOffset, tailEnd = tail + recipe.unusedTail.size();
  {
    auto opened = openImage(dir.path(), "IMG.BIN");
    opened->state.modified = true;
    const std::vector<uint8_t> after = savedImage(*opened);
    // The layout writes two 0xFF bytes behind the chain; the rest is kept.
    EXPECT_EQ(std::vector<uint8_t>(after.begin() + long(tail) + 2, after.begin() + long(tailEnd)),
              std::vector<uint8_t>(recipe.unusedTail.begin() + 2, recipe.unusedTail.end()));
    EXPECT_EQ(opened->state.moduleChain.unusedOffset, tail);
    EXPECT_EQ(opened->state.moduleChain.unusedLength, recipe.unusedTail.size());
  }
  auto opened = openImage(dir.path(), "IMG.BIN");
  const int carried = moduleNumber(*opened, recipe.extraModules.front().type);
  ASSERT_GT(carried, 0);
  ASSERT_TRUE(removeImageModule(opened->state, carried).ok);
  const std::vector<uint8_t> after = savedImage(*opened);
  const ModuleChain chain = readModuleChain(ByteView(after), facts.sizeClass);
  ASSERT_EQ(chain.status, ChainStatus::Measured);
  EXPECT_EQ(chain.unusedLength, 0u);
  EXPECT_TRUE(std::all_of(after.begin() + long(chain.end()), after.begin() + long(tailEnd),
                          [](uint8_t b) { return b == 0xFF; }));
}

}  // namespace

// Bytes that do not pack.
std::vector<uint8_t> noise(size_t size, uint32_t seed) {
  std::minstd_rand rng(seed);
  std::vector<uint8_t> bytes(size);
  for (uint8_t& b : bytes) b = uint8_t(rng() >> 7);
  return bytes;
}

// The split layout: every front end numbers the modules of both runs from 0
// in image order and names the run each lies in; the load finds setup
// modules in either run; a wrong header sum inside the low run is damage.
TEST(SplitChain, BothRunsAreListedNumberedAndChecked) {
  TempDir dir;
  ImageFacts facts;
  ImageSpec recipe = fieldLayoutSpec(FieldLayout::SplitChain);
  recipe.setupModulesInLowRun.push_back(layout::kTypeItems);
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), recipe, &facts)) << facts.error;
  ASSERT_EQ(facts.lowRunModules.size(), 7u);
  auto opened = openImage(dir.path(), "IMG.BIN");
  EXPECT_TRUE(opened->state.moduleChain.split());
  EXPECT_FALSE(opened->state.itemStoreShared);  // the item module of the low run
  ASSERT_GE(opened->state.itemStore.size(), facts.itemStore.size());
  EXPECT_TRUE(std::equal(facts.itemStore.begin(), facts.itemStore.end(), opened->state.itemStore.begin()));
  const std::vector<ImageModule> listed = listImageModules(ByteView(opened->bytes), opened->state);
  const CommandResult list = runCommand(shellQuote(builtProgram("tarvex6-modules")) + " list " +
                                        shellQuote(dir.file("IMG.BIN")));
  ASSERT_EQ(list.status, 0) << list.output;
  std::istringstream lines(list.output);
  std::string line;
  for (const ImageModule& m : listed) {
    const bool low = size_t(m.index) < facts.lowRunModules.size();
    EXPECT_EQ(m.run == ModuleRun::Low, low) << m.index;
    EXPECT_EQ(m.system, size_t(m.index) == facts.lowRunModules.size());
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream words(line);
    int number = -1;
    words >> number;
    EXPECT_EQ(number, m.index);
    EXPECT_EQ(line.substr(line.rfind(' ') + 1), low ? "low" : "main") << line;
  }
  // The room of each run: the erased flash behind the low run up to the
  // chain start is the low run's.
  const ModuleChain& chain = opened->state.moduleChain;
  const uint64_t lowRoom = chain.lowRoomEnd - chain.lowRunEnd;
  EXPECT_EQ(chain.lowRunEnd, facts.lowRunModules.back().offset + facts.lowRunModules.back().length);
  ASSERT_GT(lowRoom, 0u);
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_NE(line.find(" bytes free for modules in the main chain, " + std::to_string(lowRoom) + " in the low run"),
            std::string::npos) << line;
  const ImageReport report = reportImage(ByteView(opened->bytes), loadRefusalText);
  ASSERT_TRUE(report.ok) << loadRefusalText(report.refusal);
  EXPECT_TRUE(hasLine(report.text, "  low run at 0x0, 7 modules")) << report.text;
  EXPECT_TRUE(hasLine(report.text, "  main chain at 0x20000, " + std::to_string(facts.modules.size()) + " modules"));

  // Its store would not reach the item module in the low run: the save refuses.
  opened->state.modified = true;
  const SaveResult refused = save(*opened);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("item module lies in the run of modules at offset 0"), std::string::npos)
      << refused.error;
  EXPECT_EQ(readFileBytes(dir.file("IMG.BIN")), opened->bytes);

  // A wrong header sum in the run's third module: damage, named by its header.
  std::vector<uint8_t> image = opened->bytes;
  const ModuleFacts& third = facts.lowRunModules[2];
  image[third.offset + layout::kHdrSum] ^= 0x5A;
  ASSERT_TRUE(writeFileBytes(dir.file("BAD.BIN"), image));
  auto bad = openImage(dir.path(), "BAD.BIN");
  ASSERT_EQ(bad->loaded.damaged.size(), 1u);
  EXPECT_EQ(bad->loaded.damaged[0].offset, third.offset);
  EXPECT_EQ(bad->loaded.damaged[0].reason, "header checksum wrong");
  EXPECT_EQ(bad->state.moduleChain.lowRun.size(), 7u);
}

// Changes in the low run: it is laid down anew from offset 0, may grow up
// to the chain start, erases only its own old span behind it; every module
// unpacks with lhasa after each save; what does not fit is the overflow.
TEST(SplitChain, AddReplaceRemoveInTheLowRun) {
  NEED_TOOL(Tool::Lhasa);
  TempDir dir, scratch;
  ImageFacts facts;
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), fieldLayoutSpec(FieldLayout::SplitChain), &facts)) << facts.error;
  const std::vector<uint8_t> original = readFileBytes(dir.file("IMG.BIN"));
  std::vector<uint8_t> rom(0x3000);
  for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t("low run option ROM "[i % 19] + (i / 1024));
  const auto lowNames = [](const ModuleChain& c) {
    std::vector<std::string> n;
    for (const ChainedModule& m : c.lowRun) n.push_back(m.name);
    return n;
  };
  const auto saveAndCheck = [&](Opened& o) {
    const std::vector<uint8_t> after = savedImage(o);
    expectLhasaReadsEveryModule(after, facts.sizeClass, scratch.path());
    const ModuleChain c = readModuleChain(ByteView(after), facts.sizeClass);
    // The main chain as it was, the erased flash up to it.
    EXPECT_EQ(c.chainStart, facts.chainStart);
    EXPECT_EQ(c.modules.size(), facts.modules.size());
    EXPECT_TRUE(std::all_of(after.begin() + long(c.lowRunEnd), after.begin() + long(c.chainStart),
                            [](uint8_t b) { return b == 0xFF; }));
    return c;
  };
  const auto numberOf = [](const Opened& o, const std::string& name) {
    return findImageModule(listImageModules(ByteView(o.state.editedImage), o.state, false), name, nullptr);
  };

  // Add into the low run (asked for), then without a run asked for while the
  // chain has no room: it goes where the room is.
  auto o = openImage(dir.path(), "IMG.BIN");
  NewModule added;
  added.content = rom;
  added.loadAddress = "4086:0";
  added.name = "LOWROM.BIN";
  added.run = ModuleRun::Low;
  ModuleEdit e = addImageModule(o->state, added);
  ASSERT_TRUE(e.ok) << moduleRefusalText(e.refusal);
  ModuleChain c = saveAndCheck(*o);
  ASSERT_EQ(c.lowRun.size(), facts.lowRunModules.size() + 1);
  EXPECT_EQ(c.lowRun.back().name, "LOWROM.BIN");

  // Without a run asked for, a module too large for the chain's room goes
  // into the low run.
  o = openImage(dir.path(), "IMG.BIN");
  NewModule roomy = added;
  roomy.run.reset();
  roomy.name = "ROOMY.BIN";
  roomy.content = noise(o->state.moduleChain.roomEnd - uint32_t(o->state.moduleChain.tailEnd()) + 0x100, 3);
  ASSERT_LT(roomy.content.size(), size_t(o->state.moduleChain.lowRoomEnd - o->state.moduleChain.lowRunEnd));
  e = addImageModule(o->state, roomy);
  ASSERT_TRUE(e.ok) << moduleRefusalText(e.refusal);
  EXPECT_EQ(o->state.moduleChain.lowRun.back().name, "ROOMY.BIN");
  c = saveAndCheck(*o);
  o = openImage(dir.path(), "IMG.BIN");
  e = removeImageModule(o->state, numberOf(*o, "ROOMY.BIN"));
  ASSERT_TRUE(e.ok) << moduleRefusalText(e.refusal);
  c = saveAndCheck(*o);

  // Replace a module in the middle of the run by a larger one: the modules
  // behind it move up, the run grows.
  o = openImage(dir.path(), "IMG.BIN");
  const int ext = numberOf(*o, "EXTBIOS.BIN");
  ASSERT_GE(ext, 0);
  NewModule bigger;
  bigger.content = noise(0x6000, 1);
  const uint32_t endBefore = o->state.moduleChain.lowRunEnd;
  e = replaceImageModule(o->state, ext, bigger);
  ASSERT_TRUE(e.ok) << moduleRefusalText(e.refusal);
  c = saveAndCheck(*o);
  EXPECT_EQ(lowNames(c)[size_t(ext)], "EXTBIOS.BIN");
  EXPECT_GT(c.lowRunEnd, endBefore + 0x4000);

  // Remove it again: the run shrinks, its old span behind is erased.
  o = openImage(dir.path(), "IMG.BIN");
  e = removeImageModule(o->state, numberOf(*o, "EXTBIOS.BIN"));
  ASSERT_TRUE(e.ok) << moduleRefusalText(e.refusal);
  c = saveAndCheck(*o);
  EXPECT_EQ(c.lowRun.size(), facts.lowRunModules.size());
  EXPECT_LT(numberOf(*openImage(dir.path(), "IMG.BIN"), "EXTBIOS.BIN"), 0);

  // Too large for the room up to the chain start: the overflow, nothing changed.
  o = openImage(dir.path(), "IMG.BIN");
  const std::vector<uint8_t> before = o->state.editedImage;
  NewModule huge = added;
  huge.name = "HUGE.BIN";
  huge.content = noise(0x20000, 2);
  e = addImageModule(o->state, huge);
  EXPECT_FALSE(e.ok);
  EXPECT_EQ(moduleRefusalText(e.refusal).rfind("!! BIOS overflow by large code !! ", 0), 0u) << moduleRefusalText(e.refusal);
  EXPECT_NE(moduleRefusalText(e.refusal).find(" bytes missing"), std::string::npos);
  EXPECT_GT(e.refusal.missingBytes, 0u);
  EXPECT_EQ(o->state.editedImage, before);

  // tarvex6-modules add --run low.
  writeFileBytes(dir.file("ROM.BIN"), rom);
  const CommandResult cli = runCommand(shellQuote(builtProgram("tarvex6-modules")) + " add " +
                                       shellQuote(dir.file("IMG.BIN")) + " " + shellQuote(dir.file("ROM.BIN")) +
                                       " --load 4087:0 --name CLI.ROM --run low 2>&1");
  ASSERT_EQ(cli.status, 0) << cli.output;
  const std::vector<uint8_t> after = readFileBytes(dir.file("IMG.BIN"));
  expectLhasaReadsEveryModule(after, facts.sizeClass, scratch.path());
  EXPECT_EQ(readModuleChain(ByteView(after), facts.sizeClass).lowRun.back().name, "CLI.ROM");
  EXPECT_NE(original, after);
}
