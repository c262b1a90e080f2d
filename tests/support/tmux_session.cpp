#include "tmux_session.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "test_support.h"

namespace {

std::atomic<int> sessionCounter{0};

std::string hexBytes(const std::string& bytes) {
  std::string r;
  char buf[4];
  // Unsigned, so that 0xE9 prints as e9 and not sign-extended. The bytes 1B 41 give " 1b 41"; the
  // leading space separates the first one from -H.
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, " %02x", c);
    r += buf;
  }
  return r;
}

}  // namespace

bool TmuxSession::available() {
  static const bool found = runCommand("tmux -V").status == 0;
  return found;
}

TmuxSession::TmuxSession() {
  // The process id separates test programs running side by side, the counter the sessions within
  // one of them, so they do not share a server.
  socket_ = "tarvex6-test-" + std::to_string(::getpid()) + "-" + std::to_string(sessionCounter++);
  std::string pattern = (std::filesystem::temp_directory_path() / "tarvex6-tmux.XXXXXX").string();
  if (char* p = ::mkdtemp(pattern.data())) configDir_ = p;
  target_ = "probe";
}

TmuxSession::~TmuxSession() {
  kill();
  std::error_code ec;
  if (!configDir_.empty()) std::filesystem::remove_all(configDir_, ec);
}

bool TmuxSession::tmux(const std::string& args, std::string* output) const {
  const std::string config = configDir_ + "/tmux.conf";
  // -u: the server and its panes speak UTF-8 also where the caller's
  // locale says nothing of it (no LANG at all).
  CommandResult r = runCommand("tmux -u -L " + shellQuote(socket_) + " -f " + shellQuote(config) + " " + args);
  last_ = r.output;
  if (output) *output = r.output;
  return r.status == 0;
}

bool TmuxSession::start(const std::string& command, const std::string& dir, int width, int height,
                        const std::vector<std::string>& environment) {
  if (configDir_.empty()) return false;
  {
    // The pane stays after the command ends; no status line takes a row.
    // (A detached session keeps the size new-session gives it.)
    std::ofstream conf(configDir_ + "/tmux.conf");
    conf << "set -g status off\n"
            "set -g remain-on-exit on\n"
            "set -g default-terminal screen\n"
            "set -g history-limit 100\n";
  }
  // The program runs in a UTF-8 locale of its own, whatever the caller's:
  // a test that wants another one names it (LANG=C for the ASCII stand-ins),
  // and its own assignments come last, so they win.
  std::string line = "env -u LC_ALL -u LC_CTYPE -u LANGUAGE LANG=C.UTF-8";
  for (const std::string& e : environment) line += " " + shellQuote(e);
  line += " sh -c " + shellQuote(command);
  std::string args = "new-session -d -s " + target_ + " -x " + std::to_string(width) + " -y " +
                     std::to_string(height);
  if (!dir.empty()) args += " -c " + shellQuote(dir);
  args += " " + shellQuote(line);
  width_ = width;
  running_ = tmux(args);
  return running_;
}

bool TmuxSession::sendKeys(const std::vector<std::string>& keyNames) {
  std::string args = "send-keys -t " + target_;
  for (const std::string& k : keyNames) args += " " + shellQuote(k);
  return tmux(args);
}

bool TmuxSession::sendText(const std::string& text) {
  // With -l tmux does not look up key names, so the text Enter is typed as five letters.
  return tmux("send-keys -t " + target_ + " -l " + shellQuote(text));
}

bool TmuxSession::sendBytes(const std::string& bytes) {
  if (bytes.empty()) return true;
  return tmux("send-keys -t " + target_ + " -H" + hexBytes(bytes));
}

bool TmuxSession::paste(const std::string& text) {
  return tmux("set-buffer -b probe " + shellQuote(text)) &&
         tmux("paste-buffer -p -d -b probe -t " + target_);
}

std::string TmuxSession::capture(bool withEscapes) const {
  std::string out;
  tmux(std::string("capture-pane -p") + (withEscapes ? " -e" : "") + " -t " + target_, &out);
  return out;
}

std::vector<std::string> TmuxSession::rows() const {
  std::vector<std::string> r;
  const std::string text = capture();
  size_t start = 0;
  // Text ending in a newline yields one empty piece too many: "ab\n" at width 4 gives "ab  " and a
  // blank row. Only that last row is dropped below; blank rows of the pane itself stay.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string row = text.substr(start, end - start);
    // Pad by characters (UTF-8 lead bytes), not bytes.
    size_t chars = 0;
    for (unsigned char c : row)
      if ((c & 0xC0) != 0x80) ++chars;
    if (chars < size_t(width_)) row.append(size_t(width_) - chars, ' ');
    r.push_back(row);
    if (end == text.size()) break;
    start = end + 1;
  }
  if (!r.empty() && r.back().find_first_not_of(' ') == std::string::npos && text.ends_with('\n')) r.pop_back();
  return r;
}

std::string TmuxSession::format(const std::string& fmt) const {
  std::string out;
  tmux("display-message -p -t " + target_ + " " + shellQuote(fmt), &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

bool TmuxSession::waitUntil(const std::function<bool()>& check, int timeoutMs) const {
  return pollUntil(check, timeoutMs);
}

bool TmuxSession::waitForText(const std::string& text, int timeoutMs) const {
  return waitUntil([&] { return capture().find(text) != std::string::npos; }, timeoutMs);
}

bool TmuxSession::waitForGone(const std::string& text, int timeoutMs) const {
  return waitUntil([&] { return capture().find(text) == std::string::npos; }, timeoutMs);
}

bool TmuxSession::waitForExit(int timeoutMs) const {
  // This can be asked of an ended command only because start sets remain-on-exit; otherwise the
  // pane would close with it.
  return waitUntil([&] { return format("#{pane_dead}") == "1"; }, timeoutMs);
}

int TmuxSession::lineOf(const std::string& text) const {
  const std::vector<std::string> r = rows();
  for (size_t i = 0; i < r.size(); ++i)
    if (r[i].find(text) != std::string::npos) return int(i);
  return -1;
}

int TmuxSession::exitStatus() const {
  if (format("#{pane_dead}") != "1") return -1;
  const std::string s = format("#{pane_dead_status}");
  if (s.empty()) return -1;
  return std::atoi(s.c_str());
}

bool TmuxSession::resize(int width, int height) {
  width_ = width;
  return tmux("resize-window -t " + target_ + " -x " + std::to_string(width) + " -y " + std::to_string(height));
}

bool TmuxSession::recordOutput(const std::string& file) {
  // The file name is quoted for the shell that runs cat, then the whole command for the one that
  // runs tmux. With -o, a second call closes the open pipe instead of starting another.
  return tmux("pipe-pane -o -t " + target_ + " " + shellQuote("cat >> " + shellQuote(file)));
}

void TmuxSession::kill() {
  // A test may call this before the destructor does; the second call, or one without a successful
  // start, runs nothing.
  if (!running_) return;
  running_ = false;
  tmux("kill-server");
}
