/*
 * Shows signs of life during long work, either in a box or as a single turning character beside a
 * file search. Drawing goes to the console grid first, and step and findTextWithSpinner then share
 * one time limit for passing it on to the terminal. A ProgressBox has to be opened before step is
 * called, because open records where the animation belongs.
 */
#include "tui/progress.h"

#include <cctype>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

// Long work draws frames far faster than a terminal can show them: bring the
// terminal up to date at most this often.  The grid itself is always current.
constexpr auto kRefreshInterval = std::chrono::milliseconds(40);

void refreshThrottled() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point lastRefresh;
  const auto now = Clock::now();
  // A call that comes too early is dropped, not postponed, so its drawing appears with a later
  // refresh.
  if (now - lastRefresh < kRefreshInterval) return;
  lastRefresh = now;
  refreshScreen();
}

void printText(const std::string& text) {
  for (unsigned char c : text) consolePutChar(c);
}

// Reads a file through a buffer, byte by byte from a position that may step
// back a little.
class BufferedReader {
 public:
  explicit BufferedReader(std::FILE* file) : file_(file), buffer_(kChunk) {}
  // The byte at offset pos, or -1 at the end of the file or on a read error.
  int byteAt(long pos) {
    // A position outside the buffer, before it as well as behind it, reloads from exactly that
    // position. The first call loads too, since length_ is 0.
    if (pos < start_ || pos - start_ >= long(length_)) {
      if (std::fseek(file_, pos, SEEK_SET) != 0) return -1;
      start_ = pos;
      length_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
      if (length_ == 0) return -1;
    }
    return buffer_[size_t(pos - start_)];
  }

 private:
  static constexpr size_t kChunk = 64 * 1024;
  std::FILE* file_;
  std::vector<unsigned char> buffer_;
  long start_ = 0;
  size_t length_ = 0;
};

}  // namespace

std::string progressFrame(int k) {
  static constexpr char kSpinner[4] = {'|', '\\', '-', '/'};
  // The second modulo brings negative numbers into 0..11, so -1 becomes 11. Frame 3 is '/', 4
  // stars, 8 blanks and '/'.
  k = ((k % 12) + 12) % 12;
  const char s = kSpinner[k % 4];
  return s + std::string(size_t(k + 1), '*') + std::string(size_t(10 - 2 * (k / 2)), ' ') + s;
}

// A step count of zero or less becomes 1, because step divides by it.
ProgressBox::ProgressBox(const char* title, int left, int top, int right, int bottom,
                         int background, int frameColour, int textColour, int spinner,
                         const char* text, int steps)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      message(text ? text : ""), stepsPerFrame(steps > 0 ? steps : 1), spinnerColour(spinner) {}

void ProgressBox::open(int reopen) {
  window.open(reopen);
  setTextForeground(window.frameColour);
  setTextBackground(window.background);
  gotoXY(window.left + 2, window.top + 1);
  printText(message);
  // Each frame is printed from this spot, over the one before.
  messageEndX = cursorColumn();
  messageEndY = cursorRow();
  refreshScreen();
}

void ProgressBox::step() {
  // With stepsPerFrame 5, calls 5, 10 and so on draw; the first frame drawn is number 1.
  if (++calls % stepsPerFrame != 0) return;
  setTextForeground(spinnerColour);
  setTextBackground(window.background);
  ++frameNumber;
  gotoXY(messageEndX, messageEndY);
  printText(progressFrame(frameNumber % 12));
  refreshThrottled();
}

StatusBox::StatusBox(const char* title, int left, int top, int right, int bottom, int background,
                     int frameColour, int textColour, const char* text)
    : window(title, left, top, right, bottom, background, frameColour, textColour),
      message(text ? text : "") {}

void StatusBox::open() {
  window.open(0);
  gotoXY(window.left + 2, window.top + 1);
  // The background takes the upper four bits: 4 and 15 give 79.
  setTextAttribute(window.background * 16 + window.textColour);
  printText(message);
  refreshScreen();
}

long findTextWithSpinner(std::FILE* file, const char* text, long from, long until,
                         const char* label, int spinnerX, int spinnerY) {
  static constexpr char kSpinner[4] = {'-', '\\', '|', '/'};
  if (label && *label) consolePrint("%s ... ", label);
  if (!file || !text || from < 0) return -1;
  const long L = long(std::strlen(text));
  BufferedReader reader(file);
  std::vector<unsigned char> window(size_t(L) + 1, 0);
  long pos = from;
  for (long r = 0;; ++r) {
    if (r % 2 == 0) {
      gotoXY(spinnerX, spinnerY);
      consolePutChar(kSpinner[(r / 2) % 4]);
      refreshThrottled();
    }
    for (long i = 0; i < L; ++i) {
      const int b = reader.byteAt(pos);
      if (b < 0) {
        // The end of the file came before `until`: the search cannot end
        // there, so it stops here.
        std::fseek(file, pos, SEEK_SET);
        return -1;
      }
      window[size_t(i)] = uint8_t(b);
      // Tested after every byte, before the comparison, so a text that ends exactly at until is
      // not found. Only equality counts: from must be below until for the limit to stop the
      // search.
      if (++pos == until) {
        std::fseek(file, pos, SEEK_SET);
        return -1;
      }
    }
    bool equal = true;
    for (long i = 0; i < L && equal; ++i) {
      const unsigned char w = window[size_t(i)];
      if (w == 0 || std::tolower(w) != std::tolower(uint8_t(text[i]))) equal = false;
    }
    if (equal) {
      std::fseek(file, pos, SEEK_SET);
      return pos - L;
    }
    bool shared = false;
    for (long i = 0; i < L && !shared; ++i)
      shared = std::memchr(window.data(), text[i], size_t(L)) != nullptr;
    // If the window holds an exact byte of the text, the next one starts one byte later: with L =
    // 4, a window read from 100 leaves pos at 104, which goes back to 101. Otherwise the next
    // window starts at 104.
    if (shared) pos -= L - 1;
  }
}
