// tarvex6-report --json / --diff / --script and tarvex6-apply on builder
// images: the JSON read by python3's json module, a diff that names the
// changes made and nothing else, a diff script that makes OLD's settings
// NEW's, a script with a bad line that changes no image, a dry run that
// writes nothing, and one script on three images.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "built_image.h"
#include "file_bytes.h"
#include "image/settings.h"
#include "image/settings_open.h"
#include "texts/reasons.h"
#include "image_builder.h"
#include "oracles.h"
#include "test_support.h"

namespace {

std::string program(const std::string& name) { return shellQuote(builtProgram(name)); }

CommandResult apply(const std::string& args) { return runCommand(program("tarvex6-apply") + " " + args + " 2>&1"); }
CommandResult report(const std::string& args) { return runCommand(program("tarvex6-report") + " " + args + " 2>&1"); }

// The recipe of these tests: without executables, whose re-basing on a save
// that moves them changes their bytes and the boot code's.
ImageSpec recipe() {
  ImageSpec r;
  r.peModules = false;
  return r;
}

// The first setup item's status key of the image, with another status.
std::pair<std::string, std::string> statusChange(const std::vector<uint8_t>& image) {
  auto o = openForSettings(HeldBytes(std::vector<uint8_t>(image)));
  for (const Setting& s : readSettings(o->image(), false))
    if (s.key.rfind("setup[\"", 0) == 0 && s.key.find("].status") != std::string::npos)
      return {s.key, s.value == "normal" ? "disabled" : "normal"};
  ADD_FAILURE() << "no setup item";
  return {};
}

TEST(SettingsTools, JsonReportParsesAndHoldsEverySetting) {
  NEED_TOOL(Tool::Python3);
  TempDir dir;
  writeFileBytes(dir.file("BIOS.BIN"), build(recipe()));
  const std::string check =
      "import json, sys\n"
      "d = json.load(sys.stdin)\n"
      "assert d['ok'] and not d['damaged'], d.get('refusal')\n"
      "assert list(d['sections'])[:3] == ['Image', 'BIOS information', 'Modules'], list(d['sections'])\n"
      "s = d['settings']\n"
      "assert s['date'] == '\"06/15/2001\"', s['date']\n"
      "assert any(k.endswith('.bios_default') for k in s)\n"
      "assert all(m['hash'].startswith('xxh3:') for m in d['modules'])\n"
      "assert s[d['modules'][0]['key'] + '.hash'] == d['modules'][0]['hash']\n"
      "print(len(s))\n";
  writeFileBytes(dir.file("check.py"), std::vector<uint8_t>(check.begin(), check.end()));
  const CommandResult r =
      runCommand(program("tarvex6-report") + " --json " + shellQuote(dir.file("BIOS.BIN")) + " | python3 " +
                 shellQuote(dir.file("check.py")) + " 2>&1");
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_GT(std::stoi(r.output), 100) << r.output;
  // The text report is the same model's.
  const CommandResult text = report(shellQuote(dir.file("BIOS.BIN")));
  EXPECT_TRUE(hasLine(text.output, "BIOS options")) << text.output;
}

TEST(SettingsTools, DiffNamesATreeEditAnOptionEditAndAModuleReplace) {
  TempDir dir;
  const std::vector<uint8_t> image = build(recipe());
  writeFileBytes(dir.file("OLD.BIN"), image);
  writeFileBytes(dir.file("NEW.BIN"), image);
  writeFileBytes(dir.file("logo.bin"), std::vector<uint8_t>(3000, 0x5A));
  const auto [key, status] = statusChange(image);
  const std::string script = key + " = " + status +
                             "\n"
                             "option[\"PS2 mouse support\"] = Disabled\n"
                             "module[\"LOGO.BIN\"].replace " +
                             dir.file("logo.bin") + "\n";
  writeFileBytes(dir.file("edit.txt"), std::vector<uint8_t>(script.begin(), script.end()));
  const CommandResult applied = apply(shellQuote(dir.file("edit.txt")) + " " + shellQuote(dir.file("NEW.BIN")));
  ASSERT_EQ(applied.status, 0) << applied.output;
  const CommandResult d = report("--diff " + shellQuote(dir.file("OLD.BIN")) + " " + shellQuote(dir.file("NEW.BIN")));
  EXPECT_EQ(d.status, 1) << d.output;
  const std::vector<std::string> lines = linesOf(d.output);
  ASSERT_EQ(lines.size(), 3u) << d.output;
  // In key order: the options before the setup items.
  EXPECT_EQ(lines[0], "option[\"PS2 mouse support\"]: Enabled -> Disabled");
  EXPECT_EQ(lines[1], key + ": " + (status == "normal" ? "disabled" : "normal") + " -> " + status);
  EXPECT_EQ(lines[2].rfind("module \"LOGO.BIN\" (type 4002) changed: xxh3:", 0), 0u) << lines[2];
  // The same image twice: no line, status 0; an image that is none: 2.
  const CommandResult same = report("--diff " + shellQuote(dir.file("OLD.BIN")) + " " + shellQuote(dir.file("OLD.BIN")));
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.output, "");
  EXPECT_EQ(report("--diff " + shellQuote(dir.file("OLD.BIN")) + " " + shellQuote(dir.file("logo.bin"))).status, 2);
}

