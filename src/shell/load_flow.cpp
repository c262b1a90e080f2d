#include "shell/load_flow.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/work_directory.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/opened_image.h"
#include "image/module_check.h"
#include "image/validate.h"
#include "image/work_files.h"
#include "shell/file_dialog.h"
#include "shell/main_loop.h"
#include "shell/save_flow.h"
#include "shell/session.h"
#include "shell/static_windows.h"
#include "texts/reasons.h"
#include "tui/console.h"
#include "tui/cp437.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"
#include "tui/progress.h"

namespace {

// The mark of a name cut short on row 2: », as a scrolling field marks text
// beyond its right end.
constexpr char kCutNameMark = char(175);

// The same as that many calls of LoadingBox.step(): only the calls that
// complete a frame draw.
void advanceLoadingBox(void*, int steps) {
  ProgressBox& box = LoadingBox;
  while (steps > 0) {
    if (box.stepsPerFrame <= 0) {
      box.step();
      --steps;
      continue;
    }
    const int toFrame = box.stepsPerFrame - box.calls % box.stepsPerFrame;
    if (steps < toFrame) {
      box.calls += steps;
      return;
    }
    box.calls += toFrame - 1;
    box.step();
    steps -= toFrame;
  }
}

SpinnerCounter loadingCounter{advanceLoadingBox, nullptr, 0};

// The WARNING box of an image with a newer feature level; waits for a key.
void showFeatureLevelWarning() {
  StatusBox box("WARNING", 2, 10, 78, 14, 4, 14, 15, "");
  box.open();
  putStringAt(15, 4, 11, "This BIOS contains new feature that this TARVEX6.EXE can't handle! Please");
  putStringAt(15, 4, 12, "contact TOVAK to update a newer version of TARVEX6.EXE. Thank you for");
  putStringAt(15, 4, 13, "using TOVAK products!");
  readWholeKey();
  box.close();
}

[[noreturn]] void endLoad(const LoadReason& reason) { fatalSessionError(loadRefusalText(reason) + "\n"); }

// An image that is not taken: back to the file choice, with the name given
// on the command line forgotten so that the list is shown.
void refuse(const std::string& message) {
  flushLoadingSpinner();
  LoadingBox.close();
  if (!message.empty()) MessageDialog::show("MESSAGE", message.c_str(), 0);
  session.imageFileName.clear();
}

// The file choice; returns only with a chosen file.
void chooseImageFile() {
  for (;;) {
    setupModel.grid.clear();
    LoadingBox.close();
    session.sizeClass = 0;
    int r = selectImageFile();
    while (r == -1) {
      showStatusLine(15, kDirectoryStatusLine);
      char cwd[4096];
      std::string dir = ::getcwd(cwd, sizeof cwd) ? cwd : session.workDirectory;
      if (dir.empty() || dir.back() != '/') dir += '/';
      int c;
      while ((c = changeWorkingDirectory(dir)) == 0) {
      }
      if (c == -1) endProgram();
      clearWorkArea();
      r = selectImageFile();
    }
    LoadingBox.open(0);
    if (r == 0) endLoad({LoadRefusal::MemoryNotEnough});
    if (!session.selectedFileName.empty()) return;
    refuse("");
  }
}

// Damaged modules found by the load: a WARNING box names them; Y goes on
// with the image, any other key leads back to the file choice.
bool acceptDamagedModules(const std::vector<DamagedModule>& damaged) {
  flushLoadingSpinner();
  LoadingBox.close();
  constexpr size_t kShown = 3;
  constexpr size_t kWidth = 74;
  std::vector<std::string> lines;
  const bool one = damaged.size() == 1;
  lines.push_back(onlyCrcErrors(damaged) ? (one ? "This module of the image does not match its CRC: it is damaged."
                                 : "These modules of the image do not match their CRC: they are damaged.")
                          : (one ? "This module of the image is damaged:" : "These modules of the image are damaged:"));
  for (size_t i = 0; i < damaged.size() && i < kShown; ++i) lines.push_back("  " + damagedModuleText(damaged[i]));
  if (damaged.size() > kShown) lines.push_back("  and " + std::to_string(damaged.size() - kShown) + " more");
  lines.push_back("Y = go on with this image, any other key = choose another file");
  const int top = 9;
  StatusBox box("WARNING", 2, top, 78, top + int(lines.size()) + 1, 4, 14, 15, "");
  box.open();
  for (size_t i = 0; i < lines.size(); ++i) putStringAt(15, 4, top + 1 + int(i), lines[i].substr(0, kWidth));
  const int key = readWholeKey();
  box.close();
  if (key == 'y' || key == 'Y') {
    LoadingBox.open(0);
    return true;
  }
  session.imageFileName.clear();
  return false;
}

// Shows what a refused image gets and goes back to the file choice, or ends
// the run where the load cannot go on, as each refusal asks.
void answerRefusal(const LoadOutcome& out) {
  if (out.refusal == LoadRefusal::None) return;
  if (loadCannotGoOn(out.refusal)) endLoad(out);
  const std::string text = loadRefusalText(out);
  switch (out.refusal) {
    case LoadRefusal::UnsupportedSize:
      refuse("");
      return;
    case LoadRefusal::FeatureRecordMissing:
    case LoadRefusal::NewerFeatureLevel:
      showFeatureLevelWarning();
      refuse("");
      return;
    case LoadRefusal::NotCompressed:
      LoadingBox.close();
      MessageDialog::show("MESSAGE", text.c_str(), 0);
      refuse("");
      return;
    default:
      refuse(text);
      return;
  }
}

}  // namespace

