// The image report: the report of a builder image against the builder's
// facts, one edit against exactly the lines it must change, refused images;
// and tarvex6-report, run as the command it is, printing the same and
// leaving the directory as it was.
#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "damage_support.h"
#include "image/layout.h"
#include "image/report.h"
#include "built_image.h"
#include "image_builder.h"
#include "oracles.h"
#include "shell/load_flow.h"
#include "shell/save_flow.h"
#include "shell/session.h"
#include "test_support.h"
#include "tui/console.h"
#include "tui/headless.h"
#include "texts/reasons.h"

namespace {

std::string writeImage(const TempDir& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = dir.file(name);
  EXPECT_TRUE(writeWorkFile(path, bytes));
  return path;
}

// The report of the image file, made in process: status 0 with the text,
// or 1 with the refusal, as the command gives them.
CommandResult report(const std::string& path) {
  const ImageReport r = reportImage(ByteView(readFileBytes(path)), loadRefusalText);
  CommandResult out;
  out.status = r.ok ? 0 : 1;
  out.output = r.ok ? r.text : loadRefusalText(r.refusal) + "\n";
  return out;
}

// Runs the command in the image's directory, where the editor's load would
// write its work files.
CommandResult reportCommand(const std::string& path) {
  const std::string dir = path.substr(0, path.rfind('/') + 1);
  return runCommand("cd " + shellQuote(dir) + " && " + shellQuote(builtProgram("tarvex6-report")) + " " +
                    shellQuote(path));
}

std::set<std::string> directoryEntries(const std::string& path) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(path.c_str())) {
    while (const dirent* e = ::readdir(d)) names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

std::string segmentText(const ImageFacts& f, uint16_t at) {
  std::string s;
  for (size_t i = at; i < f.systemSegment.size() && f.systemSegment[i] != 0; ++i) s += char(f.systemSegment[i]);
  return s;
}

// The report's line of a module whose content matches its CRC.
std::string moduleRow(size_t offset, char method, uint32_t packed, uint32_t original, uint16_t type,
                      uint16_t loadOffset, const std::string& name) {
  char line[160];
  std::snprintf(line, sizeof line, "  0x%06X  -lh%c-   %-8u  %-8u  %04X:%04X  %-12s  ok", unsigned(offset), method,
                unsigned(packed), unsigned(original), unsigned(type), unsigned(loadOffset), name.c_str());
  return line;
}

// Lines that follow the chain's length and the bytes of the image: the room
// left and the check's lines of the layout, the checksum and the chain end,
// each as long as its check is ok.
bool chainDependentLine(const std::string& line) {
  for (const char* start : {"  ok       layout: ", "  ok       checksum: ", "  ok       chain end: "})
    if (line.rfind(start, 0) == 0) return true;
  const std::string free = " bytes free for modules";
  return line.size() > free.size() + 2 && line.compare(line.size() - free.size(), free.size(), free) == 0 &&
         line.find_first_not_of("0123456789", 2) == line.size() - free.size();
}
std::string hexLine(const char* label, uint32_t value) {
  char line[80];
  std::snprintf(line, sizeof line, "  %s: 0x%X", label, unsigned(value));
  return line;
}

// The report's lines of the chain, from the builder's facts: the measured
// lengths and the boot block, then every module in chain order.
std::vector<std::string> chainLines(const ImageFacts& f) {
  char start[40], boot[80];
  std::snprintf(start, sizeof start, "  Chain start: 0x%06X", unsigned(f.chainStart));
  std::snprintf(boot, sizeof boot, "  Boot block: 0x%06X, 0x%X bytes", unsigned(f.bootBlockOffset),
                unsigned(f.bootBlockLength));
  std::vector<std::string> lines{start, hexLine("System module length", f.systemModuleLength),
                                 hexLine("Other modules length", f.otherModulesLength), boot};
  for (const ModuleFacts& m : f.modules)
    lines.push_back(moduleRow(m.offset, m.method, m.packedSize, m.originalSize, m.type, m.loadOffset, m.name));
  return lines;
}

TEST(Report, BuilderImageAgainstItsFacts) {
  TempDir dir;
  ImageFacts f;
  const std::string path = writeImage(dir, "BOARD.BIN", build(ImageSpec{}, &f));
  const std::set<std::string> before = directoryEntries(dir.path());
  const CommandResult r = report(path);
  ASSERT_EQ(r.status, 0) << r.output;
  const std::string& out = r.output;

  EXPECT_TRUE(hasLine(out, "  Size: 524288 bytes (4M Bits)")) << out;
  EXPECT_TRUE(hasLine(out, "  Version byte: 0x60"));
  EXPECT_TRUE(hasLine(out, "  Feature level: 1"));
  EXPECT_TRUE(hasLine(out, "  BIOS Version: " + segmentText(f, layout::kBiosVersionText)));
  EXPECT_TRUE(hasLine(out, "  BIOS Info: " + segmentText(f, layout::kDateText)));
  EXPECT_TRUE(hasLine(out, "  BIOS Message: " + ImageSpec{}.message));
  EXPECT_TRUE(hasLine(out, "  BIOS ID: " + segmentText(f, layout::kBiosIdText)));

  // The chain lengths, then every module of the chain in chain order.
  const auto lines = linesOf(out);
  const std::vector<std::string> chain = chainLines(f);
  for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(hasLine(out, chain[i])) << chain[i] << "\n" << out;
  auto at = std::find(lines.begin(), lines.end(), chain[4]);
  ASSERT_NE(at, lines.end()) << chain[4] << "\n" << out;
  for (size_t i = 4; i < chain.size(); ++i) {
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*at++, chain[i]);
  }
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(*at, "  " + std::to_string(f.modules.size()) + " modules");

  // Every item of the tree by its record offset, with its name and values.
  for (const SetupItemFacts& item : f.items) {
    if (item.parentGroup == 0 && item.order == 0 && item.ownedGroup == 0) continue;  // not in the tree
    char record[16];
    std::snprintf(record, sizeof record, "  @%04X  ", unsigned(item.offset));
    const auto line = std::find_if(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return l.find(record) != std::string::npos; });
    ASSERT_NE(line, lines.end()) << record;
    const std::string name = item.name.empty() ? "XXXXX" : item.name;
    EXPECT_EQ(line->substr(line->find_first_not_of(' '), name.size() + 2), name + "  ") << *line;
    if (item.flags & 0x0010) {
      EXPECT_NE(line->find("  gap"), std::string::npos) << *line;
    }
    if (item.ownedGroup != 0) {
      EXPECT_NE(line->find("  group " + std::to_string(item.ownedGroup)), std::string::npos) << *line;
    }
    const std::vector<uint8_t>& records = f.itemStore.empty() ? f.systemSegment : f.itemStore;
    const bool aboveSetupLevel = records[item.offset + 8] > f.setupLevel;
    if (aboveSetupLevel) {
      EXPECT_EQ(line->find("  values="), std::string::npos) << *line;
    } else if (!item.valueNames.empty() && item.ownedGroup == 0 && !(item.flags & 0x0240)) {
      std::string values;
      for (size_t v = 0; v < item.valueNames.size(); ++v)
        values += (v ? "|" : "") + std::string(item.valueSelectable[v] ? "" : "~") + item.valueNames[v];
      EXPECT_NE(line->find("  values=" + values), std::string::npos) << *line;
    }
  }
  for (const MainMenuFacts& m : f.mainMenu) {
    if (m.text.empty()) continue;
    const std::string text = m.group == 0 || m.group == 0xFF ? "DUMMY" : m.text;
    EXPECT_TRUE(out.find("\n  " + text + "  [menu]") != std::string::npos) << text;
  }

  // The options as the builder stored them; the password only as "set".
  for (const char* expected : {"  Security Default Password: set", "  Security Number of Retry: 03",
                               "  Power on delay count: 01000", "  Update revision number: \"A1\"",
                               "  Customer Specific String: \"SYNTH BOARD REV1\"", "  PS2 mouse support: Enabled"})
    EXPECT_TRUE(hasLine(out, expected)) << expected;
  EXPECT_EQ(out.find("\\x8C"), std::string::npos);

  // The command prints the same bytes, and writes nothing beside the image.
  EXPECT_EQ(reportCommand(path).output, out);
  EXPECT_EQ(directoryEntries(dir.path()), before);
}

