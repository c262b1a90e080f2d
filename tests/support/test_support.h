// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "file_bytes.h"  // readFileBytes, writeFileBytes

class ConsoleBackend;
class SetupModel;

// A fresh directory under the system's temporary directory, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};


struct CommandResult {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string output;  // standard output and standard error together
};
// Calls check every 40 ms until it holds (true) or timeoutMs have passed
// (false): the one wait of the tests, always for a state, never a pause.
bool pollUntil(const std::function<bool()>& check, int timeoutMs = 30000);

// The lines of a text, without their line ends.
std::vector<std::string> linesOf(const std::string& text);
// True when one of the lines of text is `line`.
bool hasLine(const std::string& text, const std::string& line);

// Runs a shell command line and collects its output.
CommandResult runCommand(const std::string& commandLine);
// Single-quotes a word for the shell.
std::string shellQuote(const std::string& word);
// Path of a built program (tarvex6, tarvex6-lzh, ...).
std::string builtProgram(const std::string& name);
// Runs tarvex6-sample, which writes dir/SAMPLE.BIN.
CommandResult writeSampleImage(const std::string& dir);

// The current directory ("/" when it can't be had).
std::string currentDir();
// A key script n times over.
std::string repeatKey(const std::string& key, int n);
// Slot of the first setup entry whose name is name, 0 when none.
int slotNamed(SetupModel& model, const std::string& name);

// Puts the session back to the state of a fresh start in startDirectory with
// the work files in workDirectory (both ending in '/'): every field of the
// session and the setup model as at the start, an empty system segment.
void resetSessionForTest(const std::string& startDirectory, const std::string& workDirectory);
// The same on a fresh monochrome screen with the console back end given
// installed (not owned), for tests that run screens in the session.
void startHeadlessSession(ConsoleBackend& console, const std::string& startDirectory,
                          const std::string& workDirectory);
// The main screen as a load leaves it: drawn, the menu bar active, the main
// list (bar on its first entry) and the panel open, the main status line.
void showLoadedMainScreen();
