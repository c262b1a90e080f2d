#include "image/settings_open.h"

#include "base/file_checks.h"
#include "base/work_directory.h"
#include "image/layout.h"
#include "image/report.h"

std::unique_ptr<SettingsOpened> openForSettings(const HeldBytes& bytes) {
  auto o = std::make_unique<SettingsOpened>();
  OpenOptions options;
  options.dateOption = true;
  o->opened = openImage(bytes, std::string(), options);
  return o;
}

SaveResult saveOpenedImage(SettingsOpened& opened, const std::string& imagePath, const std::string& output,
                           LoadRefusalWords words, BackupControl backups) {
  SaveRequest request;
  request.workDirectory = directoryOf(imagePath) + "/";
  request.imageName = baseName(imagePath);
  request.backups = backups;
  request.dateOption = true;  // the date text is written where it was changed
  std::string why;
  request.workFileDirectory =
      output.empty() ? workFilesDirectoryFor(request.workDirectory, &why) : privateWorkDirectory(&why);
  if (request.workFileDirectory.empty()) {
    SaveResult failed;
    failed.error = why;
    return failed;
  }
  request.target = output;
  PreparedSave prepared;
  const SaveResult ready = prepareSave(opened.state, request, prepared);
  if (!ready.ok) return ready;
  const ByteView loaded(opened.state.imageBytes.data(), opened.state.imageBytes.size());
  auto writeLoadFiles = [&]() -> std::string {
    const LoadOutcome files =
        writeLoadWorkFiles(loaded, opened.loaded.modules, opened.state.sizeClass, request.workFileDirectory);
    if (files.refusal == LoadRefusal::None) return {};
    return words(files);
  };
  return writePreparedSave(opened.state, request, prepared, {}, writeLoadFiles);
}