// Two images whose recipes differ in one edit: their reports differ in the
// edit's line and in the chain lines the builder's facts say moved (the
// recompressed system module may change its size), and in nothing else.
TEST(Report, OneEditChangesExactlyItsLines) {
  ImageFacts fa;
  TempDir dir;
  const CommandResult a = report(writeImage(dir, "A.BIN", build(ImageSpec{}, &fa)));
  ASSERT_EQ(a.status, 0) << a.output;
  const std::string message = ImageSpec{}.message;

  struct Edit {
    const char* what;
    void (*change)(ImageSpec&);
    std::string removed, added;
  } edits[] = {
      {"password cleared", [](ImageSpec& r) { r.passwordBytes.fill(0); }, "  Security Default Password: set",
       "  Security Default Password: not set"},
      {"message", [](ImageSpec& r) { r.message[0] = 'X'; }, "  BIOS Message: " + message,
       "  BIOS Message: X" + message.substr(1)},
      {"date", [](ImageSpec& r) { r.dateText = "12/24/1999"; }, "  BIOS Info: 06/15/2001-SYNTH-TVX6-6A",
       "  BIOS Info: 12/24/1999-SYNTH-TVX6-6A"},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.what);
    ImageSpec recipe;
    e.change(recipe);
    ImageFacts fb;
    const CommandResult b = report(writeImage(dir, "B.BIN", build(recipe, &fb)));
    ASSERT_EQ(b.status, 0) << b.output;

    std::set<std::pair<std::string, std::string>> expected{{e.removed, e.added}};
    const auto ca = chainLines(fa), cb = chainLines(fb);
    ASSERT_EQ(ca.size(), cb.size());
    for (size_t i = 0; i < ca.size(); ++i)
      if (ca[i] != cb[i]) expected.insert({ca[i], cb[i]});

    const auto la = linesOf(a.output), lb = linesOf(b.output);
    ASSERT_EQ(la.size(), lb.size());
    std::set<std::pair<std::string, std::string>> changed;
    for (size_t i = 0; i < la.size(); ++i)
      if (la[i] != lb[i] && !(chainDependentLine(la[i]) && chainDependentLine(lb[i]))) changed.insert({la[i], lb[i]});
    EXPECT_EQ(changed, expected) << b.output;
  }
}

