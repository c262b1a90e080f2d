// How the settings front ends (tarvex6-apply, the settings tests) open an
// image: loaded and decoded in memory as the editor loads it, the system
// segment's values taken with the date text.  The one place these front ends
// open an image.
#pragma once

#include <memory>
#include <string>

#include "base/file_io.h"
#include "image/image_state.h"
#include "image/load.h"
#include "image/opened_image.h"
#include "image/report.h"
#include "image/save.h"
#include "image/settings.h"
#include "image/setup_model.h"

// An image opened by openImage with the date text taken, held where it
// stays (the settings keep references into it).
struct SettingsOpened {
  OpenedImage opened;
  ImageState& state = opened.state;
  SetupModel& model = opened.model;
  LoadOutcome& loaded = opened.outcome;
  SettingsOpened() = default;
  // The references name this value's own members: it stays where it is.
  SettingsOpened(const SettingsOpened&) = delete;
  SettingsOpened& operator=(const SettingsOpened&) = delete;
  bool ok() const { return opened.accepted(); }
  SettingsImage image() { return {state, model}; }
};

std::unique_ptr<SettingsOpened> openForSettings(const HeldBytes& bytes);

// The batch save of an opened image, as tarvex6-modules saves: every check
// first (the image changed on disk since imageStamp, the size, the rebuild),
// then in place "BACKUP.BIN" beside the image and the image replaced, or the
// image written to `output` (an absolute path) with nothing written beside
// it.  The work files go beside the image where that directory can be
// written by this user alone, else into a private directory.  The caller
// holds the lock of the file written.  words: the text of a load work file
// that can't be written; backups: how "BACKUP.BIN" is kept (--backup).
SaveResult saveOpenedImage(SettingsOpened& opened, const std::string& imagePath, const std::string& output,
                           LoadRefusalWords words, BackupControl backups = BackupControl::Simple);
