// Each widget once on a real terminal: tarvex6-demo runs in a detached tmux
// session of 80 x 25; the test sends keys with tmux and reads the screen with
// capture-pane, then reads the result line the demo prints at its end.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

bool haveTmux() { return runCommand("tmux -V").status == 0; }

class TmuxPane {
 public:
  explicit TmuxPane(const TempDir& dir)
      : tmux_("tmux -f /dev/null -S " + shellQuote(dir.file("tmux.sock"))) {}
  ~TmuxPane() { runCommand(tmux_ + " kill-server"); }
  TmuxPane(const TmuxPane&) = delete;
  TmuxPane& operator=(const TmuxPane&) = delete;

  bool start(const std::string& command) {
    return runCommand(tmux_ + " new-session -d -x 80 -y 25 " + shellQuote(command)).status == 0;
  }
  std::string screen() { return runCommand(tmux_ + " capture-pane -p").output; }
  // Waits until the screen shows `text` (or the program has ended, with
  // `endMark` on the screen); gives the last screen either way.
  bool waitFor(const std::string& text, std::string* last = nullptr,
               const std::string& endMark = "exit=") {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string shown;
    do {
      shown = screen();
      if (shown.find(text) != std::string::npos) break;
      if (shown.find(endMark) != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < deadline);
    if (last) *last = shown;
    return shown.find(text) != std::string::npos;
  }
  // A tmux key name (Down, Enter, NPage, ...) or, with literal, plain text.
  void send(const std::string& keys, bool literal = false) {
    runCommand(tmux_ + " send-keys " + (literal ? "-l " : "") + shellQuote(keys));
  }

 private:
  std::string tmux_;
};

struct Step {
  std::string waitFor;  // text to see on the screen first
  std::string keys;     // then these keys (tmux key names; "=text" types text)
};

struct WidgetRun {
  const char* widget;
  std::vector<Step> steps;
  std::string result;  // the line the demo prints when it ends
};

TEST(WidgetTmux, EachWidgetOnARealTerminal) {
  if (!haveTmux()) GTEST_SKIP() << "tmux is not installed";
  const std::vector<WidgetRun> runs = {
      {"pulldown", {{"Save as   F4", "Down"}, {"E", "Down"}, {"", "Enter"}},
       "pulldown: item 2 \"Save ~as   F4\""},
      {"pulldown", {{"Exit   Alt+X", "=x"}}, "pulldown: item 3 \"\""},
      {"list", {{"01/40", "NPage"}, {"18/40", "Down"}, {"19/40", "Enter"}},
       "list: item 18 \"IMAGE19.BIN"},
      {"input", {{"BIOS text: ABC", "=xyz"}, {"ABCxyz", "Enter"}}, "input: editBuffer \"ABCxyz\\x00"},
      {"scrolling", {{"Change Working Directory", "Home"}, {"/home/user/retro", "=X"},
                     {"X/home/user", "Enter"}},
       "scrolling: editBuffer \"X/home/user/retro/boards/"},
      {"message", {{"Quit ? (Y/N)", "=y"}}, "message: answer 1"},
      {"progress", {{"Please wait to load BIOS... ", ""}, {"*****", "Space"}}, "progress: frames "},
      {"status", {{"Saving BIOS, please wait..", "Space"}}, "status: closed"},
      {"help", {{"Keyboard Usage", "NPage"}, {"Make change", "End"},
                {"every effort to improve it.", "Escape"}},
       "help: closed"},
      {"about", {{"TovakBIOS - TARVEX6", ""}, {"Version 2.04.01", "Down"}}, "about: closed"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.widget);
    TempDir dir;
    TmuxPane pane(dir);
    ASSERT_TRUE(pane.start(shellQuote(builtProgram("tarvex6-demo")) + " " + run.widget +
                           "; echo \"exit=$?\"; sleep 60"));
    std::string shown;
    for (const auto& step : run.steps) {
      ASSERT_TRUE(pane.waitFor(step.waitFor, &shown))
          << "waiting for \"" << step.waitFor << "\", the screen shows:\n" << shown;
      if (step.keys.empty()) continue;
      if (step.keys[0] == '=') pane.send(step.keys.substr(1), true);
      else pane.send(step.keys);
    }
    ASSERT_TRUE(pane.waitFor("exit=0", &shown)) << shown;
    EXPECT_NE(shown.find(run.result), std::string::npos) << "the screen shows:\n" << shown;
  }
}

}  // namespace
