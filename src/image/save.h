// The save pipeline: put the edited values into the system segment and into
// "original.bin", recompress it into "bios.rom", rebuild the image by its
// size class, fix its checksum, and write it in place (after "BACKUP.BIN")
// or under a new name.
//
// The whole new image is made in memory first.  The image file is replaced
// only at the end, through a temporary file in the same directory that is
// synced and renamed over it, so a failure at any point leaves the image as
// it was before the save (and a save under a new name never touches the
// source).  The work files "BACKUP.BIN", "original.bin", "bios.rom",
// "2MBIOS.BIN", "tempMod.bin" and "tempMod2.bin" are left in the image's
// directory as the stages made them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct SaveResult {
  bool ok = false;
  bool overflow = false;  // "!! BIOS overflow by large code !!": nothing was written to the image
  std::string error;      // one line, when !ok and !overflow
  std::string refusal;    // a "!! ... !!" text: the save was refused before anything was written
};

// The pipeline without a screen, on the session state.  target empty (or the
// current image's name in any letter case): save in place.  step is called
// as the work goes on (the spinner).  On success selectedFileName names the
// written image, the image facts of the session describe it, and modified is
// cleared.
SaveResult runSavePipeline(const std::string& target, const std::function<void()>& step = {});

// The first stage: message and date into the system segment, the system
// segment into "original.bin" at 0x10000, "bios.rom" packed from it,
// newSystemModuleLength set.  `biosRom` receives the archive.  When the
// system module of oldImage does not match its CRC and the system segment
// was not changed, that module is carried as it was, byte for byte.
SaveResult writeSystemModule(std::vector<uint8_t>& biosRom, std::span<const uint8_t> oldImage = {});

// Puts messageText (and with dateOption the date text) into the system
// segment at their fixed places.
void putEditedValues(std::vector<uint8_t>& systemSegment, const std::string& messageText, bool dateOption,
                     const std::string& updateString);

// With the SAVE box and its spinner.  A failed save ends the program with
// the reason and exit status 1 after the image was left as it was; an
// overflow shows its message (in a batch run: prints it), sets exit status
// 1 and returns false.  True when the image was written.
bool saveImage(const std::string& target);
// Asks for the output name in a "Save as" box at (x, y) and saves; true when
// a save was done.
bool saveImageAs(int x, int y);

// Test hook: when set, a write of the named file (work file or image, its
// name without directory) fails as if the disk were full.
extern std::function<bool(const std::string& fileName)> saveWriteFails;
