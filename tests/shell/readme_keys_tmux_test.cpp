// The key table of README.md against the program: every clause of the table
// ("F2 save in place and end") has a run here that presses its keys in tmux
// and looks for the effect it names; a clause with no run fails, so the
// table and the program cannot drift apart unseen.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "oracles.h"
#include "test_support.h"
#include "tmux_session.h"

namespace {

// One step: keys (tmux names; 'text' typed as it is; #hex raw bytes), then
// text that must appear, or (with gone) leave.
struct Step {
  // Sent one after another with no wait between them; the screen is looked at only after the last
  // one. The first character picks how a key is sent, so no entry may be an empty string.
  std::vector<std::string> keys;
  // Empty means there is nothing to wait for, as in a last step whose key ends the program; the
  // outcome's exit status is then what the run waits for.
  std::string shows;
  bool gone = false;
};
// What must hold at the end: the exit status (-1: still running), files that
// must exist, and the message the image holds then (empty: not looked at).
struct Outcome {
  // Any value from 0 up makes the run wait for the program's end. An outcome that names a message
  // needs this set as well, so that the image is read only after the program has finished with it.
  int exitStatus = -1;
  // Names relative to the run's own temporary directory. Only that they can be opened is checked,
  // not what they hold.
  std::vector<std::string> files{};
  std::string message{};
};
// One clause of the table with the run that proves it. The pair of where and clause is the key the
// README is matched by, so both must repeat its wording exactly, apart from spaces at the ends of
// a cell or clause.
struct KeyCheck {
  std::string where, clause;
  std::vector<Step> steps;
  Outcome outcome{};
};

// Stands for the main screen: waited for at the start, and again where a key should lead back out
// of the tree.
const char* const kMain = "Function:";
const char* const kQuit = "Quit ? (Y/N)";
// "Time" marked and moved behind the IDE group.
const char* const kTimeMoved = "**Sector                                      |\n |              **Time (hh:mm:";

// The main list's counter at the bottom of its frame.
Step counter(const char* key, const char* shows) { return {{key}, shows}; }

// The paths below start with Home, so they count their Downs from the first entry wherever the bar
// stands. This one ends on the delay's starting value, 01000, which the runs then change by known
// amounts: one + gives 01001, two - after that give 00999.
const std::vector<Step> kToOptions = {{{"Home", "Down", "Down", "Enter"}, "_ BIOS OPTION _"},
                                      {{"'b"}, "Power on delay count      : 01000"}};
const std::vector<Step> kToTiming = {{{"Home", "Down", "Down", "Enter"}, "_ BIOS OPTION _"},
                                     {{"'t"}, "_BIOS Timing"}};
// Waits for the starting bits 01011010. A run that toggles the first bit then looks for 11011010,
// which cannot be on the screen by way of the untouched value.
const std::vector<Step> kToRegisters = {{{"Home", "Down", "Down", "Down", "Enter"}, "_ Chipset/OEM _"},
                                        {{"'r"}, "DATA 01011010"}};
const std::vector<Step> kToMessage = {{{"Home", "Down", "Enter"}, "_BIOS Message_"}};
const std::vector<Step> kToTree = {{{"Home", "Down", "Down", "Down", "Down", "Down", "Enter"}, "Standard CMO***Date"}};

// Takes its first list by value, so the shared paths above stay as they are when steps are added
// behind them.
std::vector<Step> join(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Called by the coverage test and again to make the parameters, so both work from the same list.
// No entry relies on another: each run starts from a fresh sample image.
std::vector<KeyCheck> keyChecks() {
  const std::vector<Step> quitYes = {{{"'x"}, kQuit}, {{"'y"}, ""}};
  const std::vector<Step> f2 = {{{"F2"}, ""}};
  // A clause may be only part of a phrase, because table rows are cut at commas: "F/T/H open the
  // FILE" and the TOOL and HELP menus are two entries. Rewording a README row, or adding a comma
  // to it outside parentheses, means changing the entries here too.
  return {
      {"main screen", "Up/Down/Home/End/PgUp/PgDn move the bar",
       {counter("Down", "2/8"), counter("Up", "1/8"), counter("End", "8/8"), counter("Home", "1/8"),
        counter("PageDown", "8/8"), counter("PageUp", "1/8")}},
      {"main screen", "Enter runs the entry or opens its sub-menu",
       {{{"Home", "Down", "Down", "Enter"}, "_ BIOS OPTION _"}, {{"Escape"}, "_ BIOS OPTION _", true},
        {{"Home", "Down", "Enter"}, "_BIOS Message_"}}},
      {"main screen", "F/T/H open the FILE",
       {{{"'f"}, "Exit   Alt+X"}, {{"Escape"}, "Exit   Alt+X", true}, {{"'T"}, "PCI configuration"}}},
      {"main screen", "TOOL and HELP menus (Left/Right between them, Esc closes)",
       {{{"'t"}, "PCI configuration"}, {{"Right"}, "Help content   F1"}, {{"Right"}, "Exit   Alt+X"},
        {{"Left"}, "Help content   F1"}, {{"Escape"}, "Help content   F1", true}, {{"'h"}, "Help content   F1"}}},
      {"main screen", "F1 help", {{{"F1"}, "_ Help Content _"}}},
      {"main screen", "F2 save in place and end", join(kToMessage, {{{"End", "'!", "Enter"}, "_BIOS Message_", true}, {{"F2"}, ""}}),
       {0, {"BACKUP.BIN"}, "*!"}},
      {"main screen", "F3 load another image",
       join(kToMessage, {{{"'!", "Enter"}, "_BIOS Message_", true},
                         {{"F3"}, "Do you want to load without save?"},
                         {{"'y"}, "Do you want to load without save?", true},
                         // The image named on the command line, loaded again: no change to ask about.
                         {{"'x"}, kQuit}})},
      {"main screen", "F4 save under a new name and end",
       {{{"F4"}, "Please enter an output file name"}, {{"C-u", "'NEW.BIN", "Enter"}, ""}}, {0, {"NEW.BIN"}}},
      {"main screen", "F7 change the BIOS date text", {{{"F7"}, "_Update_"}}},
      {"main screen", "X or Esc quit (always asks; after a change whether to leave without saving)",
       join({{{"'x"}, kQuit}, {{"'n"}, kQuit, true}, {{"Escape"}, kQuit}, {{"'n"}, kQuit, true}},
            join(kToMessage, {{{"'!", "Enter"}, "_BIOS Message_", true},
                              {{"'x"}, "You've modified BIOS! Do you want to exit directly & without save?"},
                              {{"'y"}, ""}})),
       {0, {}, "="}},
      {"main screen", "Alt+X as X",
       {{{"M-x"}, kQuit}, {{"'n"}, kQuit, true}, {{"#c3b8"}, kQuit}, {{"'n"}, kQuit, true}, {{"#f8"}, kQuit}}},
      {"main screen", "Ctrl+A end at once without asking",
       join(kToMessage, {{{"'!", "Enter"}, "_BIOS Message_", true}, {{"C-a"}, ""}}), {0, {}, "="}},

      {"option and timing editors", "arrows move",
       join(kToOptions, {{{"Down", "Down", "Enter"}, "_Edit_"}, {{"Escape"}, "_Edit_", true},
                         {{"Up", "Up", "Right", "Left", "'+"}, "Power on delay count      : 01000"}})},
      {"option and timing editors", "digits or + and - change a value",
       join(kToOptions, {{{"Down", "Down", "'+"}, "Power on delay count      : 01001"},
                         {{"'-", "'-"}, "Power on delay count      : 00999"}})},
      {"option and timing editors", "Enter types a value",
       join(kToOptions, {{{"Down", "Down", "Enter"}, "_Edit_"}, {{"'02500", "Enter"}, "Power on delay count      : 02500"}})},
      {"option and timing editors", "Esc keeps the changes in memory and goes back (only a save writes the image)",
       join(kToOptions, {{{"Down", "Down", "'+"}, "Power on delay count      : 01001"},
                         {{"Escape"}, "_Change BIOS Options_", true},
                         {{"'b"}, "Power on delay count      : 01001"}})},

      {"message box", "type the text", join(kToMessage, {{{"End", "'typed"}, "typed"}})},
      {"message box", "Enter takes it", join(kToMessage, {{{"End", "'!", "Enter"}, "_BIOS Message_", true}, {{"F2"}, ""}}),
       {0, {}, "*!"}},
      {"message box", "Esc discards it", join(kToMessage, {{{"End", "'!", "Escape"}, "_BIOS Message_", true}, {{"F2"}, ""}}),
       {0, {}, "="}},

      // Each key on the first bit of a freshly opened table.
      {"register bit editors", "Enter", join(kToRegisters, {{{"Enter"}, "DATA 11011010"}})},
      {"register bit editors", "Space", join(kToRegisters, {{{"Space"}, "DATA 11011010"}})},
      {"register bit editors", "+ or - toggle a bit",
       join(kToRegisters, {{{"'+"}, "DATA 11011010"}, {{"Escape"}, "_Register Default", true},
                           {{"'r"}, "DATA 11011010"}, {{"'-"}, "DATA 01011010"}})},
      {"register bit editors", "PgUp/PgDn pages",
       join(kToRegisters, {{{"PageDown"}, "INDEX 8048"}, {{"PageUp"}, "INDEX 50       51"}})},
      {"register bit editors", "Tab next table without writing",
       join(kToRegisters, {{{"Enter"}, "DATA 11011010"}, {{"Tab"}, "_Register Default", true}, {{"'r"}, "DATA 01011010"}})},
      {"register bit editors", "Esc writes back",
       join(kToRegisters, {{{"Enter"}, "DATA 11011010"}, {{"Escape"}, "_Register Default", true}, {{"'r"}, "DATA 11011010"}})},

      {"setup tree", "arrows", join(kToTree, {{{"Down", "Right", "PageDown"}, "Quick Power"}})},
      {"setup tree", "Home/End/PgUp/PgDn move",
       join(kToTree, {{{"Down", "Right", "PageDown"}, "Quick Power"}, {{"End"}, "DUMMY"}, {{"Home"}, "Standard CMO***Date"}})},
      {"setup tree", "* back to the last place",
       join(kToTree, {{{"Down", "Right", "PageDown"}, "Quick Power"}, {{"End"}, "DUMMY"}, {{"'*"}, "Quick Power"}})},
      {"setup tree", "Enter item structure", join(kToTree, {{{"Right", "Down", "Enter"}, "_Item Structure_"}})},
      {"setup tree", "E rename", join(kToTree, {{{"Right", "Down", "'e"}, "_Edit_"}})},
      {"setup tree", "V values and defaults", join(kToTree, {{{"Right", "Down", "'v"}, "!! Can't modify value !!"}})},
      {"setup tree", "I information", join(kToTree, {{{"Right", "Down", "'i"}, "Item Status     : SHOW ONLY"}})},
      {"setup tree", "+ and - status",
       join(kToTree, {{{"Right", "Down", "'+", "'i"}, "Item Status     : DISABLE"}})},
      {"setup tree", "Del disable", join(kToTree, {{{"Right", "Down", "Down", "DC", "'i"}, "Item Status     : DISABLE"}})},
      {"setup tree", "Space mark", join(kToTree, {{{"Right", "Down", "Space", "Down", "Down", "IC"}, kTimeMoved}})},
      {"setup tree", "Ins move the marked entries here",
       join(kToTree, {{{"Right", "Down", "Space", "Down", "Down", "IC"}, kTimeMoved}})},
      {"setup tree", "C make a group head",
       join(kToTree, {{{"Right", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Space", "Up", "Up", "'c"},
                       "**Video**********XXXXX"}})},
      {"setup tree", "B TOOLS menu", join(kToTree, {{{"'b"}, "Edit Item Name  (Alt+E)"}})},
      {"setup tree", "F1 to F4 and X as on the main screen",
       join(kToTree, {{{"F1"}, "_ Help Content _"}, {{"Escape"}, "_ Help Content _", true}, {{"F4"}, "Please enter an output file name"},
                      {{"Escape"}, "Please enter an output file name", true}, {{"'x"}, kQuit}, {{"'n"}, kQuit, true},
                      {{"F3"}, kMain}})},
      {"setup tree", "Esc back", join(kToTree, {{{"Escape"}, kMain}})},
  };
}

// The clauses of the README's key table: each row's keys cell cut at the
// commas outside parentheses.
std::vector<std::pair<std::string, std::string>> readmeClauses() {
  // Read from the source tree, so the table under test is the one being edited. A file that cannot
  // be opened gives an empty text, and so an empty list.
  std::ifstream in(std::string(TARVEX6_SOURCE_DIR) + "/README.md");
  std::stringstream all;
  all << in.rdbuf();
  const std::string text = all.str();
  std::vector<std::pair<std::string, std::string>> out;
  // The newlines on both sides make this match a whole heading line only; a longer heading that
  // starts with the same word is passed over.
  const size_t start = text.find("\n## Keys\n");
  if (start == std::string::npos) return out;
  std::istringstream lines(text.substr(start));
  std::string line;
  // The text begins at the newline before the heading, so the first line read is an empty one and
  // is dropped.
  std::getline(lines, line);
  bool inTable = false;
  while (std::getline(lines, line)) {
    // Lines between the heading and the table are skipped, but the first line without a bar after
    // it ends the search. Only the first table under the heading counts.
    if (line.rfind("|", 0) != 0) {
      if (inTable) break;
      continue;
    }
    inTable = true;
    if (line.rfind("| where", 0) == 0 || line.rfind("|---", 0) == 0) continue;
    const size_t bar = line.find('|', 1);
    // The keys cell runs to the last bar of the line, so a row needs its closing bar. For "| a | b
    // |" the second bar is at 4 and the last at 8: where is the 3 characters from 1, keys the 3
    // characters from 5.
    std::string where = line.substr(1, bar - 1), keys = line.substr(bar + 1, line.rfind('|') - bar - 1);
    // A string of nothing but spaces becomes empty: the first erase takes it all, and the second
    // then starts at npos + 1, which is 0.
    auto trim = [](std::string s) {
      s.erase(0, s.find_first_not_of(' '));
      s.erase(s.find_last_not_of(' ') + 1);
      return s;
    };
    where = trim(where);
    int depth = 0;
    std::string clause;
    // The added comma pushes out the last clause of the row, which has none of its own behind it.
    for (char c : keys + ",") {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      // A comma inside parentheses belongs to the clause, so "(Left/Right between them, Esc
      // closes)" stays in one piece.
      if (c == ',' && depth == 0) {
        out.push_back({where, trim(clause)});
        clause.clear();
      } else {
        clause += c;
      }
    }
  }
  return out;
}

// Compares in both directions: a README clause without a run fails, and so does a run whose clause
// the README has dropped or reworded.
TEST(ReadmeKeys, EveryClauseOfTheKeyTableHasARun) {
  // Used as a set: only the keys matter, the value is true for each of them.
  std::map<std::pair<std::string, std::string>, bool> known;
  for (const KeyCheck& c : keyChecks()) known[{c.where, c.clause}] = true;
  const auto clauses = readmeClauses();
  // With an empty list the first loop below would pass without checking anything, so a missing
  // heading or table has to stop the test here.
  ASSERT_GT(clauses.size(), 20u) << "the README's key table was not found";
  for (const auto& c : clauses) EXPECT_TRUE(known.count(c)) << "no run for \"" << c.first << "\": \"" << c.second << "\"";
  for (const auto& [k, v] : known) {
    bool inReadme = false;
    for (const auto& c : clauses) inReadme = inReadme || c == k;
    EXPECT_TRUE(inReadme) << "the README no longer says \"" << k.first << "\": \"" << k.second << "\"";
  }
}

class ReadmeKeyRun : public ::testing::TestWithParam<KeyCheck> {};

// Found by GoogleTest through the type's namespace; a failing run is then reported by its clause
// instead of as raw bytes.
void PrintTo(const KeyCheck& c, std::ostream* os) { *os << c.where << ": " << c.clause; }

// Reads the message through the separate report program, so what the image holds is not judged by
// the screen of the program under test.
std::string messageOf(const std::string& image) {
  const CommandResult r = runCommand(shellQuote(builtProgram("tarvex6-report")) + " " + shellQuote(image));
  const std::string key = "\n  BIOS Message: ";
  const size_t at = r.output.find(key);
  if (at == std::string::npos) return "(no message in the report)";
  // The length is the distance from the end of the key to the end of the line. With the
  // 17-character key found at 100 and the next newline at 130, it is 130 - 100 - 17 = 13
  // characters from 117. Without a newline the rest of the output is taken.
  return r.output.substr(at + key.size(), r.output.find('\n', at + key.size()) - at - key.size());
}

TEST_P(ReadmeKeyRun, KeysDoWhatTheReadmeSays) {
  NEED_TOOL(Tool::Tmux);
  const KeyCheck& check = GetParam();
  TempDir dir;
  ASSERT_EQ(writeSampleImage(dir.path()).status, 0);
  // Taken before the program starts, because F2 writes over this same file; the outcome is
  // compared with it at the end.
  const std::string before = messageOf(dir.file("SAMPLE.BIN"));
  TmuxSession tmux;
  // The shell prints the exit status once the program ends, and the sleep keeps the session open
  // so that the line can still be read from the screen. The image is named without a path, so the
  // run's directory must be the working directory.
  ASSERT_TRUE(tmux.start(shellQuote(builtProgram("tarvex6")) + " -d SAMPLE.BIN; echo \"[exit=$?]\"; sleep 60",
                         dir.path(), 80, 25, {"TERM=xterm-256color"}));
  ASSERT_TRUE(tmux.waitForText(kMain)) << tmux.capture();
  ASSERT_TRUE(tmux.waitForText("SIZE =")) << tmux.capture();
  for (const Step& step : check.steps) {
    for (const std::string& key : step.keys) {
      if (key[0] == '\'') {
        tmux.sendText(key.substr(1));
      } else if (key[0] == '#') {
        std::string bytes;
        // Two hex digits make one byte: "#c3b8" gives C3 from position 1 and B8 from position 3. A
        // single digit left at the end would be ignored.
        for (size_t i = 1; i + 1 < key.size(); i += 2) bytes += char(std::stoi(key.substr(i, 2), nullptr, 16));
        tmux.sendBytes(bytes);
      } else {
        // What has no mark in front goes to tmux as a key name, such as "C-u", "M-x" or "DC" for
        // Delete. A plain letter therefore carries the quote, to be typed as text.
        tmux.sendKeys({key});
      }
    }
    if (step.shows.empty()) continue;
    // A failed step ends the run, since the keys that follow would land on a screen they were not
    // written for.
    if (step.gone) ASSERT_TRUE(tmux.waitForGone(step.shows)) << step.shows << "\n" << tmux.capture();
    else ASSERT_TRUE(tmux.waitForText(step.shows)) << step.shows << "\n" << tmux.capture();
  }
  if (check.outcome.exitStatus >= 0) {
    ASSERT_TRUE(tmux.waitForText("[exit=", 60000)) << tmux.capture();
    // The closing bracket is part of the search, so an expected 1 does not match a status of 10.
    EXPECT_NE(tmux.capture().find("[exit=" + std::to_string(check.outcome.exitStatus) + "]"), std::string::npos)
        << tmux.capture();
  }
  for (const std::string& file : check.outcome.files)
    EXPECT_TRUE(std::ifstream(dir.file(file)).good()) << file << " was not written";
  // "=": the message as it was; "*X": the message with X added at its end.
  if (check.outcome.message == "=") {
    EXPECT_EQ(messageOf(dir.file("SAMPLE.BIN")), before);
  } else if (!check.outcome.message.empty()) {
    // Drops the leading mark: "*!" expects the old message followed by "!".
    EXPECT_EQ(messageOf(dir.file("SAMPLE.BIN")), before + check.outcome.message.substr(1));
  }
}

// GoogleTest wants test names that are unique and made of letters, digits and underscores. The
// fifth entry becomes "main_screen_F1_help_4"; the index keeps clauses apart that share their
// first 24 characters.
std::string runName(const ::testing::TestParamInfo<KeyCheck>& info) {
  std::string name = info.param.where + "_" + info.param.clause.substr(0, 24);
  for (char& c : name)
    if (!std::isalnum(uint8_t(c))) c = '_';
  return name + "_" + std::to_string(info.index);
}

// Makes one test of each entry, so a single clause can be run or fail by itself.
INSTANTIATE_TEST_SUITE_P(Table, ReadmeKeyRun, ::testing::ValuesIn(keyChecks()), runName);

}  // namespace
