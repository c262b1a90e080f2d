// The save pipeline: put the edited values into the system segment and into
// "original.bin", recompress it into "bios.rom", rebuild the image by its
// size class, fix its checksum, and write it in place (after "BACKUP.BIN")
// or under a new name.
//
// The whole new image is made in memory first, from the image and the system
// module as the load decoded them.  The image file is replaced only at the
// end, through a temporary file in the same directory that is synced and
// renamed over it, so a failure at any point leaves the image as it was
// before the save (and a save under a new name never touches the source).
// Where the image can't be replaced that way (more than one name, an owner
// this user can't give a new file, a directory that lets no file be made or
// renamed in it) it is written in place, after "BACKUP.BIN" is synced, and
// read back.  The work files "BACKUP.BIN", "original.bin", "bios.rom",
// "2MBIOS.BIN", "tempMod.bin" and "tempMod2.bin" are left in the image's
// directory as the stages made them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "image/image_state.h"

struct SaveResult {
  bool ok = false;
  bool overflow = false;  // "!! BIOS overflow by large code !!": nothing was written to the image
  uint64_t missingBytes = 0;  // with overflow, when known: how much room the rebuilt chain lacks
  std::string error;      // one line, when !ok and !overflow: "reason; outcome"
  std::string reason;     // what failed ("File NAME can't be written (reason)")
  std::string outcome;    // what became of the image ("the image was not changed.")
  std::string refusal;    // a "!! ... !!" text: the save was refused before anything was written
  std::string savedName;  // when ok: the image file now loaded (the target of a save under a new name)
};

inline constexpr const char* kOverflowText = "!! BIOS overflow by large code !!";

// What a save needs besides the image state: where the image and the work
// files are, and where to write.
struct SaveRequest {
  std::string workDirectory;  // ends in '/'
  std::string imageName;      // the loaded image's file name in workDirectory
  // Where the work files go (ends in '/'); empty: workDirectory.  BACKUP.BIN
  // always goes beside the image.
  std::string workFileDirectory;
  std::string target;         // empty (or imageName in any letter case): in place
  bool dateOption = false;    // put the date text into the image as well
  std::string workPath(const std::string& name) const { return workDirectory + name; }
  std::string workFilePath(const std::string& name) const {
    return (workFileDirectory.empty() ? workDirectory : workFileDirectory) + name;
  }
};

// The pipeline without a screen.  step is called as the work goes on (the
// spinner).  On success the image facts of the state describe the written
// image, modified is cleared and savedName names the image file.
SaveResult saveImageFiles(ImageState& image, const SaveRequest& request, const std::function<void()>& step = {});

// The first stage: message and date into the system segment, the system
// segment into "original.bin" at 0x10000, "bios.rom" packed from it,
// newSystemModuleLength set.  `biosRom` receives the archive.  When the
// system module of oldImage does not match its CRC and the system segment,
// the message and the date text are as loaded, that module is carried as it
// was, byte for byte.
SaveResult writeSystemModule(ImageState& image, const SaveRequest& request, std::vector<uint8_t>& biosRom,
                             std::span<const uint8_t> oldImage = {});

// Puts messageText (and with dateOption the date text) into the system
// segment at their fixed places, each only when it differs from the text
// that `loaded` (the segment as the system module holds it) has there: an
// unchanged message keeps its length code as stored.
void putEditedValues(std::vector<uint8_t>& systemSegment, const std::string& messageText, bool dateOption,
                     const std::string& updateString, std::span<const uint8_t> loaded);

// Test hook: when set, a write of the named file (work file or image, its
// name without directory) fails as if the disk were full.
extern std::function<bool(const std::string& fileName)> saveWriteFails;
