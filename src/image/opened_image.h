// An image opened by one call: the bytes as loaded, the size class they
// have, the module chain, the image state with its setup model, and what
// the load found (a refusal, damaged modules, notices), all as values.
// Every front end opens an image through openImage: the editor, the batch
// run, the report, the module command, the fuzz targets and the tests.
// Edits come afterwards, on the opened image (applyBatchMessage, the module
// jobs of image/modules.h, the setup edits); the work files of an accepted
// image are written by the caller (writeLoadWorkFiles), where it wants them.
#pragma once

#include <string>
#include <string_view>

#include "base/byte_view.h"
#include "base/file_io.h"
#include "base/spinner.h"
#include "image/image_state.h"
#include "image/load.h"
#include "image/setup_model.h"

struct OpenOptions {
  // -d: the update string is taken from the image's date text.
  bool dateOption = false;
  SpinnerHook spinner;
};

struct OpenedImage {
  std::string name;     // the file name the front end opened it by
  // The bytes as loaded (a mapping stays a mapping), also of a refused
  // image; an accepted one has them as state.imageBytes too.
  HeldBytes held;
  ImageState state;
  SetupModel model{state};
  // The refusal (LoadRefusal::UnsupportedSize when the size is none of the seven
  // image sizes), the damaged modules and the decoded modules.
  LoadOutcome outcome;

  OpenedImage() = default;
  OpenedImage(OpenedImage&& other) noexcept;
  OpenedImage& operator=(OpenedImage&& other) noexcept;
  OpenedImage(const OpenedImage&) = delete;
  OpenedImage& operator=(const OpenedImage&) = delete;

  bool accepted() const { return outcome.refusal == LoadRefusal::None; }
  // The chain as loaded; read by the list, the report and the check.  It is
  // there also for a refusal behind the chain walk (outcome.chainMeasured).
  const ModuleChain& chain() const { return state.moduleChain; }
  ByteView bytes() const { return ByteView(held.data(), held.size()); }
  int8_t sizeClass() const { return state.sizeClass; }
};

// Opens `bytes` (kept as they are: a mapping is not copied): the size class
// from their size, the load's tests and decoding, the setup model, and for
// an accepted image the values taken from its system segment.
OpenedImage openImage(HeldBytes bytes, std::string name, const OpenOptions& options = {});

// The same load into an image state and setup model the caller keeps (the
// editor's session, which holds its image across loads): resets the image
// fields, derives the size class, reads.  The values of the system segment
// are left to takeSystemSegmentValues, once the caller has taken the image.
LoadOutcome openImageInto(ImageState& state, SetupModel& model, const HeldBytes& bytes, SpinnerHook spinner = {});

// The -m edit of a batch run: the edit `message = "..."` of the settings
// model (image/settings.h), the text cut to the message's 79 bytes (code
// page 437) and the message's place cleared behind it.
void applyBatchMessage(OpenedImage& image, std::string_view message);
