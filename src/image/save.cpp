#include "image/save.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>

#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/printable_text.h"
#include "base/work_directory.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/read_back.h"
#include "image/rebuild.h"
#include "image/setup_model.h"
#include "image/validate.h"
#include "image/work_files.h"
#include "lzh/lzh.h"

std::function<bool(const std::string& fileName)> saveWriteFails;
std::function<void(const std::string& fileName, std::vector<uint8_t>& bytes)> saveReadBackAlters;

namespace {

constexpr const char* kBackupFile = workfile::kBackup;
constexpr const char* kSystemWorkFile = workfile::kSystem;
constexpr const char* kSystemArchive = workfile::kSystemArchive;
constexpr const char* kFrontPartFile = workfile::kFrontPart;
constexpr const char* kSetupArchiveFile = workfile::kSetupArchive;
constexpr const char* kPeModuleFile = workfile::kPeModule;

constexpr const char* kImageUnchanged = "the image was not changed.";

SaveResult failed(std::string reason, std::string outcome = kImageUnchanged) {
  SaveResult r;
  r.reason = std::move(reason);
  r.outcome = std::move(outcome);
  r.error = r.reason + "; " + r.outcome;
  return r;
}

bool injectedFailure(const std::string& path, std::string* error) {
  if (!saveWriteFails || !saveWriteFails(baseName(path))) return false;
  *error = "File " + baseName(path) + " can't be written (" + std::strerror(ENOSPC) + ")";
  return true;
}

// The file layer's writers with the test hook in front.
bool writeSaveFile(const std::string& path, std::span<const std::span<const uint8_t>> parts, std::string* error) {
  return !injectedFailure(path, error) && writeWorkFile(path, parts, error);
}
bool writeSaveFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  const std::span<const uint8_t> parts[] = {bytes};
  return writeSaveFile(path, parts, error);
}
// The image and "BACKUP.BIN" may be written in place where they can't be
// replaced: the image only once its backup is synced (or, under a new name,
// with the source untouched).
ReplaceResult replaceSaveFile(const std::string& path, std::span<const uint8_t> bytes, ReplaceOptions options) {
  ReplaceResult r;
  if (injectedFailure(path, &r.error)) return r;
  return replaceFile(path, bytes, options);
}

RebuildLayout layoutOf(const ImageState& image) {
  RebuildLayout l;
  static_cast<ImageChainFacts&>(l) = image.moduleChain;
  l.sizeClass = image.sizeClass;
  l.newSystemModuleLength = image.newSystemModuleLength;
  l.asLoaded = &image.moduleChain;
  return l;
}

// After a save the image state describes the image now on disk, so that a
// second save of the same run walks the new chain.
// `chain` is the new image's chain as the read-back read it (its room
// measured once); where the read-back did not read it, it is read here.
void takeNewImageFacts(ImageState& state, const std::vector<uint8_t>& image, ModuleChain&& chain) {
  ModuleChain f = chain.status == ChainStatus::Measured ? std::move(chain) : readModuleChain(ByteView(image), state.sizeClass);
  if (f.status != ChainStatus::Measured) return;
  state.moduleChain = std::move(f);
}

void step(const std::function<void()>& f) {
  if (f) f();
}

// The system module of the old image as stored (header, data, end byte),
// as the chain of the image state holds it; empty when it can't be found
// there.
std::span<const uint8_t> storedSystemModule(std::span<const uint8_t> oldImage, const ModuleChain& chain) {
  const uint32_t chainStart = chain.chainStart;
  if (chain.modules.empty() || chain.modules.front().offset != chainStart) return {};
  const LzhChainEntry& e = chain.modules.front().entry;
  if (!e.lhMethod || chainStart > oldImage.size() || e.length > oldImage.size() - chainStart) return {};
  return oldImage.subspan(chainStart, size_t(e.length));
}

}  // namespace