TEST(SettingsTools, DiffScriptAppliedToOldGivesNewsSettings) {
  TempDir dir;
  const std::vector<uint8_t> image = build(recipe());
  writeFileBytes(dir.file("OLD.BIN"), image);
  writeFileBytes(dir.file("COPY.BIN"), image);
  // NEW: a rename, a value name, a status, the message, a time-out.
  auto o = openForSettings(HeldBytes(std::vector<uint8_t>(image)));
  std::string renamed;
  for (const Setting& s : readSettings(o->image(), false)) {
    if (s.key.find("].name") != std::string::npos && renamed.empty() && s.key.rfind("setup[\"", 0) == 0) {
      ASSERT_TRUE(applySetting(o->image(), s.key, "\"Renamed\"").ok());
      renamed = s.key;
    }
    if (s.key.find(".value[1]") != std::string::npos && s.key.find("selectable") == std::string::npos &&
        s.value.size() > 3)
      applySetting(o->image(), s.key, "\"Zz\"");
  }
  ASSERT_FALSE(renamed.empty());
  ASSERT_TRUE(applySetting(o->image(), "message", "\"A message from the diff test\"").ok());
  ASSERT_TRUE(applySetting(o->image(), "timeout[\"FDD motor spin up\"]", "0034").ok());
  ASSERT_TRUE(saveOpenedImage(*o, dir.file("OLD.BIN"), dir.file("NEW.BIN"), loadRefusalText).ok);

  const CommandResult script =
      report("--diff --script " + shellQuote(dir.file("OLD.BIN")) + " " + shellQuote(dir.file("NEW.BIN")));
  ASSERT_EQ(script.status, 1) << script.output;
  writeFileBytes(dir.file("script.txt"), std::vector<uint8_t>(script.output.begin(), script.output.end()));
  const CommandResult applied = apply(shellQuote(dir.file("script.txt")) + " " + shellQuote(dir.file("COPY.BIN")));
  ASSERT_EQ(applied.status, 0) << applied.output << script.output;
  const CommandResult after = report("--diff " + shellQuote(dir.file("COPY.BIN")) + " " + shellQuote(dir.file("NEW.BIN")));
  EXPECT_EQ(after.status, 0) << after.output;
  EXPECT_EQ(after.output, "");
}

