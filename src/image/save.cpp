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

#include "base/file_io.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/rebuild.h"
#include "image/validate.h"
#include "image/work_files.h"
#include "lzh/lzh.h"

std::function<bool(const std::string& fileName)> saveWriteFails;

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
bool writeSaveFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  return !injectedFailure(path, error) && writeWorkFile(path, bytes, error);
}
// The image and "BACKUP.BIN" may be written in place where they can't be
// replaced: the image only once its backup is synced (or, under a new name,
// with the source untouched).
ReplaceResult replaceSaveFile(const std::string& path, std::span<const uint8_t> bytes) {
  ReplaceResult r;
  if (injectedFailure(path, &r.error)) return r;
  ReplaceOptions options;
  options.inPlaceAllowed = true;
  return replaceFile(path, bytes, options);
}

RebuildLayout layoutOf(const ImageState& image) {
  RebuildLayout l;
  static_cast<ImageChainFacts&>(l) = image;
  l.sizeClass = image.sizeClass;
  l.newSystemModuleLength = image.newSystemModuleLength;
  return l;
}

// After a save the image state describes the image now on disk, so that a
// second save of the same run walks the new chain.
void takeNewImageFacts(ImageState& state, const std::vector<uint8_t>& image) {
  const ChainFacts f = measureModuleChain(ByteView(image), state.sizeClass);
  if (f.status != ChainStatus::Measured) return;
  static_cast<ImageChainFacts&>(state) = f;
}

void step(const std::function<void()>& f) {
  if (f) f();
}

// True when the system segment, the message or the date text differ from
// what the load took out of `loaded` (the segment as the system module holds it).
bool systemSegmentEdited(const ImageState& image, bool dateOption, std::span<const uint8_t> loaded) {
  const ByteView was(loaded);
  if (!std::equal(loaded.begin(), loaded.end(), image.systemSegment.begin())) return true;
  if (image.messageText != was.cstr(layout::kMessageText, layout::kMessageMaxLength)) return true;
  return dateOption && image.updateString != was.cstr(layout::kDateText, layout::kDateTextLength);
}

// The system module of the old image as a module archive (header, data, end
// byte) when its content does not match its CRC; empty when it matches or
// cannot be found.
std::vector<uint8_t> damagedSystemModule(std::span<const uint8_t> oldImage, uint32_t chainStart) {
  const auto e = readChainEntry(ByteView(oldImage), chainStart);
  if (!e || !e->lhMethod || e->length > oldImage.size() - chainStart) return {};
  const std::span<const uint8_t> module = oldImage.subspan(chainStart, size_t(e->length));
  if (!unpackShowsDamage(unpackModule(module))) return {};
  return std::vector<uint8_t>(module.begin(), module.end());
}

}  // namespace

void putEditedValues(std::vector<uint8_t>& seg, const std::string& messageText, bool dateOption,
                     const std::string& updateString) {
  if (seg.size() < layout::kSystemSegmentSize) return;
  const size_t n = std::min<size_t>(messageText.size(), layout::kMessageMaxLength);
  for (size_t i = 0; i < n; ++i) seg[layout::kMessageText + i] = uint8_t(messageText[i]);
  seg[layout::kMessageText + n] = 0;
  seg[layout::kMessageLengthCode] = uint8_t(2 * n - 2);
  if (!dateOption) return;
  const size_t d = std::min<size_t>(updateString.size(), layout::kDateTextLength);
  for (size_t i = 0; i < d; ++i) seg[layout::kDateText + i] = uint8_t(updateString[i]);
  // Short form MM/DD/YY: characters 0..5 and 8..9.
  for (size_t i = 0; i < 6 && i < d; ++i) seg[layout::kShortDate + i] = uint8_t(updateString[i]);
  for (size_t i = 8; i < 10 && i < d; ++i) seg[layout::kShortDate + i - 2] = uint8_t(updateString[i]);
}

SaveResult packSystemModule(ImageState& image, const SaveRequest& request, std::vector<uint8_t>& original,
                            std::vector<uint8_t>& biosRom, std::span<const uint8_t> oldImage) {
  if (image.systemSegment.size() < layout::kSystemSegmentSize || image.systemModule.size() < layout::kSystemModuleSize)
    return failed("The system BIOS module is not loaded");
  // The module as the load decoded it, with the edited F000 segment.
  // "original.bin" only receives it.
  original.assign(image.systemModule.begin(), image.systemModule.begin() + layout::kSystemModuleSize);
  const auto segmentStart = original.begin() + layout::kSystemSegmentStart;
  const bool edited =
      systemSegmentEdited(image, request.dateOption, std::span(&*segmentStart, layout::kSystemSegmentSize));
  putEditedValues(image.systemSegment, image.messageText, request.dateOption, image.updateString);
  std::copy(image.systemSegment.begin(), image.systemSegment.begin() + layout::kSystemSegmentSize, segmentStart);
  std::string error;

  const std::vector<uint8_t> carried = edited ? std::vector<uint8_t>() : damagedSystemModule(oldImage, image.chainStart);
  PackOptions options;
  options.name = request.imageName;
  options.loadAddressText = "5000:0000";
  if (!carried.empty()) {
    // Packing what the decoder made of it would give the damage a fresh, valid CRC.
    std::fprintf(stderr,
                 "Warning: the system BIOS module is carried over unchanged: it does not match its CRC and was "
                 "not edited\n");
    biosRom = carried;
  } else if (!packModule(original, options, biosRom, &error)) {
    return failed("The system BIOS module can't be packed (" + error + ")");
  }

  image.newSystemModuleLength = newSystemModuleLengthOf(biosRom.size());
  SaveResult r;
  r.overflow = systemModuleOverflows(layoutOf(image), image.bbssLimit);
  r.ok = !r.overflow;
  return r;
}