SpinnerHook loadingSpinner() { return SpinnerHook{&loadingCounter}; }
void flushLoadingSpinner() { loadingCounter.flush(); }

void loadImage() {
  resetImageFields(session);
  std::shared_ptr<MappedFile> file;
  LoadOutcome loaded;
  for (;;) {
    chooseImageFile();
    const std::string path =
        session.imageFileName.empty() ? session.workDirectory + session.selectedFileName : session.imageFileName;
    // Any size: the load refuses a file of none of the image sizes, and the
    // list goes on.
    if (const std::string why = checkInputFile(path, UINT64_MAX); !why.empty()) fatalSessionError(why);
    // An accepted image keeps the mapping as the image as loaded.
    file = std::make_shared<MappedFile>();
    if (!file->open(path)) fatalSessionError(fileErrorText(path, errno));
    const ByteView view = file->view();
    // The file as loaded, for the save's look at the disk: the mapping itself
    // would show what another program writes into the file later.
    session.imageStamp = stampOf(path, file->bytes());
    loaded = openImageInto(session, setupModel, HeldBytes(file), loadingSpinner());
    if (loaded.refusal != LoadRefusal::UnsupportedSize && workfile::isWorkFileName(session.selectedFileName)) {
      refuse(loadRefusalText({LoadRefusal::WorkFileName}));
      continue;
    }
    if (loaded.chainMeasured) {
      clearLine(0, 25);
      if (loaded.refusal != LoadRefusal::BootBlockNotFound && loaded.refusal != LoadRefusal::UnknownModuleMethod &&
          !loaded.modules.unknownMethods.empty())
        std::fputs(loaded.modules.unknownMethods.c_str(), stderr);
    }
    if (loaded.refusal != LoadRefusal::None) {
      // A damaged module can make the setup structure look broken: the
      // damage is the reason to name first.
      if (loaded.refusal == LoadRefusal::SetupDoesNotFit && !loaded.damaged.empty() &&
          !acceptDamagedModules(loaded.damaged))
        continue;
      answerRefusal(loaded);
      continue;
    }
    if (!loaded.damaged.empty() && !acceptDamagedModules(loaded.damaged)) continue;
    // Work files beside the image where that can be written; else in a
    // private directory, so an image in a read-only directory still opens.
    std::string why;
    session.workFileDirectory = workFilesDirectoryFor(session.workDirectory, &why);
    if (session.workFileDirectory.empty()) fatalSessionError(why);
    answerRefusal(writeLoadWorkFiles(view, loaded.modules, session.sizeClass, session.workFileDirectory));
    // An editor may stay open for hours, and another program may write into
    // the file in place meanwhile, which the mapping would show: the editor
    // keeps the image as loaded in a buffer of its own, so a save the user
    // lets write over such a change still rebuilds from (and "Save as"
    // still has) the image as loaded.
    session.imageBytes =
        std::vector<uint8_t>(session.imageBytes.data(), session.imageBytes.data() + session.imageBytes.size());
    break;
  }

  takeSystemSegmentValues(session, session.dateOption);

  // The LOADING box puts back the whole screen from before it opened, so the
  // name and size go on the title row once it is closed.
  flushLoadingSpinner();
  LoadingBox.close();
  // The system module is decoded straight from the 128 KB at chainStart in
  // memory: the load writes no "2MBIOS.BIN" copy of them, and so deletes
  // none either (a file of that name may be the user's own image).
  showImageNameRow();
  clearWorkArea();
  MainList.open(0);
  RightPanel.open(0);
  showMainStatusLine();
  session.imageLoaded = true;
}

void showImageNameRow() {
  // Columns 48 to 60 for the name, counted in characters shown (one cell
  // each once the name is in the code page), then a blank before "SIZE =".
  constexpr size_t kNameCells = 13;
  std::string name = cp437FromLocale(session.selectedFileName);
  if (name.size() > kNameCells) name = name.substr(0, kNameCells - 1) + char(kCutNameMark);
  name.resize(kNameCells + 1, ' ');
  putStringAt(1, 48, 2, name);
  putStringAt(1, 62, 2, "SIZE = ");
  putStringAt(1, 70, 2, std::string(layout::sizeTextOf(session.sizeClass)));
}