void putEditedValues(std::vector<uint8_t>& seg, const std::string& messageText, bool dateOption,
                     const std::string& updateString, std::span<const uint8_t> loaded) {
  if (seg.size() < layout::kSystemSegmentSize) return;
  const ByteView was(loaded);
  if (messageText != was.cstr(layout::kMessageText, layout::kMessageMaxLength)) {
    const size_t n = std::min<size_t>(messageText.size(), layout::kMessageMaxLength);
    for (size_t i = 0; i < n; ++i) seg[layout::kMessageText + i] = uint8_t(messageText[i]);
    seg[layout::kMessageText + n] = 0;
    seg[layout::kMessageLengthCode] = uint8_t(2 * n - 2);
  }
  if (!dateOption || updateString == was.cstr(layout::kDateText, layout::kDateTextLength)) return;
  const size_t d = std::min<size_t>(updateString.size(), layout::kDateTextLength);
  for (size_t i = 0; i < d; ++i) seg[layout::kDateText + i] = uint8_t(updateString[i]);
  // Short form MM/DD/YY: characters 0..5 and 8..9.
  for (size_t i = 0; i < 6 && i < d; ++i) seg[layout::kShortDate + i] = uint8_t(updateString[i]);
  for (size_t i = 8; i < 10 && i < d; ++i) seg[layout::kShortDate + i - 2] = uint8_t(updateString[i]);
}

SaveResult packSystemModule(ImageState& image, const SaveRequest& request, std::vector<uint8_t>& original,
                            std::vector<uint8_t>& biosRom, std::span<const uint8_t> oldImage, bool* asStored) {
  if (asStored) *asStored = false;
  if (image.systemSegment.size() < layout::kSystemSegmentSize || image.systemModule.size() < layout::kSystemModuleSize)
    return failed("The system BIOS module is not loaded");
  // The module as the load decoded it, with the edited F000 segment.
  // "original.bin" only receives it.
  original.assign(image.systemModule.begin(), image.systemModule.begin() + layout::kSystemModuleSize);
  const auto segmentStart = original.begin() + layout::kSystemSegmentStart;
  putEditedValues(image.systemSegment, image.messageText, request.dateOption, image.updateString,
                  std::span(&*segmentStart, layout::kSystemSegmentSize));
  std::copy(image.systemSegment.begin(), image.systemSegment.begin() + layout::kSystemSegmentSize, segmentStart);
  // Its content changed when its bytes differ from what the load unpacked.
  const bool changed = !std::equal(original.begin(), original.end(), image.systemModule.begin());
  const std::span<const uint8_t> stored = storedSystemModule(oldImage, image.moduleChain);
  std::string error;
  SaveResult r;
  if (!changed && !stored.empty() && image.moduleChain.systemModuleLength > stored.size()) {
    // Kept as stored, its area (padding and sum byte) too.  Packing what the
    // decoder made of a damaged one would give the damage a fresh, valid CRC.
    if (mayBeDamaged(image.loadedDamage ? &*image.loadedDamage : nullptr, image.moduleChain.chainStart) &&
        unpackShowsDamage(unpackModule(stored)))
      std::fprintf(stderr,
                   "Warning: the system BIOS module is carried over unchanged: it does not match its CRC and was "
                   "not edited\n");
    biosRom.assign(stored.begin(), stored.end());
    image.newSystemModuleLength = image.moduleChain.systemModuleLength - 1;
    if (asStored) *asStored = true;
    r.ok = true;
    return r;
  }
  if (!stored.empty()) {
    // Packed again under its own header: name, attribute, level and load
    // address stay; sizes, check value and sums follow the new data.
    if (!repackModule(stored, original, biosRom, &error))
      return failed("The system BIOS module can't be packed (" + error + ")");
  } else {
    PackOptions options;
    options.name = request.imageName;
    options.loadAddressText = "5000:0000";
    if (!packModule(original, options, biosRom, &error))
      return failed("The system BIOS module can't be packed (" + error + ")");
  }
  image.newSystemModuleLength = newSystemModuleLengthOf(biosRom.size());
  r.overflow = systemModuleOverflows(layoutOf(image), image.moduleChain.bbssLimit);
  r.ok = !r.overflow;
  return r;
}

