// A program run in a real terminal: a detached tmux server of its own (own
// socket, no user configuration) with one pane of a fixed size.  Tests send
// keys, read the screen back and wait for text to appear.
#pragma once

#include <functional>
#include <string>
#include <vector>

class TmuxSession {
 public:
  // True when a tmux program can be run.
  static bool available();

  TmuxSession();
  ~TmuxSession();  // ends the server and everything in it
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  // Starts a shell command line in a width x height pane with the working
  // directory dir (empty: the current one) and environment assignments such
  // as "LANG=C" or "TERM=xterm-256color" in front of it (the locale is
  // C.UTF-8 unless they give another).  The pane
  // stays on screen after the command ends, so its last screen and exit
  // status can be read.
  bool start(const std::string& command, const std::string& dir = "", int width = 80,
             int height = 25, const std::vector<std::string>& environment = {});

  // Keys by tmux name ("Up", "F1", "S-F1", "M-Right", "C-Home", "Escape",
  // "C-a", "Enter"), each sent as the terminal sends that key.
  bool sendKeys(const std::vector<std::string>& keyNames);
  // Text typed as it is.
  bool sendText(const std::string& text);
  // Raw bytes, as a terminal would send them.
  bool sendBytes(const std::string& bytes);
  // Pastes text (bracketed when the program has switched bracketed paste on).
  bool paste(const std::string& text);

  // The pane as text, rows joined by '\n' (with escapes: colours and
  // attributes as escape sequences too).
  std::string capture(bool withEscapes = false) const;
  // The pane rows, each padded with blanks to the pane width.
  std::vector<std::string> rows() const;
  // A tmux format of the pane (for example "#{alternate_on}").
  std::string format(const std::string& fmt) const;

  // Polls until text appears in the pane (or the condition holds), or the
  // time is up.  The default allows for a slow, busy machine.
  bool waitForText(const std::string& text, int timeoutMs = 30000) const;
  // Polls until text has left the pane.
  bool waitForGone(const std::string& text, int timeoutMs = 30000) const;
  bool waitForExit(int timeoutMs = 30000) const;
  // Polls until the check holds (it reads the pane itself).
  bool waitUntil(const std::function<bool()>& check, int timeoutMs = 30000) const;
  // The first pane row (from 0) holding the text, -1 when none.
  int lineOf(const std::string& text) const;
  // Exit status of the ended command (-1 while it runs or when a signal ended it).
  int exitStatus() const;
  bool resize(int width, int height);
  // From now on every byte the program writes to the pane is also appended
  // to file (tmux pipe-pane).
  bool recordOutput(const std::string& file);
  void kill();

  // The last tmux command's output, for failure messages.
  const std::string& lastOutput() const { return last_; }

 private:
  bool tmux(const std::string& args, std::string* output = nullptr) const;

  std::string socket_;
  std::string configDir_;
  std::string target_;
  int width_ = 80;
  bool running_ = false;
  mutable std::string last_;
};
