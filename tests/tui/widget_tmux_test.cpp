// Each widget once on a real terminal: tarvex6-demo runs in a tmux pane of
// 80 x 25; the test sends keys through tmux, reads the screen back, and at
// the end reads the result line the demo prints after giving the terminal
// back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "oracles.h"
#include "tmux_session.h"

namespace {

struct Step {
  std::string waitFor;  // text to see on the screen first
  std::vector<std::string> keys;  // then these keys (tmux names)
  std::string text;               // and this text, typed
};

struct WidgetRun {
  const char* widget;
  std::vector<Step> steps;
  std::string result;  // start of the line the demo prints when it ends
};

TEST(WidgetTmux, EachWidgetOnARealTerminal) {
  NEED_TOOL(Tool::Tmux);
  const std::vector<WidgetRun> runs = {
      {"pulldown", {{"Save as   F4", {"Down"}, ""}, {"", {"Down", "Enter"}, ""}},
       "pulldown: item 2 \"Save ~as   F4\""},
      {"pulldown", {{"Exit   Alt+X", {}, "x"}}, "pulldown: item 3 \"E~xit   Alt+X\""},  // hot key
      {"list", {{"01/40", {"NPage"}, ""}, {"18/40", {"Down"}, ""}, {"19/40", {"Enter"}, ""}},
       "list: item 18 \"IMAGE19.BIN"},
      {"input", {{"BIOS text: ABC", {}, "xyz"}, {"ABCxyz", {"Enter"}, ""}},
       "input: text \"ABCxyz\""},
      {"scrolling", {{"Change Working Directory", {"Home"}, "X"}, {"X/home/user", {"Enter"}, ""}},
       "scrolling: text \"X/home/user/retro/boards/"},
      {"message", {{"Quit ? (Y/N)", {}, "y"}}, "message: answer 1"},
      {"progress", {{"Please wait to load BIOS... ", {}, ""}, {"*****", {"Space"}, ""}},
       "progress: frames "},
      {"status", {{"Saving BIOS, please wait..", {"Space"}, ""}}, "status: closed"},
      {"help", {{"Keyboard Usage", {"NPage"}, ""}, {"Make change", {"End"}, ""},
                {"every effort to improve it.", {"Escape"}, ""}},
       "help: closed"},
      {"about", {{"TovakBIOS - TARVEX6", {}, ""}, {"Version 2.04.01", {"Down"}, ""}},
       "about: closed"},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.widget);
    TmuxSession pane;
    // The shell stays after the demo so that the line it prints at its end
    // (and its exit status) can be read from the screen.
    ASSERT_TRUE(pane.start(shellQuote(builtProgram("tarvex6-demo")) + " " + run.widget +
                           "; echo \"exit=$?\"; sleep 120"))
        << pane.lastOutput();
    for (const auto& step : run.steps) {
      ASSERT_TRUE(pane.waitForText(step.waitFor))
          << "waiting for \"" << step.waitFor << "\", the screen shows:\n" << pane.capture();
      if (!step.keys.empty()) { ASSERT_TRUE(pane.sendKeys(step.keys)); }
      if (!step.text.empty()) { ASSERT_TRUE(pane.sendText(step.text)); }
    }
    ASSERT_TRUE(pane.waitForText("exit=")) << pane.capture();
    EXPECT_NE(pane.capture().find("exit=0"), std::string::npos) << pane.capture();
    EXPECT_NE(pane.capture().find(run.result), std::string::npos)
        << "the screen shows:\n" << pane.capture();
  }
}

}  // namespace