namespace {

// True when path is one of the files the load and the save write in the work
// directory: writing it would overwrite the image (or the backup) part-way.
bool namesWorkFile(const SaveRequest& request, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return false;
  for (std::string_view name : workfile::kAll) {
    for (const std::string& w : {request.workPath(std::string(name)), request.workFilePath(std::string(name))}) {
      const fs::path work = fs::weakly_canonical(w, ec);
      if (!ec && work == target) return true;
    }
  }
  return false;
}

}  // namespace

std::string saveTargetPath(const SaveRequest& request, std::string* target) {
  std::string t = request.target;
  if (::strcasecmp(t.c_str(), request.imageName.c_str()) == 0) t.clear();
  const std::string imagePath = request.workPath(request.imageName);
  std::string targetPath = t.empty() ? imagePath : t[0] == '/' ? t : request.workPath(t);
  // Another name of the image itself (a link to it): a save in place, with
  // its backup and the image's name.
  if (!t.empty() && sameFile(targetPath, imagePath)) {
    t.clear();
    targetPath = imagePath;
  }
  if (target) *target = t;
  return targetPath;
}

std::string changedOnDiskText(const std::string& imageName) {
  return printableText(imageName) + " was changed on disk since it was loaded";
}

namespace {

// Why the file at path can't be written by the save, or empty: its directory
// must be there, and an existing file (a regular one: checkOutputFile) must
// be writable.  Asked before anything is written.
std::string unwritableReason(const std::string& path) {
  if (::access(path.c_str(), F_OK) == 0) {
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (probe < 0) return fileErrorText(path, errno);
    ::close(probe);
    return {};
  }
  if (errno != ENOENT) return fileErrorText(path, errno);
  struct stat st {};
  if (::stat(directoryOf(path).c_str(), &st) != 0) return fileErrorText(path, errno);
  if (!S_ISDIR(st.st_mode)) return fileErrorText(path, ENOTDIR);
  return {};
}

}  // namespace

namespace {

// Every file the write step makes besides the target, each checked the way
// the write will make it (ownFileProblem): "BACKUP.BIN" beside the image in
// place, and the work files.  The first refusal, or empty.  For a save in
// place it also notes which file the image is now, for the look at the
// replace (writePreparedSave).
std::string checkFilesToWrite(const ImageState& image, const SaveRequest& request, PreparedSave& prepared) {
  std::vector<std::string> paths;
  if (prepared.target.empty()) paths.push_back(request.workPath(kBackupFile));
  if (image.sizeClass >= 2)
    for (const char* name : {workfile::kStrings, workfile::kItems, workfile::kGroups})
      paths.push_back(request.workFilePath(name));
  paths.push_back(request.workFilePath(kSystemWorkFile));
  paths.push_back(request.workFilePath(kSystemArchive));
  if (!prepared.rebuilt.chain.empty()) paths.push_back(request.workFilePath(kFrontPartFile));
  if (!prepared.rebuilt.lastSetupArchive.empty()) paths.push_back(request.workFilePath(kSetupArchiveFile));
  if (!prepared.rebuilt.lastPeModule.empty()) paths.push_back(request.workFilePath(kPeModuleFile));
  for (const std::string& path : paths)
    if (std::string why = ownFileProblem(path); !why.empty()) return why;
  struct stat st {};
  prepared.imageFileKnown = prepared.target.empty() && ::stat(prepared.targetPath.c_str(), &st) == 0;
  if (prepared.imageFileKnown) {
    prepared.imageDevice = uint64_t(st.st_dev);
    prepared.imageInode = uint64_t(st.st_ino);
  }
  return {};
}

}  // namespace

