#include "shell/batch_run.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/work_directory.h"
#include "image/check.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/modules.h"
#include "image/opened_image.h"
#include "image/save.h"
#include "image/work_files.h"
#include "shell/file_dialog.h"
#include "shell/session.h"
#include "texts/reasons.h"

namespace {

// The run's end with a failure: the text on standard error, status 1.
int failed(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  if (text.empty() || text.back() != '\n') std::fputc('\n', stderr);
  std::fflush(stderr);
  session.exitStatus = 1;
  return 1;
}

// The refusal of the image's load: the texts of an image that is not taken
// name the file (a script may run many), the ones of a load that can't go
// on do not.
int refusedLoad(const LoadOutcome& out) {
  const std::string text = loadRefusalText(out);
  return failed(loadCannotGoOn(out.refusal) ? text : session.imageFileName + ": " + text);
}

}  // namespace

int runBatch() {
  // The image's directory becomes the work directory, as for a load.
  if (!takeImageFileName()) return failed(session.imageFileName + ": " + loadRefusalText({LoadRefusal::UnsupportedSize}));
  const std::string path = session.imageFileName;
  if (const std::string why = checkInputFile(path, layout::kMaxImageSize); !why.empty()) return failed(why);
  // The run reads, changes and writes its image as one writer.
  FileLock lock;
  long holder = 0;
  if (!lock.acquire(path, kLockWaitMs, &holder))
    return failed(lockBusyText(session.selectedFileName, holder) + "; the image was not changed.");
  // The mapping is the image as loaded: the lock keeps other writers of
  // tarvex6 out, and the save refuses a change by another program.
  auto file = std::make_shared<MappedFile>();
  if (!file->open(path)) return failed(fileErrorText(path, errno));
  const FileStamp stamp = stampOf(path, file->bytes());
  OpenOptions options;
  options.dateOption = session.dateOption;
  OpenedImage opened = openImage(HeldBytes(file), session.selectedFileName, options);
  const LoadOutcome& loaded = opened.outcome;
  if (loaded.refusal == LoadRefusal::UnsupportedSize)
    return failed(session.imageFileName + ": " + loadRefusalText({LoadRefusal::UnsupportedSize}));
  if (workfile::isWorkFileName(session.selectedFileName))
    return failed(session.imageFileName + ": " + loadRefusalText({LoadRefusal::WorkFileName}));
  if (loaded.chainMeasured && loaded.refusal != LoadRefusal::BootBlockNotFound &&
      loaded.refusal != LoadRefusal::UnknownModuleMethod && !loaded.modules.unknownMethods.empty())
    std::fputs(loaded.modules.unknownMethods.c_str(), stderr);
  // A damaged module can make the setup structure look broken: the damage
  // is the reason to name first.
  if ((loaded.refusal == LoadRefusal::None || loaded.refusal == LoadRefusal::SetupDoesNotFit) &&
      !loaded.damaged.empty())
    return failed(damagedImageText(session.selectedFileName, loaded.damaged));
  if (loaded.refusal != LoadRefusal::None) return refusedLoad(loaded);

  ImageState& state = opened.state;
  state.imageStamp = stamp;
  std::string why;
  session.workFileDirectory = workFilesDirectoryFor(session.workDirectory, &why);
  if (session.workFileDirectory.empty()) return failed(why);
  applyBatchMessage(opened, session.batchMessage.data());

  SaveRequest request;
  request.workDirectory = session.workDirectory;
  request.workFileDirectory = session.workFileDirectory;
  request.imageName = session.selectedFileName;
  request.dateOption = session.dateOption;
  request.backups = session.backups;
  // The load's work files are written with the save, once it has passed
  // every check, so a refused run writes nothing.
  const auto writeLoadFiles = [&]() -> std::string {
    const LoadOutcome out =
        writeLoadWorkFiles(opened.bytes(), loaded.modules, state.sizeClass, session.workFileDirectory);
    return out.refusal == LoadRefusal::None ? std::string() : loadRefusalText(out);
  };
  PreparedSave prepared;
  SaveResult r = prepareSave(state, request, prepared);
  if (r.ok) r = writePreparedSave(state, request, prepared, {}, writeLoadFiles);
  if (r.ok) {
    session.savedText = savedImageText(ByteView(state.imageBytes.data(), state.imageBytes.size()),
                                       session.selectedFileName,
                                       r.savedName == session.selectedFileName ? std::string() : r.savedName);
    return 0;
  }
  if (r.refusal != SaveRefusal::None) return failed(saveRefusalText(r.refusal));
  if (r.overflow) return failed(overflowText(r.missingBytes));
  return failed(r.error);
}
