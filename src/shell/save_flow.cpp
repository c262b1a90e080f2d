#include "shell/save_flow.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "image/check.h"
#include "image/modules.h"
#include "shell/session.h"
#include "texts/reasons.h"
#include "tui/console.h"
#include "tui/cp437.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"
#include "tui/progress.h"

namespace {

SaveRequest sessionSaveRequest(const std::string& target) {
  SaveRequest request;
  request.workDirectory = session.workDirectory;
  request.workFileDirectory = session.workFileDirectory;
  request.imageName = session.selectedFileName;
  request.target = target;
  request.dateOption = session.dateOption;
  request.backups = session.backups;
  return request;
}

}  // namespace

SaveResult runSavePipeline(const std::string& target, const std::function<void()>& step, bool overwriteChanged) {
  SaveRequest request = sessionSaveRequest(target);
  request.overwriteChanged = overwriteChanged;
  PreparedSave prepared;
  SaveResult r = prepareSave(session, request, prepared, step);
  if (!r.ok) return r;
  r = writePreparedSave(session, request, prepared, step);
  if (r.ok) session.selectedFileName = r.savedName;  // what the next F2 writes
  return r;
}

namespace {

// `text` in lines of at most `width` characters, broken at blanks where it
// has them.
std::vector<std::string> wrapText(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = std::min(text.size(), at + width);
    if (end < text.size()) {
      const size_t blank = text.rfind(' ', end);
      if (blank != std::string::npos && blank > at) end = blank;
    }
    lines.push_back(text.substr(at, end - at));
    at = end;
    while (at < text.size() && text[at] == ' ') ++at;
  }
  return lines;
}

// What failed, and what became of the image, in a "MESSAGE" box (long
// reasons wrapped, never cut); waits for a key.
void showSaveFailure(const SaveResult& r) {
  constexpr size_t kWidth = 74;
  constexpr size_t kMostLines = 10;
  std::string outcome = r.outcome;
  if (!outcome.empty()) outcome[0] = char(std::toupper(uint8_t(outcome[0])));
  std::vector<std::string> lines = wrapText(r.reason, kWidth);
  for (std::string& l : wrapText(outcome + " The edits are kept.", kWidth)) lines.push_back(std::move(l));
  if (lines.size() > kMostLines) lines.erase(lines.begin() + long(kMostLines) - 1, lines.end() - 1);
  size_t length = 0;
  for (const std::string& l : lines) length = std::max(length, l.size());
  const int left = 38 - int(length) / 2;
  const int top = 10;
  StatusBox box("MESSAGE", left, top, left + int(length) + 3, top + int(lines.size()) + 1, 4, 14, 15, "");
  box.open();
  for (size_t i = 0; i < lines.size(); ++i) putStringAt(15, left + 2, top + 1 + int(i), lines[i]);
  readWholeKey();
  box.close();
}

// A save that did not start: a "MESSAGE" box.
void tellRefusal(const std::string& text) { MessageDialog::show("MESSAGE", text.c_str(), 0); }

}  // namespace

bool saveImage(const std::string& target) {
  // One writer at a time: the file written stays locked while the save
  // compares it with the image as loaded and replaces it.
  FileLock saveLock;
  std::string targetName;
  const std::string targetPath = saveTargetPath(sessionSaveRequest(target), &targetName);
  long holder = 0;
  if (!saveLock.acquire(targetPath, kLockWaitMs, &holder)) {
    // The box has room for the reason alone; nothing was written either way.
    tellRefusal(lockBusyText(targetName.empty() ? session.selectedFileName : targetName, holder));
    return false;
  }
  StatusBox box("SAVE", 25, 11, 55, 13, 7, 0, 4, "Saving BIOS, please wait..");
  box.open();
  const int x = cursorColumn(), y = cursorRow();
  int turn = 0;
  auto spin = [&] {
    static constexpr char kSpinner[4] = {'-', '|', '/', ' '};
    gotoXY(x, y);
    consolePutChar(kSpinner[turn++ % 4]);
    refreshScreen();
  };
  const std::string imageName = session.selectedFileName;
  SaveResult r = runSavePipeline(target, spin);
  if (r.changedOnDisk) {
    // Another program wrote the image meanwhile: the user decides.
    box.close();
    const std::string question = changedOnDiskText(session.selectedFileName) + ". Overwrite it? (Y/N)";
    if (MessageDialog::show("WARNING", question.c_str(), 'Y') != 1) return false;
    box.open();
    r = runSavePipeline(target, spin, true);
  }
  if (r.ok) {
    box.close();
    session.savedText = savedImageText(ByteView(session.imageBytes.data(), session.imageBytes.size()), imageName,
                                       r.savedName == imageName ? std::string() : r.savedName);
    return true;
  }
  if (r.refusal != SaveRefusal::None) {
    tellRefusal(saveRefusalText(r.refusal));
    box.close();
    return false;
  }
  if (r.overflow) {
    // The image stays as it was; the run goes on with the edits kept, so a
    // later quit is a normal end.
    // With the bytes missing when the rebuilt chain measured them.
    tellRefusal(overflowText(r.missingBytes));
    box.close();
    return false;
  }
  // A save that failed on the way (a full disk, a write error): the run goes
  // on with the edits, so the user can make room and save again.
  box.close();
  showSaveFailure(r);
  return false;
}

bool saveImageAs(int x, int y) {
  // The whole name is offered and taken (a Linux name or a path is longer
  // than the field): the field scrolls sideways as the message box does.
  const std::string shown = cp437FromLocale(session.selectedFileName);
  ScrollingInputBox box("Save as", x, y, x + 51, y + 2, 7, 0, 4, 0, 7, "Please enter an output file name : ", 12,
                        kMaxScrollingText, shown.c_str());
  box.proposed = true;  // typing replaces the offered name
  box.open(0);
  const std::optional<std::string> typed = box.edit();
  box.close();
  if (!typed) return false;
  std::string name = *typed;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.empty()) return false;
  // The field shows and takes CP437; the file is named in the locale's bytes.
  return saveImage(name == shown ? session.selectedFileName : localeFromCp437(name));
}