SaveResult prepareSave(ImageState& image, const SaveRequest& request, PreparedSave& prepared,
                       const std::function<void()>& spin) {
  prepared = PreparedSave{};
  std::string& t = prepared.target;
  prepared.targetPath = saveTargetPath(request, &t);
  const std::string& targetPath = prepared.targetPath;
  if (namesWorkFile(request, targetPath)) {
    SaveResult refused;
    refused.refusal = SaveRefusal::WorkFileName;
    return refused;
  }
  // Only a regular file is replaced: a pipe or a device is no image.
  if (const std::string why = checkOutputFile(targetPath); !why.empty()) return failed(why);
  // A save in place keeps the image as it was in BACKUP.BIN beside it; where
  // that can't be written the save is refused before anything is written.
  if (t.empty()) {
    const std::string backup = request.workPath(kBackupFile);
    const bool exists = ::access(backup.c_str(), F_OK) == 0;
    if (exists ? ::access(backup.c_str(), W_OK) != 0 : !directoryWritable(request.workDirectory)) {
      const int err = errno;
      return failed("A save in place needs " + std::string(kBackupFile) + " beside the image, and " +
                        (exists ? backup : directoryOf(backup)) + " can't be written (" + std::strerror(err) + ")",
                    std::string(kImageUnchanged) + " Save as writes the image to a directory you can write.");
    }
  }

  // Held for the whole save: the image as loaded may be the load's mapping.
  const HeldBytes loaded = image.imageBytes;
  const std::span<const uint8_t> oldImage = loaded;
  if (oldImage.size() != size_t(uint8_t(image.sizeClass)) * layout::kSizeUnit)
    return failed("The image " + request.imageName + " is not loaded");
  if (const std::string why = unwritableReason(targetPath); !why.empty()) return failed(why);
  prepared.loaded = loaded;
  prepared.sizeClass = image.sizeClass;
  // A mapping no longer intact may still hold the image as loaded (a file
  // only touched); one whose file was cut shorter can't even be read.
  auto loadedBytesGone = [&](const std::string& path) {
    return !loaded.intact() && (!loaded.wholeOnDisk() || !image.imageStamp.known ||
                                (!sameOnDisk(image.imageStamp, path) && contentHash(oldImage) != image.imageStamp.hash));
  };
  if (t.empty()) {
    // Another program changed the image since it was loaded: the file's
    // content is compared with the stamp taken at the load.  A mapping no
    // longer intact (written over in place) shows that program's bytes, so
    // it is no longer the image as loaded either.
    // The bytes are read (and hashed) only when the file system says the file
    // is no longer the one the stamp was taken of.
    std::vector<uint8_t> now;
    const std::string imagePath = request.workPath(request.imageName);
    bool read = false, differs = false;
    if (image.imageStamp.known && !sameOnDisk(image.imageStamp, imagePath)) {
      read = readWholeFile(imagePath, now);
      differs = contentChanged(image.imageStamp, read ? stampOf(imagePath, now) : FileStamp{});
    }
    const bool sourceGone = loadedBytesGone(imagePath);
    if (sourceGone || differs) {
      if (!request.overwriteChanged) {
        SaveResult changed = failed(changedOnDiskText(request.imageName));
        changed.changedOnDisk = true;
        return changed;
      }
      // The new image is rebuilt from the image as loaded; where the mapping
      // no longer holds it there is nothing sound to rebuild from.
      if (sourceGone)
        return failed(changedOnDiskText(request.imageName) + " and the image as loaded is no longer at hand");
      // Written over as the user asked: the backup keeps what the other
      // program wrote.
      if (read) {
        prepared.backupStamp = stampOf(imagePath, now);
        prepared.backup = std::move(now);
      }
    }
  } else if (loadedBytesGone(request.workPath(request.imageName))) {
    // A save under a new name rebuilds from the image as loaded too.
    return failed(changedOnDiskText(request.imageName));
  }
  step(spin);

  // Groups the user did not move are written with their order words as loaded.
  const LoadedGroupOrders loadedOrders(image);
  bool systemAsStored = false;
  SaveResult r = packSystemModule(image, request, prepared.original, prepared.biosRom, oldImage, &systemAsStored);
  if (!r.ok) return r;
  step(spin);

  RebuildStores stores;
  if (image.hasStringStore) stores.stringStore = &image.stringStore;
  if (!image.itemStoreShared && !image.itemStore.empty()) stores.itemStore = &image.itemStore;
  // A setup store taken from the run at offset 0 of a split image would not
  // reach its module there: refused before anything is written.
  for (const uint16_t type : {layout::kTypeStrings, layout::kTypeItems}) {
    const ChainedModule* m = image.moduleChain.find(type);
    const bool store = type == layout::kTypeStrings ? stores.stringStore != nullptr : stores.itemStore != nullptr;
    if (m && m->run == ModuleRun::Low && store)
      return failed("The " + std::string(type == layout::kTypeStrings ? "string" : "item") +
                    " module lies in the run of modules at offset 0, which a save does not rebuild yet");
  }
  // What the load found damaged holds for the image as loaded, not for one
  // with edited modules.
  if (image.editedImage.empty() && image.loadedDamage) stores.damaged = &*image.loadedDamage;
  // Module edits not saved yet: the chain is rebuilt from the edited image.
  const std::span<const uint8_t> source = image.editedImage.empty() ? oldImage : std::span(image.editedImage);
  if (source.size() != oldImage.size()) return failed("The edited image differs in size from " + request.imageName);
  RebuildLayout layout = layoutOf(image);
  layout.systemModuleAsStored = systemAsStored;
  layout.loadedImage = oldImage;
  prepared.rebuilt = rebuildImage(source, prepared.biosRom, layout, stores);
  if (prepared.rebuilt.overflow) {
    r.ok = false;
    r.overflow = true;
    r.missingBytes = prepared.rebuilt.missingBytes;
    return r;
  }
  if (!prepared.rebuilt.ok) return failed(prepared.rebuilt.error);
  step(spin);
  // The checksum rule runs only where a byte it sums changed: an image saved
  // without an edit keeps its stored pair, whatever it holds.
  std::vector<uint8_t>& made = prepared.rebuilt.image;
  const uint32_t chainStart = image.moduleChain.chainStart;
  const int64_t sumAt = imageChecksumPlace(made, image.sizeClass, chainStart);
  if (sumAt >= 0 && !std::equal(made.begin() + chainStart, made.begin() + sumAt, oldImage.begin() + chainStart))
    fixImageChecksum(made, image.sizeClass, chainStart);
  if (const std::string why = checkFilesToWrite(image, request, prepared); !why.empty()) return failed(why);
  r = SaveResult{};
  r.ok = true;
  return r;
}

