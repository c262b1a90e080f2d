// The save pipeline: put the edited values into the system segment and into
// "original.bin", pack it into "bios.rom" where its content changed (else
// "bios.rom" is the module as stored), rebuild the image by its size class,
// run the checksum rule where a summed byte changed, and write it in place
// (after "BACKUP.BIN") or under a new name.  A save with no edit writes the
// image byte for byte as loaded.
//
// The whole new image is made in memory first, from the image and the system
// module as the load decoded them.  The image file is replaced only at the
// end, through a temporary file in the same directory that is synced and
// renamed over it, so a failure at any point leaves the image as it was
// before the save (and a save under a new name never touches the source).
// Where the image can't be replaced that way (more than one name, an owner
// this user can't give a new file, a directory that lets no file be made or
// renamed in it) it is written in place, after "BACKUP.BIN" is synced, and
// read back.  "BACKUP.BIN" is left beside the image, a new file of the
// user's own; the work files "original.bin", "bios.rom", "2MBIOS.BIN",
// "tempMod.bin" and "tempMod2.bin" in the work-file directory as the stages
// made them.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "image/image_state.h"
#include "image/rebuild.h"

// Why a save was refused before anything was written.
enum class SaveRefusal {
  None,
  WorkFileName,  // the target is one of the work files
};
inline constexpr int kSaveRefusalCount = int(SaveRefusal::WorkFileName) + 1;

struct SaveResult {
  bool ok = false;
  bool overflow = false;  // the rebuilt image does not fit: nothing was written to the image
  uint64_t missingBytes = 0;  // with overflow, when known: how much room the rebuilt chain lacks
  std::string error;      // one line, when !ok and !overflow: "reason; outcome"
  std::string reason;     // what failed ("File NAME can't be written (reason)")
  std::string outcome;    // what became of the image ("the image was not changed.")
  SaveRefusal refusal = SaveRefusal::None;  // set: the save was refused before anything was written
  std::string savedName;  // when ok: the image file now loaded (the target of a save under a new name)
  // The image file's content is not what was loaded (ImageState::imageStamp):
  // another program changed it.  Nothing was written; error tells it.
  bool changedOnDisk = false;
};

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
  // Write over an image whose content another program changed since it was
  // loaded (the user said so); otherwise such a save is refused.
  bool overwriteChanged = false;
  // How "BACKUP.BIN" is kept (--backup): numbered keeps each earlier one
  // as "BACKUP.BIN.~N~".
  BackupControl backups = BackupControl::Simple;
  std::string workPath(const std::string& name) const { return workDirectory + name; }
  std::string workFilePath(const std::string& name) const {
    return (workFileDirectory.empty() ? workDirectory : workFileDirectory) + name;
  }
};

// The pipeline without a screen.  step is called as the work goes on (the
// spinner).  On success the image facts of the state describe the written
// image, modified is cleared and savedName names the image file.
SaveResult saveImageFiles(ImageState& image, const SaveRequest& request, const std::function<void()>& step = {});

// The save in its two halves.  prepareSave makes the new image and every
// work file in memory and makes every check a save can be refused by (the
// target, the image changed on disk, the size, the rebuild) without writing
// anything; writePreparedSave then writes "BACKUP.BIN" (in place), the work
// files and the image, and reads the image file back (verifySavedImage): a
// file that does not hold what was made fails the save, and in place the
// image is put back from the backup.  saveImageFiles is the one after the
// other.
// writeLoadFiles, when given, writes the load's work files of a run that
// has not written them yet, right behind the backup; a text it returns (what
// could not be written) fails the save.
struct PreparedSave {
  std::string target;      // empty: in place
  std::string targetPath;  // the file the image is written to
  std::vector<uint8_t> original, biosRom;  // "original.bin", "bios.rom"
  // "BACKUP.BIN" when it is not the image as loaded: what another program
  // wrote into the image file, which the user chose to write over.
  std::vector<uint8_t> backup;
  FileStamp backupStamp;  // of the file when backup was read from it
  HeldBytes loaded;  // the image as loaded, rebuilt from and kept in "BACKUP.BIN"
  ImageRebuild rebuilt;
  // In place: the image file the checks looked at (device and inode).
  bool imageFileKnown = false;
  uint64_t imageDevice = 0, imageInode = 0;
  int8_t sizeClass = 0;  // of the image, for reading the written file back
};
SaveResult prepareSave(ImageState& image, const SaveRequest& request, PreparedSave& prepared,
                       const std::function<void()>& step = {});
SaveResult writePreparedSave(ImageState& image, const SaveRequest& request, PreparedSave& prepared,
                             const std::function<void()>& step = {},
                             const std::function<std::string()>& writeLoadFiles = {});

// The file a save of request writes (the image itself for a save in place,
// also when the target is another name of it); *target becomes the target
// name, empty in place.
std::string saveTargetPath(const SaveRequest& request, std::string* target = nullptr);

// "IMAGE was changed on disk since it was loaded".
std::string changedOnDiskText(const std::string& imageName);

// The first stage, in memory: message and date into the system segment, the
// system module with that segment into `original` ("original.bin"),
// "bios.rom" into `biosRom`, newSystemModuleLength set, and the size check.
// Where `original` is what the load unpacked, "bios.rom" is the module of
// oldImage as stored, byte for byte (*asStored set: its area is kept as it
// is); else it is packed under the stored module's header (name, attribute,
// level and load address kept).
SaveResult packSystemModule(ImageState& image, const SaveRequest& request, std::vector<uint8_t>& original,
                            std::vector<uint8_t>& biosRom, std::span<const uint8_t> oldImage = {},
                            bool* asStored = nullptr);

// Puts messageText (and with dateOption the date text) into the system
// segment at their fixed places, each only when it differs from the text
// that `loaded` (the segment as the system module holds it) has there: an
// unchanged message keeps its length code as stored.
void putEditedValues(std::vector<uint8_t>& systemSegment, const std::string& messageText, bool dateOption,
                     const std::string& updateString, std::span<const uint8_t> loaded);

// Test hook: when set, a write of the named file (work file or image, its
// name without directory) fails as if the disk were full.
extern std::function<bool(const std::string& fileName)> saveWriteFails;
// Test hook: when set, it may change the bytes of the written file as the
// save reads them back (the name without directory), as a disk that did not
// keep what was written would give them.
extern std::function<void(const std::string& fileName, std::vector<uint8_t>& bytes)> saveReadBackAlters;
