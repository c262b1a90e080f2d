// The readers of module contents (microcode updates, PCI option ROMs, ACPI
// tables), their descriptions in words and the content changes of the
// microcode and ACPI jobs, on contents the builder makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_bytes.h"
#include "image/contents/acpi.h"
#include "image/contents/microcode.h"
#include "image/contents/option_rom.h"
#include "image/contents/pci_ids.h"
#include "image/module_types.h"
#include "module_contents.h"
#include "test_support.h"
#include "texts/reasons.h"

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

struct UpdateFacts {
  uint32_t signature, flags, revision;
  bool operator==(const UpdateFacts&) const = default;
};
std::vector<UpdateFacts> factsOf(const std::vector<uint8_t>& content) {
  std::vector<UpdateFacts> f;
  for (const MicrocodeUpdate& u : readMicrocodeUpdates(ByteView(content)).updates) {
    EXPECT_TRUE(u.sumOk);
    f.push_back({u.signature, u.platformFlags, u.revision});
  }
  return f;
}

MicrocodeUpdateSpec update(uint32_t signature, uint32_t flags, uint32_t revision) {
  MicrocodeUpdateSpec s;
  s.signature = signature;
  s.platformFlags = flags;
  s.revision = revision;
  s.seed = signature + revision;
  return s;
}

}  // namespace

TEST(MicrocodeContent, UpdatesAreDescribedWithCpuidDateSizeAndSum) {
  MicrocodeUpdateSpec bad = update(0x00000F29, 0x02, 0x2E);
  bad.checksumError = 1;
  MicrocodeUpdateSpec big = update(0x000106A5, 0x03, 0x11);
  big.dataSize = 3024;
  big.totalSize = 3072;
  big.date = 0x12312008;
  std::vector<uint8_t> content = microcodeModule({update(0x6B1, 0x10, 0x1C), bad, big, update(0x20F12, 0x01, 5)});
  content.insert(content.end(), 20, 0xFF);
  const std::string text = joined(describeMicrocode(ByteView(content)));
  for (const char* expected :
       {"4 microcode updates\n",
        "update 1: CPUID 0x000006B1 (family 6 model 11 stepping 1), platform flags 0x10, revision 0x1C, 2001-06-15, "
        "2048 bytes, checksum ok\n",
        "update 2: CPUID 0x00000F29 (family 15 model 2 stepping 9), platform flags 0x02, revision 0x2E, 2001-06-15, "
        "2048 bytes, checksum bad\n",
        "update 3: CPUID 0x000106A5 (family 6 model 26 stepping 5), platform flags 0x03, revision 0x11, 2008-12-31, "
        "3072 bytes, checksum ok\n",
        "(family 15 model 33 stepping 2)",
        "20 bytes behind the updates are no update (shorter than an update header (20 bytes))\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(MicrocodeContent, AddReplacesOlderRevisionsAppendsNewOnesAndRefusesWhatIsWrong) {
  const std::vector<uint8_t> module = microcodeModule({update(0x6B1, 0x10, 0x1C), update(0x686, 0x01, 0x08)});
  const std::vector<uint8_t> tail{0x00, 0x00, 0x00, 0x00};
  std::vector<uint8_t> withTail = module;
  withTail.insert(withTail.end(), tail.begin(), tail.end());
  MicrocodeUpdateSpec badSum = update(0x6B4, 0x10, 1);
  badSum.checksumError = 7;
  MicrocodeUpdateSpec version2 = update(0x6B4, 0x10, 1);
  version2.headerVersion = 2;
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    bool force;
    std::vector<UpdateFacts> expected;  // empty: refused
    const char* refusal;
  };
  const std::vector<Case> cases{
      {"a newer revision replaces in place", microcodeUpdate(update(0x6B1, 0x10, 0x1D)), false,
       {{0x6B1, 0x10, 0x1D}, {0x686, 0x01, 0x08}}, ""},
      {"another CPUID goes behind", microcodeUpdate(update(0x6B4, 0x10, 0x02)), false,
       {{0x6B1, 0x10, 0x1C}, {0x686, 0x01, 0x08}, {0x6B4, 0x10, 0x02}}, ""},
      {"other platform flags go behind", microcodeUpdate(update(0x6B1, 0x20, 0x01)), false,
       {{0x6B1, 0x10, 0x1C}, {0x686, 0x01, 0x08}, {0x6B1, 0x20, 0x01}}, ""},
      {"two updates in one file", microcodeModule({update(0x686, 0x01, 0x0A), update(0x6B4, 0x10, 0x02)}), false,
       {{0x6B1, 0x10, 0x1C}, {0x686, 0x01, 0x0A}, {0x6B4, 0x10, 0x02}}, ""},
      {"a lower revision is refused", microcodeUpdate(update(0x6B1, 0x10, 0x1B)), false, {},
       "newer than the file's revision 0x0000001B (--force"},
      {"a lower revision with force", microcodeUpdate(update(0x6B1, 0x10, 0x1B)), true,
       {{0x6B1, 0x10, 0x1B}, {0x686, 0x01, 0x08}}, ""},
      {"a wrong checksum", microcodeUpdate(badSum), false, {}, "has a wrong checksum"},
      {"header version 2", microcodeUpdate(version2), false, {}, "header version 2 (1 expected)"},
      {"a cut file", std::vector<uint8_t>(module.begin(), module.begin() + 3000), false, {},
       "The update at byte 2048 of the file is no microcode update: total size 2048 runs past the end (952 bytes there)"},
      {"an empty file", {}, false, {}, "The microcode file is empty"},
  };
  const std::vector<uint8_t> noUpdates(4096, 0x90);
  const MicrocodeChange other = addMicrocodeUpdates(ByteView(noUpdates), ByteView(cases[0].file), true);
  EXPECT_FALSE(other.ok);
  EXPECT_EQ(contentRefusalText(other.refusal), "!! The module holds no microcode update (its first update header: header version 2425393296 (1 expected)) !!");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const MicrocodeChange r = addMicrocodeUpdates(ByteView(withTail), ByteView(c.file), c.force);
    if (c.expected.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(contentRefusalText(r.refusal).find(c.refusal), std::string::npos) << contentRefusalText(r.refusal);
      continue;
    }
    ASSERT_TRUE(r.ok) << contentRefusalText(r.refusal);
    EXPECT_EQ(factsOf(r.content), c.expected);
    // The bytes behind the updates stay behind them.
    ASSERT_GE(r.content.size(), tail.size());
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), r.content.end() - std::ptrdiff_t(tail.size())));
  }
}