namespace {

// Where the file at path first differs from `made`: empty when it holds
// exactly those bytes.  Read in pieces, so a large image costs no second
// buffer of its size.
std::string fileDiffersFrom(const std::string& path, std::span<const uint8_t> made) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::string("it can't be read (") + std::strerror(errno) + ")";
  std::vector<uint8_t> piece(64 * 1024);
  size_t at = 0;
  std::string why;
  for (;;) {
    const ssize_t n = ::read(fd, piece.data(), piece.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      why = std::string("it can't be read (") + std::strerror(errno) + ")";
      break;
    }
    if (n == 0) break;
    const size_t got = size_t(n);
    if (got > made.size() - at) {
      at += got;
      break;
    }
    if (!std::equal(piece.begin(), piece.begin() + n, made.begin() + long(at))) {
      const auto d = std::mismatch(piece.begin(), piece.begin() + n, made.begin() + long(at));
      char where[24];
      std::snprintf(where, sizeof where, "0x%zX", at + size_t(d.first - piece.begin()));
      why = std::string("the file differs from the image written at ") + where;
      break;
    }
    at += got;
  }
  ::close(fd);
  if (why.empty() && at != made.size()) why = "the file holds " + std::to_string(at) + " bytes or more, not " +
                                             std::to_string(made.size());
  return why;
}

