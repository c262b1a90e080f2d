// A builder image opened as the editor opens it (loaded, its work files
// written, module edits begun) and saved by the save's own path.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "file_bytes.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/modules.h"
#include "image/opened_image.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "texts/reasons.h"

namespace openedimage {

// An image opened as the editor opens it, with its work files written.
struct Opened {
  std::string dir, name;
  std::vector<uint8_t> bytes;
  OpenedImage image;
  ImageState& state = image.state;
  SetupModel& model = image.model;
  LoadOutcome& loaded = image.outcome;
};

inline std::unique_ptr<Opened> openImage(const std::string& dir, const std::string& name) {
  auto o = std::make_unique<Opened>();
  o->dir = dir;
  o->name = name;
  o->bytes = readFileBytes(dir + "/" + name);
  o->image = ::openImage(HeldBytes(std::vector<uint8_t>(o->bytes)), name);
  EXPECT_EQ(o->loaded.refusal, LoadRefusal::None) << loadRefusalText(o->loaded);
  EXPECT_EQ(writeLoadWorkFiles(ByteView(o->bytes), o->loaded.modules, o->state.sizeClass, dir + "/").refusal,
            LoadRefusal::None);
  beginModuleEdits(o->state, ByteView(o->bytes));
  return o;
}

inline SaveResult save(Opened& o) {
  SaveRequest request;
  request.workDirectory = o.dir + "/";
  request.imageName = o.name;
  return saveImageFiles(o.state, request);
}

}  // namespace openedimage