TEST(MicrocodeContent, RemoveTakesOutACpuidOrOneOfItsFlags) {
  const std::vector<uint8_t> module =
      microcodeModule({update(0x6B1, 0x10, 0x1C), update(0x686, 0x01, 0x08), update(0x6B1, 0x20, 0x03)});
  const uint32_t flags20 = 0x20, flags40 = 0x40;
  struct Case {
    uint32_t cpuid;
    const uint32_t* flags;
    std::vector<UpdateFacts> expected;
    const char* refusal;
  };
  const std::vector<Case> cases{
      {0x6B1, nullptr, {{0x686, 0x01, 0x08}}, ""},
      {0x6B1, &flags20, {{0x6B1, 0x10, 0x1C}, {0x686, 0x01, 0x08}}, ""},
      {0x6B1, &flags40, {}, "holds no update for CPUID 0x000006B1 flags 0x00000040"},
      {0x6B4, nullptr, {}, "holds no update for CPUID 0x000006B4"},
  };
  for (const Case& c : cases) {
    const MicrocodeChange r = removeMicrocodeUpdates(ByteView(module), c.cpuid, c.flags);
    if (c.expected.empty()) {
      EXPECT_FALSE(r.ok);
      EXPECT_NE(contentRefusalText(r.refusal).find(c.refusal), std::string::npos) << contentRefusalText(r.refusal);
    } else {
      ASSERT_TRUE(r.ok) << contentRefusalText(r.refusal);
      EXPECT_EQ(factsOf(r.content), c.expected);
    }
  }
  const std::vector<uint8_t> one = microcodeModule({update(0x6B1, 0x10, 0x1C)});
  const MicrocodeChange last = removeMicrocodeUpdates(ByteView(one), 0x6B1, nullptr);
  EXPECT_FALSE(last.ok);
  EXPECT_NE(contentRefusalText(last.refusal).find("No update would be left"), std::string::npos);
}