// The module rows and chain lengths of a report, by an independent walk of
// the image's chain.
std::set<std::string> walkedChainLines(const std::vector<uint8_t>& image) {
  const WalkedChain chain = walkImage(ByteView(image), layout::sizeClassOf(image.size()));
  std::set<std::string> lines{hexLine("System module length", chain.systemModuleLength),
                              hexLine("Other modules length", chain.otherModulesLength)};
  for (const ChainModule& m : chain.modules)  // every module here has load offset 0
    lines.insert(moduleRow(m.offset, m.method, m.packed, m.original, m.type, 0, m.name));
  return lines;
}

// Edits made as the editors make them (the options editor's bytes, the tree's
// rename), each saved through the save pipeline: the reports of two saves
// that differ in one edit differ in that edit's line, and otherwise only in
// chain lines that an independent walk of each image confirms (a
// recompressed module may change its size, the system module carries the
// image's name).
TEST(Report, SavedEditChangesExactlyItsLines) {
  TempDir dir;
  HeadlessConsole console;
  const std::string savedCwd = currentDir();
  startHeadlessSession(console, savedCwd + "/", dir.path() + "/");
  ASSERT_TRUE(writeImageFile(dir.file("IMG.BIN"), ImageSpec{}));
  session.imageFileName = dir.file("IMG.BIN");
  loadImage();
  ASSERT_TRUE(runSavePipeline("A.BIN").ok);
  const int video = slotNamed(setupModel, "Video");
  ASSERT_NE(video, 0);
  setupModel.setEntryName(video, "Wideo");
  ASSERT_TRUE(runSavePipeline("B.BIN").ok);
  session.systemSegment[layout::kPowerOnDelay] = 0xE9;  // 1000 -> 1001
  session.modified = true;
  ASSERT_TRUE(runSavePipeline("C.BIN").ok);
  setConsoleBackend(nullptr);
  ASSERT_EQ(::chdir(savedCwd.c_str()), 0);

  struct Step {
    const char* from;
    const char* to;
    std::string removed, added;
  };
  const CommandResult a = report(dir.file("A.BIN"));
  const std::string videoLine = [&] {
    for (const std::string& l : linesOf(a.output))
      if (l.rfind("    Video  @", 0) == 0) return l;
    return std::string();
  }();
  ASSERT_FALSE(videoLine.empty()) << a.output;
  const Step steps[] = {
      {"A.BIN", "B.BIN", videoLine, "    Wideo" + videoLine.substr(9)},
      {"B.BIN", "C.BIN", "  Power on delay count: 01000", "  Power on delay count: 01001"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.to);
    const CommandResult before = report(dir.file(step.from)), after = report(dir.file(step.to));
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_EQ(after.status, 0) << after.output;
    const std::set<std::string> chainBefore = walkedChainLines(readFileBytes(dir.file(step.from)));
    const std::set<std::string> chainAfter = walkedChainLines(readFileBytes(dir.file(step.to)));
    const auto lb = linesOf(before.output), la = linesOf(after.output);
    ASSERT_EQ(lb.size(), la.size());
    int editLines = 0;
    for (size_t i = 0; i < lb.size(); ++i) {
      if (lb[i] == la[i] || (chainDependentLine(lb[i]) && chainDependentLine(la[i]))) continue;
      if (lb[i] == step.removed && la[i] == step.added) {
        ++editLines;
        continue;
      }
      EXPECT_TRUE(chainBefore.count(lb[i]) && chainAfter.count(la[i])) << lb[i] << "\n" << la[i];
    }
    EXPECT_EQ(editLines, 1) << after.output;
  }
}

