// The settings model on builder images: every key set to a new value and
// back gives the image again byte for byte, a set changes what the screens
// change, the script syntax, and what a value that does not fit says.
#include "image/settings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "built_image.h"
#include "file_bytes.h"
#include "image/bios_options.h"
#include "image/layout.h"
#include "image/segment_tables.h"
#include "image/settings_open.h"
#include "texts/reasons.h"
#include "image_builder.h"
#include "save_check.h"
#include "test_support.h"

namespace {

std::unique_ptr<SettingsOpened> opened(const std::vector<uint8_t>& bytes) {
  auto o = openForSettings(HeldBytes(std::vector<uint8_t>(bytes)));
  EXPECT_TRUE(o->ok()) << loadRefusalText(o->loaded);
  return o;
}

std::map<std::string, std::string> byKey(const std::vector<Setting>& settings) {
  std::map<std::string, std::string> out;
  for (const Setting& s : settings) out[s.key] = s.value;
  return out;
}

// Values to try instead of `value`, the likeliest first.
std::vector<std::string> otherValues(const std::string& value) {
  std::vector<std::string> out;
  if (value.size() >= 2 && value.front() == '"') {
    std::string text = value.substr(1, value.size() - 2);
    if (text.empty() || text[0] == '\\') return {"\"Z\"", "0", "1"};
    text[0] = text[0] == 'Z' ? 'Y' : 'Z';
    return {"\"" + text + "\"", "0", "1", "2"};
  }
  static const std::map<std::string, std::vector<std::string>> words{
      {"normal", {"disabled"}},        {"disabled", {"show only"}},       {"show only", {"normal"}}, {"disabled, show only", {"normal"}},
      {"yes", {"no"}},                 {"no", {"yes"}},                   {"Enabled", {"Disabled"}},
      {"Disabled", {"Enabled"}},       {"Post default", {"Setup setting"}}, {"Setup setting", {"Post default"}},
      {"not set", {"\"abc\""}}};
  if (const auto w = words.find(value); w != words.end()) return w->second;
  if (!value.empty() && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const unsigned long v = std::stoul(value);
    out = {std::to_string(v + 1), v > 0 ? std::to_string(v - 1) : "2", "0", "1"};
  }
  std::string flipped = value;
  for (char& c : flipped)
    if (c == '0' || c == '1') {
      c = c == '0' ? '1' : '0';
      out.push_back(flipped);
      break;
    }
  if (!value.empty() && std::isxdigit(static_cast<unsigned char>(value[0]))) {
    std::string hex = value;
    hex[0] = hex[0] == 'F' ? 'E' : 'F';
    out.push_back(hex);
  }
  return out;
}

// The recipes the round trip runs on: the tests' own structure, a 128 KB
// image.
std::vector<ImageSpec> recipes() {
  ImageSpec plain;
  plain.passwordBytes = {};
  ImageSpec small;
  small.fileSize = 0x20000;
  return {plain, small};
}

TEST(Settings, EveryKeySetAndBackGivesTheImageByteForByte) {
  for (const ImageSpec& recipe : recipes()) {
    const std::vector<uint8_t> input = build(recipe);
    TempDir dir;
    writeFileBytes(dir.file("BIOS.BIN"), input);
    auto o = opened(input);
    const std::vector<Setting> before = readSettings(o->image());
    ASSERT_GT(before.size(), 30u);
    int changed = 0;
    std::vector<uint8_t> segment = o->state.systemSegment, items = o->state.itemStore, strings = o->state.stringStore;
    std::vector<std::string> untouched;
    for (size_t i = 0; i < before.size(); ++i) {
      const Setting& s = before[i];
      if (s.readOnly) continue;
      bool taken = false;
      for (const std::string& other : otherValues(s.value)) {
        const SettingOutcome set = applySetting(o->image(), s.key, other);
        if (!set.ok() || !set.changed) continue;
        // The list keeps its order: the same place names the setting (a
        // renamed item under its new name).
        const std::vector<Setting> now = readSettings(o->image(), false);
        ASSERT_LT(i, now.size());
        const SettingOutcome back = applySetting(o->image(), now[i].key, s.value);
        ASSERT_TRUE(back.ok()) << s.key << " back to " << s.value << ": " << settingProblemText(back);
        EXPECT_EQ(readSettings(o->image(), false)[i].value, s.value) << s.key;
        // Each key on its own gives the buffers back as loaded.
        EXPECT_TRUE(o->state.systemSegment == segment && o->state.itemStore == items &&
                    o->state.stringStore == strings)
            << s.key << " = " << other << " and back";
        segment = o->state.systemSegment, items = o->state.itemStore, strings = o->state.stringStore;
        taken = true;
        break;
      }
      if (taken) ++changed;
      else untouched.push_back(s.key);
    }
    // A stored password has no value to set it back to; the default of an
    // item with one value has no other.
    for (const std::string& key : untouched)
      if (key.find("_default") == std::string::npos || applySetting(o->image(), key, "1").ok()) {
        EXPECT_EQ(key, "option[\"Security Default Password\"]");
      }
    EXPECT_GT(changed, 30);
    const SaveResult saved = saveOpenedImage(*o, dir.file("BIOS.BIN"), dir.file("OUT.BIN"), loadRefusalText);
    ASSERT_TRUE(saved.ok) << saved.error << saveRefusalText(saved.refusal);
    EXPECT_TRUE(savecheck::sameBytes(readFileBytes(dir.file("OUT.BIN")), input));
  }
}

TEST(Settings, KeysCoverTheEditorsAndTheTree) {
  auto o = opened(build(ImageSpec{}));
  const auto s = byKey(readSettings(o->image()));
  for (const char* key : {"message", "date", "option[\"Security Number of Retry\"]", "option[\"PS2 mouse support\"]",
                          "option[\"Customer Specific String\"]", "timeout[\"FDD motor spin up\"]", "cyrix[0]",
                          "register.default[0]"})
    EXPECT_TRUE(s.count(key)) << key;
  EXPECT_EQ(s.at("date"), "\"06/15/2001\"");
  EXPECT_EQ(s.at("option[\"Security Default Password\"]"), "set");
  const auto any = [&](const std::string& prefix, const std::string& suffix) {
    return std::any_of(s.begin(), s.end(), [&](const auto& kv) {
      return kv.first.rfind(prefix, 0) == 0 && kv.first.size() >= suffix.size() &&
             kv.first.compare(kv.first.size() - suffix.size(), suffix.size(), suffix) == 0;
    });
  };
  for (const char* suffix : {".name", ".status", ".bios_default", ".setup_default", ".value[0]", ".value[0].selectable"})
    EXPECT_TRUE(any("setup[", suffix)) << suffix;
  EXPECT_TRUE(any("menu[", ".name"));
  for (const char* suffix : {".type", ".name", ".load", ".hash"}) EXPECT_TRUE(any("module[", suffix)) << suffix;
}

TEST(Settings, ValuesThatDoNotFitAreRefusedAndChangeNothing) {
  auto o = opened(build(ImageSpec{}));
  const std::vector<uint8_t> segment = o->state.systemSegment;
  struct Case {
    const char* key;
    const char* value;
    SettingProblem problem;
  };
  const std::string longText(80, 'x');
  const Case cases[] = {
      {"no.such.key", "1", SettingProblem::UnknownKey},
      {"option[\"Security Number of Retry\"]", "100", SettingProblem::BadValue},
      {"option[\"PS2 mouse support\"]", "Maybe", SettingProblem::NotInList},
      {"timeout[\"FDD motor spin up\"]", "12", SettingProblem::BadValue},
      {"cyrix[0]", "G0", SettingProblem::BadValue},
  };
  for (const Case& c : cases) EXPECT_EQ(applySetting(o->image(), c.key, c.value).problem, c.problem) << c.key;
  EXPECT_EQ(applySetting(o->image(), "message", "\"" + longText + "\"").problem, SettingProblem::TooLong);
  // A default must be one of the item's values.
  for (const Setting& s : readSettings(o->image(), false))
    if (s.key.find(".bios_default") != std::string::npos && s.value.front() == '"') {
      const SettingOutcome bad = applySetting(o->image(), s.key, "\"No Such Value\"");
      EXPECT_EQ(bad.problem, SettingProblem::NotInList) << s.key;
      EXPECT_NE(settingProblemText(bad).find("|"), std::string::npos) << settingProblemText(bad);
      break;
    }
  EXPECT_EQ(o->state.systemSegment, segment);
  EXPECT_FALSE(o->state.modified);
}

TEST(Settings, AnItemIsFoundByItsRecordOffsetToo) {
  auto o = opened(build(ImageSpec{}));
  for (const Setting& s : readSettings(o->image(), false)) {
    if (s.key.rfind("setup[\"", 0) != 0 || s.key.find("].status") == std::string::npos) continue;
    const int slot = slotNamed(o->model, s.key.substr(7, s.key.find("\"]") - 7));
    ASSERT_GT(slot, 0) << s.key;
    char record[40];
    std::snprintf(record, sizeof record, "setup[@%04X].status", unsigned(o->model.entries[size_t(slot)].recordOffset));
    const std::string other = s.value == "normal" ? "disabled" : "normal";
    ASSERT_TRUE(applySetting(o->image(), record, other).ok());
    EXPECT_EQ(byKey(readSettings(o->image(), false))[s.key], other);
    return;
  }
  FAIL() << "no item named by its text";
}

TEST(Settings, ScriptLines) {
  const ParsedScript p = parseEditScript(
      "# a comment\n"
      "message = \"Hello = world\"\n"
      "\n"
      "  setup[\"Gate A20 Option\"].bios_default = Fast  \n"
      "module[\"LOGO.BIN\"].replace new logo.bin\n"
      "module.add \"my file.bin\" 4010:0\n");
  ASSERT_EQ(p.badLine, 0) << p.why;
  ASSERT_EQ(p.lines.size(), 4u);
  EXPECT_EQ(p.lines[0].number, 2);
  EXPECT_EQ(p.lines[0].key, "message");
  EXPECT_EQ(p.lines[0].value, "\"Hello = world\"");
  EXPECT_EQ(p.lines[1].key, "setup[\"Gate A20 Option\"].bios_default");
  EXPECT_EQ(p.lines[1].value, "Fast");
  EXPECT_EQ(p.lines[2].key, "module[\"LOGO.BIN\"]");
  EXPECT_EQ(p.lines[2].job, "replace");
  EXPECT_EQ(p.lines[2].argument, "new logo.bin");
  EXPECT_EQ(p.lines[3].key, "module");
  EXPECT_EQ(p.lines[3].job, "add");
  EXPECT_EQ(parseEditScript("message\n").badLine, 1);
  EXPECT_EQ(parseEditScript("# ok\nsetup[\"A\"] \"x\"\n").badLine, 2);
  std::string bytes;
  EXPECT_TRUE(unquotedSettingText(quotedSettingText("a\"b\\c\x01"), bytes));
  EXPECT_EQ(bytes, "a\"b\\c\x01");
}

}  // namespace