namespace {

constexpr const char* kWorkFileRefusal = "!! Image name is used for a work file !!";

// True when path is one of the files the load and the save write in the work
// directory: writing it would overwrite the image (or the backup) part-way.
bool namesWorkFile(const SaveRequest& request, const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path target = fs::weakly_canonical(path, ec);
  if (ec) return false;
  for (std::string_view name : workfile::kAll) {
    const fs::path work = fs::weakly_canonical(request.workPath(std::string(name)), ec);
    if (!ec && work == target) return true;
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
  return imageName + " was changed on disk since it was loaded";
}

namespace {

// Why the file at path can't be written by the save, or empty: its directory
// must be there, and the file must be no directory and writable when it
// exists.  Asked before anything is written.
std::string unwritableReason(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return "File " + baseName(path) + " can't be written (" + std::strerror(EISDIR) + ")";
    const int probe = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return "File " + baseName(path) + " can't open! (" + std::strerror(errno) + ")";
    ::close(probe);
    return {};
  }
  const int err = errno;
  if (err != ENOENT) return "File " + baseName(path) + " can't be written (" + std::strerror(err) + ")";
  if (::stat(directoryOf(path).c_str(), &st) != 0)
    return "File " + path + " can't be written (" + std::strerror(errno) + ")";
  if (!S_ISDIR(st.st_mode)) return "File " + path + " can't be written (" + std::strerror(ENOTDIR) + ")";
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
    refused.refusal = kWorkFileRefusal;
    return refused;
  }

  const std::span<const uint8_t> oldImage = image.imageBytes;
  if (oldImage.size() != size_t(uint8_t(image.sizeClass)) * layout::kSizeUnit)
    return failed("The image " + request.imageName + " is not loaded");
  if (const std::string why = unwritableReason(targetPath); !why.empty()) return failed(why);
  if (t.empty() && image.imageStamp.known) {
    std::vector<uint8_t> now;
    const std::string imagePath = request.workPath(request.imageName);
    const bool read = readWholeFile(imagePath, now);
    if (contentChanged(image.imageStamp, read ? stampOf(imagePath, now) : FileStamp{})) {
      if (!request.overwriteChanged) {
        SaveResult changed = failed(changedOnDiskText(request.imageName));
        changed.changedOnDisk = true;
        return changed;
      }
      // Written over as the user asked: the backup keeps what the other
      // program wrote.
      if (read) prepared.backup = std::move(now);
    }
  }
  step(spin);

  SaveResult r = packSystemModule(image, request, prepared.original, prepared.biosRom, oldImage);
  if (!r.ok) return r;
  step(spin);

  RebuildStores stores;
  if (image.hasStringStore) stores.stringStore = &image.stringStore;
  if (!image.itemStoreShared && !image.itemStore.empty()) stores.itemStore = &image.itemStore;
  // Module edits not saved yet: the chain is rebuilt from the edited image.
  const std::span<const uint8_t> source = image.editedImage.empty() ? oldImage : std::span(image.editedImage);
  if (source.size() != oldImage.size()) return failed("The edited image differs in size from " + request.imageName);
  prepared.rebuilt = rebuildImage(source, prepared.biosRom, layoutOf(image), stores);
  if (prepared.rebuilt.overflow) {
    r.ok = false;
    r.overflow = true;
    r.missingBytes = prepared.rebuilt.missingBytes;
    return r;
  }
  if (!prepared.rebuilt.ok) return failed(prepared.rebuilt.error);
  step(spin);
  fixImageChecksum(prepared.rebuilt.image, image.sizeClass, image.chainStart);
  r = SaveResult{};
  r.ok = true;
  return r;
}

SaveResult writePreparedSave(ImageState& image, const SaveRequest& request, PreparedSave& prepared,
                             const std::function<void()>& spin, const std::function<std::string()>& writeLoadFiles) {
  const std::string& t = prepared.target;
  std::string error;
  if (t.empty()) {
    const ReplaceResult backup = replaceSaveFile(
        request.workPath(kBackupFile), prepared.backup.empty() ? std::span(image.imageBytes) : std::span(prepared.backup));
    if (!backup.ok) return failed(backup.error);
  }
  if (writeLoadFiles) error = writeLoadFiles();
  if (!error.empty()) return failed(error);
  step(spin);

  const ImageRebuild& rebuilt = prepared.rebuilt;
  const std::pair<const char*, const std::vector<uint8_t>*> workFiles[] = {
      {kSystemWorkFile, &prepared.original},       {kSystemArchive, &prepared.biosRom},
      {kFrontPartFile, &rebuilt.frontPart},        {kSetupArchiveFile, &rebuilt.lastSetupArchive},
      {kPeModuleFile, &rebuilt.lastPeModule},
  };
  for (const auto& [name, bytes] : workFiles)
    if (!bytes->empty() && !writeSaveFile(request.workPath(name), *bytes, &error)) return failed(error);
  step(spin);

  const ReplaceResult written = replaceSaveFile(prepared.targetPath, rebuilt.image);
  if (!written.ok && written.damaged)
    return failed(written.error, t.empty() ? "the image may be damaged; BACKUP.BIN holds it as it was."
                                           : t + " may be incomplete; the image was not changed.");
  if (!written.ok) return failed(written.error);
  step(spin);

  takeNewImageFacts(image, rebuilt.image);
  image.editedImage.clear();
  image.imageBytes = std::move(prepared.rebuilt.image);
  // What the file holds now: what the next save compares the disk with.
  image.imageStamp = stampOf(prepared.targetPath, image.imageBytes);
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
