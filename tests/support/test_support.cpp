#include "test_support.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>

#include "image/layout.h"
#include "image/setup_model.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "tui/console.h"

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvex6-test.XXXXXX").string();
  if (char* p = ::mkdtemp(pattern.data())) path_ = p;
}

TempDir::~TempDir() {
  // The error_code overload keeps a failed removal from throwing out of the destructor. path_ is
  // empty when mkdtemp failed, and then nothing is removed.
  std::error_code ec;
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

bool pollUntil(const std::function<bool()>& check, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    // The check comes before the clock, so it runs at least once even with a timeout of 0, and
    // once more after the last sleep.
    if (check()) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
}

CommandResult runCommand(const std::string& commandLine) {
  CommandResult r;
  FILE* p = ::popen((commandLine + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
  int st = ::pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

std::string shellQuote(const std::string& word) {
  std::string q = "'";
  for (char c : word) {
    // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

#ifndef TARVEX6_BINARY_DIR
#define TARVEX6_BINARY_DIR "."
#endif

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool hasLine(const std::string& text, const std::string& line) {
  const auto lines = linesOf(text);
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

std::string builtProgram(const std::string& name) { return std::string(TARVEX6_BINARY_DIR) + "/" + name; }

void resetSessionForTest(const std::string& startDirectory, const std::string& workDirectory) {
  // Every field as at the start of the program (the edited image, the stores
  // and the setup model included), then what a start sets.
  session = SessionState{};
  setupModel = SetupModel{session};
  session.startDirectory = startDirectory;
  session.workDirectory = workDirectory;
  treeScreen = TreeScreenState{};
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
}

void startHeadlessSession(ConsoleBackend& console, const std::string& startDirectory,
                          const std::string& workDirectory) {
  resetConsoleGrid();
  initVideo();
  setConsoleBackend(&console);
  resetSessionForTest(startDirectory, workDirectory);
}

void showLoadedMainScreen() {
  drawMainScreen();
  drawMenuBar(true);
  clearWorkArea();
  MainList.open(1);
  RightPanel.open(1);
  MainList.showBar(0);
  showMainStatusLine();
  showFunctionPanel(0);
}

std::string currentDir() {
  char buf[4096];
  return ::getcwd(buf, sizeof buf) ? buf : "/";
}

std::string repeatKey(const std::string& key, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += key;
  return s;
}

int slotNamed(SetupModel& model, const std::string& name) {
  // Slot 0 is not looked at, which leaves 0 free to mean none; with an entryCount of 4, slots 1 to
  // 3 are searched.
  for (int s = 1; s < model.st().entryCount; ++s)
    if (model.entryNameText(s) == name) return s;
  return 0;
}

CommandResult writeSampleImage(const std::string& dir) {
  return runCommand(shellQuote(builtProgram("tarvex6-sample")) + " " + shellQuote(dir));
}