TEST(OptionRomContent, IdsNamesClassSizeAndSumOrTheStoredPart) {
  TempDir dir;
  const std::string ids = dir.file("pci.ids");
  const std::string database("# comment\n"
                                  "10ec  Realtek Semiconductor Co., Ltd.\n"
                                  "\t8139  RTL-8100/8101L/8139 PCI Fast Ethernet Adapter\n"
                                  "\t\t10ec 8139  a subsystem\n"
                                  "8086  Intel Corporation\n"
                                  "\t1229  82557/8/9/0/1 Ethernet Pro 100\n"
                                  "C 02  Network controller\n"
                                  "\t00  Ethernet controller\n"
                                  "C 03  Display controller\n");
  writeFileBytes(ids, std::vector<uint8_t>(database.begin(), database.end()));
  OptionRomSpec realtek{.vendor = 0x10EC, .device = 0x8139, .classCode = 0x020000, .blocks = 60, .storedBytes = 23590};
  OptionRomSpec vga{.vendor = 0x1234, .device = 0x5678, .classCode = 0x030000, .revision = 2, .blocks = 64};
  OptionRomSpec realtekWhole = realtek;
  realtekWhole.storedBytes = 0;
  OptionRomSpec badSum{.blocks = 8, .checksumError = 1};
  struct Case {
    const char* what;
    std::vector<uint8_t> rom;
    std::string idsPath;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"whole, named", optionRom({}), ids,
       {"PCI option ROM: vendor 0x8086 (Intel Corporation), device 0x1229 (82557/8/9/0/1 Ethernet Pro 100)",
        "class 0x020000 (Network controller, Ethernet controller), revision 0x08",
        "size 8192 bytes (16 x 512), checksum ok"}},
      {"stored shorter than its size byte", optionRom(realtek), ids,
       {"PCI option ROM: vendor 0x10EC (Realtek Semiconductor Co., Ltd.), device 0x8139 (RTL-8100/8101L/8139 PCI Fast "
        "Ethernet Adapter)",
        "class 0x020000 (Network controller, Ethernet controller), revision 0x08",
        "size 30720 bytes (60 x 512), stored 23590 of 30720 bytes: checksum not checked"}},
      {"IDs the database does not know", optionRom(vga), ids,
       {"PCI option ROM: vendor 0x1234, device 0x5678", "class 0x030000 (Display controller), revision 0x02",
        "size 32768 bytes (64 x 512), checksum ok"}},
      {"no database", optionRom({}), dir.file("none.ids"),
       {"PCI option ROM: vendor 0x8086, device 0x1229", "class 0x020000, revision 0x08",
        "size 8192 bytes (16 x 512), checksum ok"}},
      {"a wrong sum", optionRom(badSum), ids,
       {"PCI option ROM: vendor 0x8086 (Intel Corporation), device 0x1229 (82557/8/9/0/1 Ethernet Pro 100)",
        "class 0x020000 (Network controller, Ethernet controller), revision 0x08",
        "size 4096 bytes (8 x 512), checksum bad"}},
      {"no ROM", std::vector<uint8_t>(100, 0x90), ids, {"no option ROM (no 55 AA at its start), 100 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(describeOptionRom(ByteView(c.rom), c.idsPath), c.lines);
  }
  // Through the type table: both option ROM types read their content.
  EXPECT_EQ(describeModuleContent(moduletype::kVgaRom, ByteView(optionRom(vga)), ids), cases[2].lines);
  EXPECT_EQ(describeModuleContent(moduletype::kOptionRom, ByteView(optionRom({})), ids), cases[0].lines);

  // The checks of a replace.
  const std::vector<uint8_t> old = optionRom({});
  struct Replace {
    const char* what;
    std::vector<uint8_t> rom;
    bool force;
    const char* refusal;  // "" when accepted
  };
  const std::vector<Replace> replaces{
      {"same device, new build", optionRom({.blocks = 32, .seed = 9}), false, ""},
      {"another device",
       optionRom(realtekWhole), false,
       "!! The new option ROM is for 10EC:8139 (Realtek Semiconductor Co., Ltd. RTL-8100/8101L/8139 PCI Fast Ethernet "
       "Adapter), the module's for 8086:1229 (Intel Corporation 82557/8/9/0/1 Ethernet Pro 100) (--force puts it in "
       "all the same) !!"},
      {"another device with force", optionRom(realtekWhole), true, ""},
      {"a wrong sum", optionRom(badSum), true, "do not sum to 0"},
      {"shorter than its size byte", optionRom({.storedBytes = 5000}), true, "holds 5000 of the 8192 bytes"},
      {"no ROM", std::vector<uint8_t>(4096, 0), true, "is no option ROM"},
  };
  for (const Replace& r : replaces) {
    SCOPED_TRACE(r.what);
    const std::string problem = contentRefusalText(optionRomReplaceProblem(ByteView(old), ByteView(r.rom), r.force, ids));
    if (!*r.refusal)
      EXPECT_EQ(problem, "");
    else
      EXPECT_NE(problem.find(r.refusal), std::string::npos) << problem;
  }
}

TEST(AcpiContent, TablesAreListedAndOnlyTheDsdtSumIsChecked) {
  std::vector<uint8_t> content = acpiModule();
  std::string text = joined(describeAcpiTables(ByteView(content)));
  for (const char* expected :
       {"4 ACPI tables\n",
        "RSDT at 0x0, 44 bytes, revision 1, OEM \"TOVAK\" \"TX6BOARD\" 0x1000, creator \"TVX6\" 0x10000, checksum "
        "filled at start-up\n",
        "FACP at 0x2C, 116 bytes, revision 1",
        "FACS at 0xA0, 64 bytes, no checksum\n",
        "DSDT at 0xE0, 436 bytes, revision 1, OEM \"TOVAK\" \"TX6BOARD\" 0x1000, creator \"TVX6\" 0x10000, checksum "
        "ok\n"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // A DSDT whose sum is wrong, and bytes behind the tables.
  content = acpiModule({{.signature = "DSDT", .bodySize = 10, .sumRight = false}});
  content.insert(content.end(), 7, 0xFF);
  text = joined(describeAcpiTables(ByteView(content)));
  EXPECT_NE(text.find("checksum bad\n7 bytes behind the tables are no table\n"), std::string::npos) << text;
}

TEST(AcpiContent, ReplaceSetsTheChecksumMovesTheTablesBehindAndRefusesOthers) {
  const std::vector<uint8_t> module = acpiModule({{.signature = "RSDT", .bodySize = 8, .sumRight = false},
                                                  {.signature = "DSDT", .bodySize = 100},
                                                  {.signature = "BOOT", .bodySize = 4, .sumRight = false}});
  const std::vector<uint8_t> boot(module.end() - 40, module.end());
  AcpiTableSpec bigger{.signature = "DSDT", .bodySize = 300, .oemTableId = "NEWTABLE", .sumRight = false, .seed = 5};
  const std::vector<uint8_t> table = acpiTable(bigger);
  const AcpiChange r = replaceAcpiTable(ByteView(module), "dsdt", ByteView(table));
  ASSERT_TRUE(r.ok) << contentRefusalText(r.refusal);
  const AcpiTables tables = readAcpiTables(ByteView(r.content));
  ASSERT_EQ(tables.tables.size(), 3u);
  EXPECT_EQ(tables.tables[1].oemTableId, "NEWTABLE");
  EXPECT_EQ(tables.tables[1].length, 336u);
  EXPECT_TRUE(tables.tables[1].sumOk);
  EXPECT_EQ(tables.tables[1].checksum, r.checksum);
  EXPECT_EQ(std::vector<uint8_t>(r.content.end() - 40, r.content.end()), boot);
  EXPECT_EQ(r.content.size(), module.size() + 200);

  std::vector<uint8_t> wrongLength = table;
  wrongLength.push_back(0);
  struct Refused {
    const char* signature;
    std::vector<uint8_t> file;
    const char* refusal;
  };
  const std::vector<Refused> refused{
      {"FACP", table, "The module holds no table FACP"},
      {"RSDT", table, "The file holds a table DSDT, not RSDT"},
      {"DSDT", wrongLength, "its length field (336) is not its size (337)"},
      {"DSDT", std::vector<uint8_t>(12, 0), "is no ACPI table"},
  };
  for (const Refused& c : refused) {
    const AcpiChange bad = replaceAcpiTable(ByteView(module), c.signature, ByteView(c.file));
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(contentRefusalText(bad.refusal).find(c.refusal), std::string::npos) << contentRefusalText(bad.refusal);
  }
}

// The rules the load, the checks, the module edits and the rebuild read
// from the table, type by type; a type outside the table has none.
TEST(ModuleTypes, EachTypeCarriesItsRules) {
  using R = ModuleRebuildRule;
  using P = BootPatch;
  struct Rules {
    uint16_t type;
    bool executable, setupData;
    int loadedFrom;
    R rebuild;
    P patch;
    int selector;
    uint16_t arena;
  };
  const Rules rules[] = {
      {0x5000, false, false, 0, R::Copy, P::None, 0, 0},
      {0x4029, false, true, 0, R::FromStringStore, P::None, 0, 0},
      {0x40B5, false, true, 2, R::FromItemStore, P::None, 0, 0},
      {0x407F, false, true, 2, R::Copy, P::None, 0, 0},
      {0x4069, true, false, 0, R::Rebase, P::MemInit, 0, 0x3010},
      {0x407A, true, false, 0, R::Rebase, P::HtEntry, 0, 0},
      {0x407B, true, false, 0, R::Rebase, P::FixupTables, 1, 0x3011},
      {0x407C, true, false, 0, R::Rebase, P::FixupTables, 2, 0x3012},
      {0x3010, false, false, 0, R::Copy, P::None, 0, 0},
      {0x4001, false, false, 0, R::Copy, P::None, 0, 0},
      {0x4068, false, false, 0, R::Copy, P::None, 0, 0},
      {0x407D, false, false, 0, R::Copy, P::None, 0, 0},
  };
  for (const Rules& r : rules) {
    const ModuleTypeInfo info = moduleTypeInfo(r.type);
    EXPECT_EQ(isExecutableModuleType(r.type), r.executable) << std::hex << r.type;
    EXPECT_EQ(isSetupDataModuleType(r.type), r.setupData) << std::hex << r.type;
    EXPECT_EQ(info.loadedFromSizeClass, r.loadedFrom) << std::hex << r.type;
    EXPECT_EQ(info.rebuild, r.rebuild) << std::hex << r.type;
    EXPECT_EQ(info.bootPatch, r.patch) << std::hex << r.type;
    EXPECT_EQ(info.fixupSelector, r.selector) << std::hex << r.type;
    EXPECT_EQ(info.arenaType, r.arena) << std::hex << r.type;
  }
  EXPECT_EQ(arenaTypeOfPatch(BootPatch::MemInit), 0x3010);
  EXPECT_EQ(arenaTypeOfPatch(BootPatch::FixupTables, 1), 0x3011);
  EXPECT_EQ(arenaTypeOfPatch(BootPatch::FixupTables, 2), 0x3012);
  EXPECT_EQ(arenaTypeOfPatch(BootPatch::HtEntry), 0);
}

TEST(ModuleTypes, TheTableNamesEachTypeOnce) {
  const auto& table = moduleTypeTable();
  for (size_t i = 0; i < table.size(); ++i)
    for (size_t j = i + 1; j < table.size(); ++j) EXPECT_NE(table[i].type, table[j].type);
  EXPECT_EQ(moduleTypeText(moduletype::kMicrocode), "CPU microcode updates");
  EXPECT_EQ(moduleTypeText(0x4123), "module of type 4123");
  EXPECT_EQ(describeModuleContent(0x4123, ByteView(std::vector<uint8_t>(33, 1))),
            std::vector<std::string>{"33 bytes"});
}
