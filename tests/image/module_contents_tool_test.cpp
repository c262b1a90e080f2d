// tarvex6-modules and tarvex6-report on the contents of modules: info, microcode list, add and
// remove, acpi list, extract and replace, the checks of an option ROM
// replace, on builder images; iucode-tool lists the microcode module and
// iasl compiles and disassembles the DSDT as independent checks.  Every
// refusal leaves the image as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "file_bytes.h"
#include "image_builder.h"
#include "module_contents.h"
#include "oracles.h"
#include "save_check.h"
#include "test_support.h"

using savecheck::sameBytes;

namespace {

CommandResult modules(const std::string& arguments) {
  return runCommand(shellQuote(builtProgram("tarvex6-modules")) + " " + arguments + " 2>&1");
}

MicrocodeUpdateSpec update(uint32_t signature, uint32_t flags, uint32_t revision) {
  MicrocodeUpdateSpec s;
  s.signature = signature;
  s.platformFlags = flags;
  s.revision = revision;
  s.seed = signature ^ revision;
  return s;
}

OptionRomSpec realtekRom() {
  OptionRomSpec s;
  s.vendor = 0x10EC;
  s.device = 0x8139;
  s.blocks = 60;
  s.storedBytes = 23590;
  return s;
}

// An image with a microcode module, an ACPI module, a network ROM stored
// shorter than its size byte and a whole VGA ROM.
ImageSpec contentRecipe() {
  ImageSpec r;
  OptionRomSpec vga;
  vga.vendor = 0x1234;
  vga.device = 0x1111;
  vga.classCode = 0x030000;
  vga.blocks = 32;
  r.extraModules = {
      {0x4001, 0, "CPUCODE.BIN", microcodeModule({update(0x6B1, 0x10, 0x1C), update(0x686, 0x01, 0x08)})},
      {0x4003, 0, "ACPITBL.BIN", acpiModule()},
      {0x4086, 0, "NETROM.BIN", optionRom(realtekRom())},
      {0x4080, 0, "VGAROM.BIN", optionRom(vga)},
  };
  return r;
}

struct ContentImage {
  TempDir dir;
  std::string image = dir.file("IMG.BIN");
  ContentImage() { EXPECT_TRUE(writeImageFile(image, contentRecipe())); }
  std::string q() const { return shellQuote(image); }
};

void expectHas(const std::string& text, const std::vector<std::string>& parts) {
  for (const std::string& p : parts) EXPECT_NE(text.find(p), std::string::npos) << p << "\n---\n" << text;
}

// The updates iucode-tool lists in the microcode module: "sig 0x...,
// pf_mask 0x.., DATE, rev 0x...., size N" lines.
std::string iucodeList(const ContentImage& c) {
  const std::string file = c.dir.file("mc.out");
  EXPECT_EQ(modules("extract " + c.q() + " CPUCODE.BIN " + shellQuote(file)).status, 0);
  const CommandResult r = runCommand("LC_ALL=C " + iucodeToolCommand() + " -L " + shellQuote(file) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

}  // namespace

TEST(ModuleContentsCommand, InfoDescribesEachContentKind) {
  ContentImage c;
  struct Case {
    const char* module;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases{
      {"CPUCODE.BIN",
       {"  holds: CPU microcode updates\n  2 microcode updates\n",
        "  update 1: CPUID 0x000006B1 (family 6 model 11 stepping 1), platform flags 0x10, revision 0x1C, 2001-06-15, "
        "2048 bytes, checksum ok\n",
        "  update 2: CPUID 0x00000686 (family 6 model 8 stepping 6), platform flags 0x01, revision 0x8,"}},
      {"ACPITBL.BIN",
       {"  holds: ACPI tables\n  4 ACPI tables\n", "  RSDT at 0x0, 44 bytes,", "checksum filled at start-up\n",
        "  FACS at 0xA0, 64 bytes, no checksum\n", "  DSDT at 0xE0, 436 bytes,", "checksum ok\n"}},
      {"NETROM.BIN",
       {"  holds: option ROM (network, SCSI, RAID)\n  PCI option ROM: vendor 0x10EC", "device 0x8139",
        "  class 0x020000", "  size 30720 bytes (60 x 512), stored 23590 of 30720 bytes: checksum not checked\n"}},
      {"VGAROM.BIN",
       {"  holds: VGA option ROM\n", "class 0x030000", "  size 16384 bytes (32 x 512), checksum ok\n"}},
  };
  for (const Case& k : cases) {
    const CommandResult r = modules("info " + c.q() + " " + k.module);
    EXPECT_EQ(r.status, 0) << r.output;
    expectHas(r.output, k.lines);
  }
  EXPECT_EQ(modules("info " + c.q() + " NOSUCH.BIN").status, 1);
}

TEST(ModuleContentsCommand, TheReportShowsTheContents) {
  ContentImage c;
  const CommandResult r = runCommand(shellQuote(builtProgram("tarvex6-report")) + " " + c.q() + " 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  expectHas(r.output, {"Module contents\n  CPUCODE.BIN (type 4001): CPU microcode updates\n    2 microcode updates\n"
                       "    update 1: CPUID 0x000006B1 (family 6 model 11 stepping 1)",
                       "  ACPITBL.BIN (type 4003): ACPI tables\n    4 ACPI tables\n    RSDT at 0x0, 44 bytes",
                       "    DSDT at 0xE0, 436 bytes",
                       "  NETROM.BIN (type 4086): option ROM (network, SCSI, RAID)\n    PCI option ROM: vendor 0x10EC",
                       "    size 30720 bytes (60 x 512), stored 23590 of 30720 bytes: checksum not checked\n",
                       "  VGAROM.BIN (type 4080): VGA option ROM\n"});
}

TEST(ModuleContentsCommand, InfoNamesOptionRomVendorsFromThePciIdDatabase) {
  NEED_TOOL(Tool::PciIds);
  ContentImage c;
  const CommandResult r = modules("info " + c.q() + " NETROM.BIN");
  // Both IDs stand in every pci.ids since long ago; their names differ
  // between releases, so only their start is compared.
  expectHas(r.output, {"vendor 0x10EC (Realtek", "device 0x8139 (RTL-81", "class 0x020000 (Network controller"});
}

TEST(ModuleContentsCommand, MicrocodeAddReplaceAndRemoveAreReadBackByIucodeTool) {
  NEED_TOOL(Tool::Iucode);
  ContentImage c;
  expectHas(iucodeList(c), {"001/001: sig 0x000006b1, pf_mask 0x10, 2001-06-15, rev 0x001c, size 2048",
                            "001/002: sig 0x00000686, pf_mask 0x01, 2001-06-15, rev 0x0008, size 2048"});
  const std::string file = c.dir.file("new.bin");
  MicrocodeUpdateSpec dated = update(0x6B4, 0x20, 0x02);
  dated.date = 0x03142002;
  ASSERT_TRUE(writeFileBytes(file, microcodeModule({update(0x6B1, 0x10, 0x1D), dated})));
  CommandResult r = modules("microcode add " + c.q() + " " + shellQuote(file));
  ASSERT_EQ(r.status, 0) << r.output;
  expectHas(r.output, {"replaced CPUID 0x000006B1 flags 0x00000010 revision 0x0000001C by revision 0x0000001D\n",
                       "added CPUID 0x000006B4 flags 0x00000020 revision 0x00000002\n"});
  std::string listed = iucodeList(c);
  expectHas(listed, {"001/001: sig 0x000006b1, pf_mask 0x10, 2001-06-15, rev 0x001d, size 2048",
                     "001/002: sig 0x00000686, pf_mask 0x01, 2001-06-15, rev 0x0008, size 2048",
                     "001/003: sig 0x000006b4, pf_mask 0x20, 2002-03-14, rev 0x0002, size 2048"});
  r = modules("microcode list " + c.q());
  expectHas(r.output, {"1 CPUID 0x000006B1", "3 CPUID 0x000006B4 (family 6 model 11 stepping 4), platform flags 0x20, "
                                             "revision 0x2, 2002-03-14, 2048 bytes, checksum ok\n"});

  ASSERT_EQ(modules("microcode remove " + c.q() + " 0x686").status, 0);
  listed = iucodeList(c);
  EXPECT_EQ(listed.find("sig 0x00000686"), std::string::npos) << listed;
  expectHas(listed, {"001/002: sig 0x000006b4"});
  // The image is still one the editor opens with every module intact, and
  // the module stored uncompressed stays so.
  r = modules("list " + c.q());
  EXPECT_EQ(r.output.find(" bad"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("-lh0-     4096     4096 4001:0000 CPUCODE.BIN"), std::string::npos) << r.output;
}

TEST(ModuleContentsCommand, RefusalsNameWhatIsWrongAndChangeNothing) {
  ContentImage c;
  const std::vector<uint8_t> before = readFileBytes(c.image);
  MicrocodeUpdateSpec badSum = update(0x6B4, 0x10, 1);
  badSum.checksumError = 3;
  OptionRomSpec badRom;
  badRom.checksumError = 1;
  const std::vector<std::pair<std::string, std::vector<uint8_t>>> files{
      {"older.bin", microcodeUpdate(update(0x6B1, 0x10, 0x10))},
      {"badsum.bin", microcodeUpdate(badSum)},
      {"intel.rom", optionRom({})},
      {"bad.rom", optionRom(badRom)},
      {"facp.aml", acpiTable({.signature = "FACP", .bodySize = 80})},
  };
  for (const auto& [name, bytes] : files) ASSERT_TRUE(writeFileBytes(c.dir.file(name), bytes));
  const std::string f = c.dir.file("");
  struct Case {
    std::string arguments;
    int status;
    std::string text;
  };
  const std::vector<Case> cases{
      {"microcode add " + c.q() + " " + f + "older.bin", 1,
       "!! The module holds CPUID 0x000006B1 flags 0x00000010 revision 0x0000001C, newer than the file's revision "
       "0x00000010 (--force puts the older one in) !!"},
      {"microcode add " + c.q() + " " + f + "badsum.bin", 1, "has a wrong checksum"},
      {"microcode remove " + c.q() + " 6B4", 1, "!! The module holds no update for CPUID 0x000006B4 !!"},
      {"microcode remove " + c.q() + " xyz", 1, "!! xyz is no CPUID"},
      {"acpi replace " + c.q() + " DSDT " + f + "facp.aml", 1, "!! The file holds a table FACP, not DSDT !!"},
      {"acpi replace " + c.q() + " SSDT " + f + "facp.aml", 1, "!! The module holds no table SSDT !!"},
      {"replace " + c.q() + " NETROM.BIN " + f + "intel.rom", 1,
       "!! The new option ROM is for 8086:1229 (Intel Corporation"},
      {"replace " + c.q() + " NETROM.BIN " + f + "bad.rom --force", 1, "do not sum to 0"},
      {"replace " + c.q() + " VGAROM.BIN " + f + "older.bin", 1, "is no option ROM"},
      {"microcode list " + c.q() + " --force", 2, "--force does not go with microcode list"},
      {"acpi extract " + c.q() + " DSDT", 2, "wrong number of operands for acpi extract"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.arguments);
    const CommandResult r = modules(k.arguments);
    EXPECT_EQ(r.status, k.status) << r.output;
    EXPECT_NE(r.output.find(k.text), std::string::npos) << r.output;
    EXPECT_TRUE(sameBytes(readFileBytes(c.image), before));
  }
  EXPECT_FALSE(std::filesystem::exists(c.dir.file("BACKUP.BIN")));
  // An image without the module the job works on.
  ImageSpec bare;
  bare.extraModules.clear();
  const std::string none = c.dir.file("NONE.BIN");
  ASSERT_TRUE(writeImageFile(none, bare));
  const std::vector<uint8_t> bareBytes = readFileBytes(none);
  CommandResult missing = modules("microcode add " + shellQuote(none) + " " + f + "older.bin");
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.output.find("!! The image has no module of type 4001 (CPU microcode updates) !! (add IMAGE FILE "
                                "--load 4001:0 puts one in)"),
            std::string::npos)
      << missing.output;
  missing = modules("acpi list " + shellQuote(none));
  EXPECT_NE(missing.output.find("!! The image has no module of type 4003 (ACPI tables) !!"), std::string::npos)
      << missing.output;
  EXPECT_TRUE(sameBytes(readFileBytes(none), bareBytes));
  // The other device's ROM goes in with --force, saved under a new name.
  const std::string output = c.dir.file("OUT.BIN");
  const CommandResult r = modules("replace " + c.q() + " NETROM.BIN " + f + "intel.rom --force -o " + shellQuote(output));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_TRUE(sameBytes(readFileBytes(c.image), before));
  expectHas(modules("info " + shellQuote(output) + " NETROM.BIN").output,
            {"vendor 0x8086", "size 8192 bytes (16 x 512), checksum ok"});
}

TEST(ModuleContentsCommand, AnIaslDsdtIsReplacedExtractedAndDisassembledAgain) {
  NEED_TOOL(Tool::Iasl);
  ContentImage c;
  const std::string asl = "DefinitionBlock (\"\", \"DSDT\", 2, \"TOVAK\", \"TX6NEW\", 0x00002000)\n"
                          "{\n"
                          "    Name (TVXV, 0x2A)\n"
                          "    Method (TVXM, 1, NotSerialized)\n"
                          "    {\n"
                          "        Return (Add (Arg0, TVXV))\n"
                          "    }\n"
                          "}\n";
  ASSERT_TRUE(writeFileBytes(c.dir.file("dsdt.asl"), std::vector<uint8_t>(asl.begin(), asl.end())));
  const std::string cd = "cd " + shellQuote(c.dir.path()) + " && LC_ALL=C ";
  CommandResult r = runCommand(cd + "iasl -p dsdt dsdt.asl 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  // The checksum byte cut to 0: the replace sets it.
  std::vector<uint8_t> aml = readFileBytes(c.dir.file("dsdt.aml"));
  ASSERT_GT(aml.size(), 36u);
  aml[9] = 0;
  ASSERT_TRUE(writeFileBytes(c.dir.file("dsdt.aml"), aml));

  r = modules("acpi replace " + c.q() + " dsdt " + shellQuote(c.dir.file("dsdt.aml")));
  ASSERT_EQ(r.status, 0) << r.output;
  r = modules("acpi list " + c.q());
  expectHas(r.output, {"RSDT at 0x0", "FACS at 0xA0",
                       "DSDT at 0xE0, " + std::to_string(aml.size()) +
                           " bytes, revision 2, OEM \"TOVAK\" \"TX6NEW\" 0x2000, creator \"INTL\"",
                       "checksum ok\n"});
  r = modules("acpi extract " + c.q() + " DSDT " + shellQuote(c.dir.file("out.aml")));
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> out = readFileBytes(c.dir.file("out.aml"));
  uint8_t sum = 0;
  for (uint8_t b : out) sum = uint8_t(sum + b);
  EXPECT_EQ(sum, 0);
  r = runCommand(cd + "iasl -d out.aml 2>&1");
  ASSERT_EQ(r.status, 0) << r.output;
  const std::vector<uint8_t> dsl = readFileBytes(c.dir.file("out.dsl"));
  const std::string text(dsl.begin(), dsl.end());
  expectHas(text, {"DefinitionBlock (\"\", \"DSDT\", 2, \"TOVAK\", \"TX6NEW\", 0x00002000)", "Name (TVXV, 0x2A)",
                   "Method (TVXM, 1, NotSerialized)"});
  EXPECT_EQ(text.find("Invalid checksum"), std::string::npos) << text;
}