TEST(SettingsTools, ABadLineChangesNoImageAndIsNamed) {
  TempDir dir;
  const std::vector<uint8_t> image = build(recipe());
  const std::vector<std::string> names{"A.BIN", "B.BIN", "C.BIN"};
  for (const std::string& n : names) writeFileBytes(dir.file(n), image);
  const std::string script =
      "message = \"Changed\"\n"
      "# a comment\n"
      "option[\"PS2 mouse support\"] = Sometimes\n";
  writeFileBytes(dir.file("edit.txt"), std::vector<uint8_t>(script.begin(), script.end()));
  const CommandResult r = apply(shellQuote(dir.file("edit.txt")) + " " + shellQuote(dir.file("A.BIN")) + " " +
                                shellQuote(dir.file("B.BIN")) + " " + shellQuote(dir.file("C.BIN")));
  EXPECT_EQ(r.status, 1) << r.output;
  const std::vector<std::string> lines = linesOf(r.output);
  ASSERT_EQ(lines.size(), 3u) << r.output;
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_NE(lines[i].find("line 3: option[\"PS2 mouse support\"]: the value is none of Disabled|Enabled"),
              std::string::npos)
        << lines[i];
    EXPECT_NE(lines[i].find("the image was not changed"), std::string::npos) << lines[i];
    EXPECT_EQ(readFileBytes(dir.file(names[i])), image) << names[i];
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("BACKUP.BIN")));
  // A line that is no setting at all is the script's fault: status 2.
  writeFileBytes(dir.file("bad.txt"), std::vector<uint8_t>{'m', 'e', 's', 's', 'a', 'g', 'e', '\n'});
  const CommandResult bad = apply(shellQuote(dir.file("bad.txt")) + " " + shellQuote(dir.file("A.BIN")));
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.output.find("line 1"), std::string::npos) << bad.output;
  EXPECT_EQ(apply("-o " + shellQuote(dir.file("X.BIN")) + " " + shellQuote(dir.file("edit.txt")) + " " +
                  shellQuote(dir.file("A.BIN")) + " " + shellQuote(dir.file("B.BIN")))
                .status,
            2);
}

TEST(SettingsTools, DryRunWritesNothingAndThreeImagesChangeAtOnce) {
  TempDir dir;
  const std::vector<uint8_t> image = build(recipe());
  const std::vector<std::string> names{"A.BIN", "B.BIN", "C.BIN"};
  std::string images;
  for (const std::string& n : names) {
    writeFileBytes(dir.file(n), image);
    images += " " + shellQuote(dir.file(n));
  }
  const std::string script = "message = \"Three boards\"\noption[\"Security Number of Retry\"] = 5\n";
  writeFileBytes(dir.file("edit.txt"), std::vector<uint8_t>(script.begin(), script.end()));

  const CommandResult dry = apply("-n " + shellQuote(dir.file("edit.txt")) + images);
  EXPECT_EQ(dry.status, 0) << dry.output;
  EXPECT_NE(dry.output.find("option[\"Security Number of Retry\"]: 3 -> 5"), std::string::npos) << dry.output;
  for (const std::string& n : names) EXPECT_EQ(readFileBytes(dir.file(n)), image) << n;
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 4);

  const CommandResult r = apply(shellQuote(dir.file("edit.txt")) + images);
  EXPECT_EQ(r.status, 0) << r.output;
  EXPECT_EQ(linesOf(r.output).size(), 3u) << r.output;
  for (const std::string& n : names) {
    const CommandResult shown = report(shellQuote(dir.file(n)));
    EXPECT_TRUE(hasLine(shown.output, "  BIOS Message: Three boards")) << n;
    EXPECT_TRUE(hasLine(shown.output, "  Security Number of Retry: 05")) << shown.output;
  }
  // The same script again changes nothing: status 1, nothing written.
  const std::vector<uint8_t> saved = readFileBytes(dir.file("A.BIN"));
  const CommandResult again = apply(shellQuote(dir.file("edit.txt")) + " " + shellQuote(dir.file("A.BIN")));
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("nothing to change"), std::string::npos) << again.output;
  EXPECT_EQ(readFileBytes(dir.file("A.BIN")), saved);

  // --backup=numbered keeps the earlier BACKUP.BIN as BACKUP.BIN.~1~.
  const std::string other = "message = \"Numbered\"\n";
  writeFileBytes(dir.file("other.txt"), std::vector<uint8_t>(other.begin(), other.end()));
  const CommandResult numbered =
      apply("--backup=numbered " + shellQuote(dir.file("other.txt")) + " " + shellQuote(dir.file("A.BIN")));
  EXPECT_EQ(numbered.status, 0) << numbered.output;
  EXPECT_EQ(readFileBytes(dir.file("BACKUP.BIN.~1~")), image);
  EXPECT_EQ(readFileBytes(dir.file("BACKUP.BIN")), saved);
}

}  // namespace