// The written file read back and checked against what the save made: empty
// when it holds that, else what differed.
std::string readBackSavedImage(const PreparedSave& prepared, std::span<const uint8_t> source, ModuleChain* chain) {
  const std::vector<uint8_t>& made = prepared.rebuilt.image;
  if (saveReadBackAlters) {
    std::vector<uint8_t> back;
    if (!readWholeFile(prepared.targetPath, back)) return std::string("it can't be read (") + std::strerror(errno) + ")";
    saveReadBackAlters(baseName(prepared.targetPath), back);
    return verifySavedImage(ByteView(back), made, prepared.sizeClass, prepared.rebuilt.placed, source);
  }
  if (std::string why = fileDiffersFrom(prepared.targetPath, made); !why.empty()) return why;
  // The file holds these bytes: its chain is read from them, once, for the
  // check and for the image state after the save.
  return verifySavedImage(ByteView(made), made, prepared.sizeClass, prepared.rebuilt.placed, source, chain);
}

}  // namespace

SaveResult writePreparedSave(ImageState& image, const SaveRequest& request, PreparedSave& prepared,
                             const std::function<void()>& spin, const std::function<std::string()>& writeLoadFiles) {
  const std::string& t = prepared.target;
  const std::span<const uint8_t> oldImage = prepared.loaded;
  std::string error;
  if (writeLoadFiles) error = writeLoadFiles();
  if (!error.empty()) return failed(error);
  step(spin);

  const ImageRebuild& rebuilt = prepared.rebuilt;
  // "2MBIOS.BIN": the source's bytes in front of the chain, then the rebuilt
  // chain (the rebuild checked that chainStart lies inside the image).
  const std::span<const uint8_t> source = image.editedImage.empty() ? oldImage : std::span(image.editedImage);
  if (!rebuilt.chain.empty()) {
    const std::span<const uint8_t> frontPart[] = {source.first(image.moduleChain.chainStart), rebuilt.chain};
    if (!writeSaveFile(request.workFilePath(kFrontPartFile), frontPart, &error)) return failed(error);
  }
  const std::pair<const char*, const std::vector<uint8_t>*> workFiles[] = {
      {kSystemWorkFile, &prepared.original},
      {kSystemArchive, &prepared.biosRom},
      {kSetupArchiveFile, &rebuilt.lastSetupArchive},
      {kPeModuleFile, &rebuilt.lastPeModule},
  };
  for (const auto& [name, bytes] : workFiles)
    if (!bytes->empty() && !writeSaveFile(request.workFilePath(name), *bytes, &error)) return failed(error);
  step(spin);

  // Written in place over a mapped image, the mapping would show the new
  // bytes: the image as loaded is copied first, for a second try and its backup.
  ReplaceOptions options;
  options.inPlaceAllowed = true;
  options.beforeInPlace = [&image, &prepared] {
    if (image.imageBytes.mapped())
      image.imageBytes = std::vector<uint8_t>(image.imageBytes.data(), image.imageBytes.data() + image.imageBytes.size());
    prepared.loaded = image.imageBytes;
  };
  // In place, what the new image takes the place of must be the file the
  // save looked at, holding what it expected there (the image as loaded, or
  // what the user chose to write over): another program's version put
  // there since stays.  The old image is kept as "BACKUP.BIN" (the file
  // itself where the image is replaced by a rename, else a copy) before
  // the image changes.
  if (t.empty()) {
    options.oldIsExpected = [&](const std::string& oldPath) {
      struct stat st {};
      if (::stat(oldPath.c_str(), &st) != 0) return false;
      if (prepared.imageFileKnown &&
          (uint64_t(st.st_dev) != prepared.imageDevice || uint64_t(st.st_ino) != prepared.imageInode))
        return false;
      // No byte written since the stamp by what the file system says (the
      // backup's link and the exchange of names set only its change time).
      const FileStamp& expected = prepared.backup.empty() ? image.imageStamp : prepared.backupStamp;
      if (unwrittenSince(expected, oldPath)) return true;
      std::vector<uint8_t> now;
      if (!readWholeFile(oldPath, now)) return false;
      return !contentChanged(expected, stampOf(oldPath, now));
    };
    options.backupPath = request.workPath(kBackupFile);
    options.backupBytes = prepared.backup.empty() ? oldImage : std::span<const uint8_t>(prepared.backup);
    options.numberedBackups = request.backups == BackupControl::Numbered ||
                              (request.backups == BackupControl::Existing && hasNumberedBackups(options.backupPath));
    if (injectedFailure(options.backupPath, &error)) return failed(error);
  }
  const ReplaceResult written = replaceSaveFile(prepared.targetPath, rebuilt.image, options);
  if (written.changedMeanwhile && !written.damaged) {
    SaveResult changed = failed(changedOnDiskText(request.imageName));
    changed.changedOnDisk = true;
    return changed;
  }
  if (!written.ok && written.damaged)
    return failed(written.error, t.empty() ? "the image may be damaged; BACKUP.BIN holds it as it was."
                                           : t + " may be incomplete; the image was not changed.");
  if (!written.ok) return failed(written.error);
  // The image as loaded may have been copied by now (written in place).
  const std::span<const uint8_t> rebuiltFrom =
      image.editedImage.empty() ? std::span<const uint8_t>(prepared.loaded) : std::span(image.editedImage);
  ModuleChain newChain;
  if (const std::string differs = readBackSavedImage(prepared, rebuiltFrom, &newChain); !differs.empty()) {
    const std::string reason = "The saved image does not read back as written: " + differs;
    if (!t.empty()) return failed(reason, t + " is not the saved image; the image was not changed.");
    const std::span<const uint8_t> was = prepared.backup.empty() ? std::span<const uint8_t>(prepared.loaded)
                                                                 : std::span<const uint8_t>(prepared.backup);
    ReplaceOptions putBack;
    putBack.inPlaceAllowed = true;  // BACKUP.BIN holds it too
    const ReplaceResult restored = replaceSaveFile(prepared.targetPath, was, putBack);
    return failed(reason, restored.ok ? "the image was put back from BACKUP.BIN."
                                      : "the image may be damaged; BACKUP.BIN holds it as it was.");
  }
  step(spin);

  takeNewImageFacts(image, rebuilt.image, std::move(newChain));
  image.editedImage.clear();
  image.imageBytes = std::move(prepared.rebuilt.image);
  prepared.loaded.clear();
  image.loadedDamage.reset();
  // What the file holds now: what the next save compares the disk with.
  // Taken of the file written (its descriptor, not the name, which another
  // program may have taken since) and of the bytes just written: the file
  // is not read again.
  if (written.written.inode != 0) {
    image.imageStamp = written.written;
    image.imageStamp.known = true;
    image.imageStamp.hash = contentHash(image.imageBytes.bytes());
  } else {
    image.imageStamp = stampOf(prepared.targetPath, image.imageBytes.bytes());
  }
  // The module as it is now in the image: what the next save compares its
  // segment with.
  std::copy(image.systemSegment.begin(), image.systemSegment.begin() + layout::kSystemSegmentSize,
            image.systemModule.begin() + layout::kSystemSegmentStart);
  image.modified = false;
  SaveResult r;
  r.ok = true;
  r.savedName = t.empty() ? request.imageName : t;
  return r;
}

SaveResult saveImageFiles(ImageState& image, const SaveRequest& request, const std::function<void()>& spin) {
  PreparedSave prepared;
  const SaveResult r = prepareSave(image, request, prepared, spin);
  if (!r.ok) return r;
  return writePreparedSave(image, request, prepared, spin);
}