TEST(Report, DamagedModuleIsMarkedAndTheReportGoesOn) {
  ImageFacts f;
  std::vector<uint8_t> image = build(ImageSpec{}, &f);
  const ModuleFacts* carried = &damagetest::moduleOfType(f, 0x4001);
  damagetest::damage(image, *carried, damagetest::Damage::FlippedBit);
  TempDir dir;
  const CommandResult r = reportCommand(writeImage(dir, "DAMAGED.BIN", image));
  EXPECT_EQ(r.status, 1) << r.output;
  const auto lines = linesOf(r.output);
  for (const ModuleFacts& m : f.modules) {
    char start[16];
    std::snprintf(start, sizeof start, "  0x%06X  ", unsigned(m.offset));
    const auto line =
        std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    ASSERT_NE(line, lines.end()) << start;
    const std::string state = line->substr(line->rfind("  ") + 2);
    EXPECT_EQ(state, m.offset == carried->offset ? "bad CRC" : "ok") << *line;
  }
  // The setup tree and the options do not depend on the carried module.
  EXPECT_TRUE(hasLine(r.output, "  Verdict: DAMAGED (1 check)")) << r.output;
  EXPECT_EQ(r.output.find("not shown"), std::string::npos) << r.output;
}

TEST(Report, RefusedImageGivesStatusOneAndTheReason) {
  TempDir dir;
  struct Case {
    const char* what;
    ImageSpec recipe;
    std::string reason;
  };
  std::vector<Case> cases;
  {
    ImageSpec r;
    r.versionByte = 0x5F;
    cases.push_back({"version byte", r, "!! BIOS version not 6.0 !!"});
  }
  {
    ImageSpec r;
    r.featureLevel = 3;
    cases.push_back({"feature level", r, "!! BIOS contains a newer feature level !!"});
  }
  {
    ImageSpec r;
    r.chainStart = 0x8000;
    cases.push_back({"chain off the grid", r, "!! Not compressed Tovak binary code !!"});
  }
  {
    ImageSpec r;
    r.bbss = false;
    cases.push_back({"no boot block record", r, "Boot Block not found !"});
  }
  {
    ImageSpec r;
    r.fileSize = 0xA0000;
    cases.push_back({"640 KB", r, "!! Not a supported BIOS image !!"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> image;
    buildImage(c.recipe, image);
    ASSERT_FALSE(image.empty());
    const std::string path = writeImage(dir, "REFUSED.BIN", image);
    const std::set<std::string> before = directoryEntries(dir.path());
    const CommandResult r = report(path);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, c.reason + "\n");
    const CommandResult command = reportCommand(path);
    EXPECT_EQ(command.status, 1);
    EXPECT_EQ(command.output, path + ": " + c.reason + "\n");  // the command names the file
    EXPECT_EQ(directoryEntries(dir.path()), before);
  }
  const CommandResult missing = reportCommand(dir.file("NONE.BIN"));
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.output, dir.file("NONE.BIN") + ": No such file or directory\n");
  struct CommandCase {
    std::string arguments;
    int status;
    std::string says;
  } commandCases[] = {
      {"/dev/zero", 1, "/dev/zero is not a regular file\n"},
      {shellQuote(dir.path()), 1, dir.path() + " is a directory\n"},
      {"", 2, "tarvex6-report: IMAGE is needed\nTry 'tarvex6-report --help' for more information.\n"},
      {"--bogus", 2, "tarvex6-report: unknown option --bogus\nTry 'tarvex6-report --help' for more information.\n"},
      {"a b", 2, "tarvex6-report: one IMAGE only\nTry 'tarvex6-report --help' for more information.\n"},
  };
  for (const CommandCase& c : commandCases) {
    const CommandResult r = runCommand(shellQuote(builtProgram("tarvex6-report")) + " " + c.arguments + " 2>&1");
    EXPECT_EQ(r.status, c.status) << c.arguments;
    EXPECT_EQ(r.output, c.says) << c.arguments;
  }
}

}  // namespace
