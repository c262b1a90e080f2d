// The check of an image and the commands that show damaged images: every
// builder layout and the sample are sound; each kind of damage gives
// "DAMAGED" naming the module and status 1; a checksum pair off the rule is a
// warning with status 0; tarvex6-modules list and tarvex6-report print a
// damaged image with every module's state; the room left is the room the
// add measures; a run that writes says what it wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "built_image.h"
#include "damage_support.h"
#include "image/check.h"
#include "image_builder.h"
#include "test_support.h"

namespace {

std::vector<std::string> linesStartingWith(const std::string& text, const std::string& start) {
  std::vector<std::string> found;
  for (const std::string& l : linesOf(text))
    if (l.rfind(start, 0) == 0) found.push_back(l);
  return found;
}

CommandResult command(const std::string& program, const std::string& arguments) {
  return runCommand(shellQuote(builtProgram(program)) + " " + arguments + " 2>&1");
}

std::string writeImage(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  EXPECT_TRUE(writeFileBytes(dir.file(name), bytes));
  return dir.file(name);
}

// "NAME (type TTTT) at 0xOOOOOO", as the check names a module.
std::string where(const ModuleFacts& m) {
  char text[64];
  std::snprintf(text, sizeof text, " (type %04X) at 0x%06X", unsigned(m.type), unsigned(m.offset));
  return m.name + text;
}

// The default image with the module of the type damaged, written to
// dir/BAD.BIN; its path, the facts and the module in *f and *m.
std::string writeDamagedImage(const TempDir& dir, uint16_t type, damagetest::Damage how, ImageFacts& f,
                              ModuleFacts& m) {
  std::vector<uint8_t> image = build(ImageSpec{}, &f);
  m = damagetest::moduleOfType(f, type);
  damagetest::damage(image, m, how);
  return writeImage(dir, "BAD.BIN", image);
}

size_t indexOf(const ImageFacts& f, const ModuleFacts& m) {
  for (size_t i = 0; i < f.modules.size(); ++i)
    if (f.modules[i].offset == m.offset) return i;
  return f.modules.size();
}

// The "N bytes free for modules" line of tarvex6-modules list.
std::string listedRoom(const std::string& image) {
  const CommandResult list = command("tarvex6-modules", "list " + shellQuote(image));
  for (const std::string& l : linesOf(list.output))
    if (l.find(" bytes free for modules") != std::string::npos) return l;
  ADD_FAILURE() << list.output;
  return {};
}

TEST(CheckCommand, EveryBuilderLayoutAndTheSampleAreSound) {
  TempDir dir;
  std::string images;
  std::vector<std::string> names;
  for (uint32_t size : imageSizes()) {
    names.push_back("SIZE" + std::to_string(size / 1024) + ".BIN");
    ASSERT_TRUE(writeImageFile(dir.file(names.back()), imageSpecForSize(size)));
  }
  for (FieldLayout layout : kFieldLayouts) {
    names.push_back(std::string(fieldLayoutName(layout)) + ".BIN");
    ASSERT_TRUE(writeImageFile(dir.file(names.back()), fieldLayoutSpec(layout)));
  }
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  names.push_back("SAMPLE.BIN");
  for (const std::string& n : names) images += " " + shellQuote(dir.file(n));

  const CommandResult r = command("tarvex6-report", "--check" + images);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(r.output.find("DAMAGED"), std::string::npos) << r.output;
  for (const std::string& n : names) EXPECT_TRUE(hasLine(r.output, dir.file(n) + ": sound")) << n << "\n" << r.output;
  // Every line a state first.
  for (const std::string& l : linesOf(r.output))
    EXPECT_TRUE(l.empty() || l.rfind("ok       ", 0) == 0 || l.find(": sound") != std::string::npos) << l;

  // The default image against the builder's facts: the checksum place and
  // the sum recomputed here, the room to the boot extension.
  ImageFacts f;
  const std::vector<uint8_t> image = build(ImageSpec{}, &f);
  unsigned sum = 0;
  for (int64_t i = f.chainStart; i < f.imageChecksumOffset; ++i) sum += image[size_t(i)];
  char checksum[160];
  std::snprintf(checksum, sizeof checksum, "ok       checksum: stored pair %02X %02X at 0x%06llX, the rule gives %02X",
                unsigned(image[size_t(f.imageChecksumOffset)]), unsigned(image[size_t(f.imageChecksumOffset) + 1]),
                static_cast<unsigned long long>(f.imageChecksumOffset), sum & 0xFF);
  const std::string text = imageCheckText(checkImage(ByteView(image)), "IMG.BIN");
  EXPECT_EQ(linesStartingWith(text, checksum).size(), 1u) << checksum << "\n" << text;
  const std::vector<std::string> end = linesStartingWith(text, "ok       chain end: ");
  ASSERT_EQ(end.size(), 1u) << text;
  TempDir same;
  EXPECT_NE(end[0].find(", " + listedRoom(writeImage(same, "IMG.BIN", image)) + " (room up to 0x" ), std::string::npos)
      << text;
  char roomEnd[96];
  std::snprintf(roomEnd, sizeof roomEnd, "(room up to 0x%06llX, the boot extension)",
                static_cast<unsigned long long>(f.bootExtensionOffset));
  EXPECT_NE(end[0].find(roomEnd), std::string::npos) << end[0];
  EXPECT_EQ(linesStartingWith(text, "ok       module ").size(), f.modules.size()) << text;
  EXPECT_EQ(linesStartingWith(text, "ok       FixupDescriptor: ").size(), f.fixupTableOffsets.size()) << text;
  EXPECT_EQ(linesStartingWith(text, "ok       MEMINITENTRYPOINT: ").size(), f.memInitOffsets.size()) << text;
}

// Each kind of damage: status 1 and the module named with its state; the
// other modules stay ok.
TEST(CheckCommand, EachKindOfDamageNamesTheModule) {
  using damagetest::Damage;
  struct Case {
    const char* what;
    uint16_t type;
    Damage damage;
    const char* state;  // the state, or the start of it
  } cases[] = {
      {"flipped data byte", 0x4001, Damage::ChangedStoredByte, "bad CRC"},
      {"flipped bit in the item module", 0x40B5, Damage::FlippedBit, "bad CRC"},
      {"wrong CRC", 0x407C, Damage::WrongCrc, "bad CRC"},
      {"wrong header sum", 0x4002, Damage::HeaderSum, "bad header sum"},
      {"unknown method", 0x4001, Damage::UnknownMethod, "unknown method -lh7-"},
      {"tables that do not decode", 0x4029, Damage::BrokenTables, "does not decode ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ImageFacts f;
    ModuleFacts m;
    TempDir dir;
    const CommandResult r = command("tarvex6-report", "--check " + shellQuote(writeDamagedImage(dir, c.type, c.damage, f, m)));
    EXPECT_EQ(r.status, 1) << r.output;
    const std::vector<std::string> damaged = linesStartingWith(r.output, "DAMAGED  ");
    ASSERT_EQ(damaged.size(), 1u) << r.output;
    const std::string start = "DAMAGED  module " + std::to_string(indexOf(f, m)) + ": " + where(m) + ": " + c.state;
    EXPECT_EQ(damaged[0].rfind(start, 0), 0u) << start << "\n" << r.output;
    EXPECT_TRUE(hasLine(r.output, dir.file("BAD.BIN") + ": DAMAGED (1 check)")) << r.output;
  }

  // A file cut short inside a module: that module is named.
  ImageFacts f;
  const std::vector<uint8_t> image = build(ImageSpec{}, &f);
  const ModuleFacts& cut = damagetest::moduleOfType(f, 0x4002);
  TempDir dir;
  const std::string path = writeImage(dir, "CUT.BIN", std::vector<uint8_t>(image.begin(), image.begin() + cut.offset + 100));
  const CommandResult r = command("tarvex6-report", "--check " + shellQuote(path));
  EXPECT_EQ(r.status, 1) << r.output;
  EXPECT_EQ(linesStartingWith(r.output, "DAMAGED  size: ").size(), 1u) << r.output;
  EXPECT_TRUE(hasLine(r.output, "DAMAGED  module " + std::to_string(indexOf(f, cut)) + ": " + where(cut) +
                                    ": does not decode (it runs past the end of the file)"))
      << r.output;
}

TEST(CheckCommand, ChecksumOffTheRuleIsAWarningAndUsageErrorsAreTwo) {
  ImageFacts f;
  std::vector<uint8_t> image = build(ImageSpec{}, &f);
  ASSERT_GE(f.imageChecksumOffset, 0);
  image[size_t(f.imageChecksumOffset)] ^= 0x21;
  TempDir dir;
  const std::string off = writeImage(dir, "OFF.BIN", image);
  const CommandResult r = command("tarvex6-report", "--check " + shellQuote(off));
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(linesStartingWith(r.output, "warning  checksum: stored pair ").size(), 1u) << r.output;
  EXPECT_TRUE(hasLine(r.output, off + ": sound, 1 warning")) << r.output;

  // With a damaged image among them the status is 1; every image has its verdict.
  std::vector<uint8_t> bad = build(ImageSpec{}, &f);
  damagetest::damage(bad, damagetest::moduleOfType(f, 0x4001), damagetest::Damage::WrongCrc);
  const std::string damaged = writeImage(dir, "BAD.BIN", bad);
  const CommandResult both = command("tarvex6-report", "--check " + shellQuote(off) + " " + shellQuote(damaged));
  EXPECT_EQ(both.status, 1) << both.output;
  EXPECT_TRUE(hasLine(both.output, off + ": sound, 1 warning")) << both.output;
  EXPECT_TRUE(hasLine(both.output, damaged + ": DAMAGED (1 check)")) << both.output;

  EXPECT_EQ(command("tarvex6-report", "--check").status, 2);
  EXPECT_EQ(command("tarvex6-report", "--check " + shellQuote(dir.file("NONE.BIN"))).status, 1);
}

// A module that does not decode, in the string module the editor needs: the
// list and the report show every module with its state and exit 1; the
// report's setup tree names the module instead.
TEST(DamagedImageShown, ListAndReportPrintEveryModuleWithItsState) {
  using damagetest::Damage;
  struct Case {
    uint16_t type;
    Damage damage;
    const char* state;
    bool treeShown;
  } cases[] = {
      {0x4029, Damage::BrokenTables, "does not decode (", false},
      {0x40B5, Damage::WrongCrc, "bad CRC", false},
      {0x4002, Damage::HeaderSum, "bad header sum", true},
      {0x4001, Damage::UnknownMethod, "unknown method -lh7-", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    ImageFacts f;
    ModuleFacts m;
    TempDir dir;
    const std::string path = shellQuote(writeDamagedImage(dir, c.type, c.damage, f, m));

    const CommandResult list = command("tarvex6-modules", "list " + path);
    EXPECT_EQ(list.status, 1) << list.output;
    for (size_t i = 0; i < f.modules.size(); ++i) {
      const std::vector<std::string> row = linesStartingWith(list.output, std::to_string(i) + " ");
      ASSERT_EQ(row.size(), 1u) << list.output;
      const std::string state = row[0].substr(row[0].find(f.modules[i].name) + 13);
      EXPECT_EQ(state.rfind(f.modules[i].offset == m.offset ? c.state : "ok", 0), 0u) << row[0];
    }
    TempDir sound;
    EXPECT_TRUE(hasLine(list.output, listedRoom(writeImage(sound, "IMG.BIN", build(ImageSpec{}))))) << list.output;

    const CommandResult report = command("tarvex6-report", path);
    EXPECT_EQ(report.status, 1) << report.output;
    char row[32];
    std::snprintf(row, sizeof row, "  0x%06X  ", unsigned(m.offset));
    const std::vector<std::string> line = linesStartingWith(report.output, row);
    ASSERT_EQ(line.size(), 1u) << report.output;
    EXPECT_NE(line[0].find("  " + std::string(c.state)), std::string::npos) << line[0];
    const std::string notShown = "  not shown: " + where(m) + " is damaged (";
    EXPECT_EQ(linesStartingWith(report.output, notShown).size(), c.treeShown ? 0u : 1u) << report.output;
  }
}

// The room: the list's figure is the one the add goes by (the executable
// modules as the save stores them counted).  A module stored as it is of
// exactly that room fits; one byte more does not, and both are said before
// the module is put in.
TEST(RoomLeft, ListGivesTheRoomTheAddMeasures) {
  ImageFacts f;
  TempDir dir;
  const std::string image = writeImage(dir, "IMG.BIN", build(ImageSpec{}, &f));
  const std::string line = listedRoom(image);
  const uint64_t room = std::stoull(line);
  EXPECT_EQ(line, std::to_string(room) + " bytes free for modules");
  const CommandResult report = command("tarvex6-report", shellQuote(image));
  EXPECT_TRUE(hasLine(report.output, "  " + line)) << report.output;

  const std::string name = "FILL.BIN";  // header 27 bytes and the name, the end byte
  const size_t fits = size_t(room) - 27 - name.size() - 1;
  auto add = [&](size_t size, const std::string& output) {
    EXPECT_TRUE(writeFileBytes(dir.file(name), std::vector<uint8_t>(size, 0x5A)));
    return command("tarvex6-modules", "add " + shellQuote(image) + " " + shellQuote(dir.file(name)) +
                                          " --load 4003:0000 -0 -o " + shellQuote(dir.file(output)));
  };
  const CommandResult over = add(fits + 1, "OVER.BIN");
  EXPECT_EQ(over.status, 1) << over.output;
  EXPECT_NE(over.output.find(name + ": " + std::to_string(fits + 1) + " bytes stored as they are, " + line +
                             ": it does not fit, 1 bytes missing\n"),
            std::string::npos)
      << over.output;
  EXPECT_NE(over.output.find("!! BIOS overflow by large code !! 1 bytes missing"), std::string::npos) << over.output;
  const CommandResult full = add(fits, "FULL.BIN");
  EXPECT_EQ(full.status, 0) << full.output;
  EXPECT_NE(full.output.find(": it fits\n"), std::string::npos) << full.output;
  EXPECT_NE(full.output.find("IMG.BIN saved as " + dir.file("FULL.BIN") + " (" + std::to_string(f.modules.size() + 1) +
                             " modules, checksum ok)\n"),
            std::string::npos)
      << full.output;
  EXPECT_EQ(listedRoom(dir.file("FULL.BIN")), "0 bytes free for modules");
}

// A change in place says what it wrote and where the old image went; a
// refused one prints its reason and no such line.
TEST(SavedLine, ModulesCommandSaysWhatItWrote) {
  ImageFacts f;
  TempDir dir;
  const std::string image = writeImage(dir, "IMG.BIN", build(ImageSpec{}, &f));
  const CommandResult removed = command("tarvex6-modules", "remove " + shellQuote(image) + " LOGO.BIN");
  EXPECT_EQ(removed.status, 0) << removed.output;
  EXPECT_TRUE(hasLine(removed.output, "IMG.BIN saved (" + std::to_string(f.modules.size() - 1) +
                                          " modules, checksum ok); the image before the save is in BACKUP.BIN"))
      << removed.output;
  const CommandResult refused = command("tarvex6-modules", "remove " + shellQuote(image) + " LOGO.BIN");
  EXPECT_EQ(refused.status, 1) << refused.output;
  EXPECT_EQ(refused.output.find(" saved"), std::string::npos) << refused.output;
}

}  // namespace
