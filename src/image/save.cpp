#include "image/save.h"

#include <strings.h>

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

SaveResult failed(std::string text) {
  SaveResult r;
  r.error = std::move(text) + "; the image was not changed.";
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
bool replaceSaveFile(const std::string& path, std::span<const uint8_t> bytes, std::string* error) {
  return !injectedFailure(path, error) && replaceFile(path, bytes, error);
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
// what the load took out of `loaded` (the segment's bytes in "original.bin").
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

SaveResult writeSystemModule(ImageState& image, const SaveRequest& request, std::vector<uint8_t>& biosRom,
                             std::span<const uint8_t> oldImage) {
  const std::string originalPath = request.workPath(kSystemWorkFile);
  std::vector<uint8_t> original;
  if (!readWholeFile(originalPath, original)) return failed(std::string("File ") + kSystemWorkFile + " can't open!");
  if (image.systemSegment.size() < layout::kSystemSegmentSize)
    return failed("The system segment is not loaded");
  if (original.size() < layout::kSystemModuleSize) original.resize(layout::kSystemModuleSize, 0);
  const auto segmentStart = original.begin() + layout::kSystemSegmentStart;
  const bool edited =
      systemSegmentEdited(image, request.dateOption, std::span(&*segmentStart, layout::kSystemSegmentSize));
  putEditedValues(image.systemSegment, image.messageText, request.dateOption, image.updateString);
  std::copy(image.systemSegment.begin(), image.systemSegment.begin() + layout::kSystemSegmentSize, segmentStart);
  std::string error;
  if (!writeSaveFile(originalPath, original, &error)) return failed(error);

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
  if (!writeSaveFile(request.workPath(kSystemArchive), biosRom, &error)) return failed(error);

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

SaveResult saveImageFiles(ImageState& image, const SaveRequest& request, const std::function<void()>& spin) {
  std::string t = request.target;
  if (::strcasecmp(t.c_str(), request.imageName.c_str()) == 0) t.clear();
  const std::string imagePath = request.workPath(request.imageName);
  const std::string targetPath = t.empty() ? imagePath : t[0] == '/' ? t : request.workPath(t);
  if (namesWorkFile(request, targetPath)) {
    SaveResult refused;
    refused.refusal = kWorkFileRefusal;
    return refused;
  }

  const MappedFile mapped(imagePath);
  if (!mapped.ok()) return failed("File " + request.imageName + " can't open!");
  const std::span<const uint8_t> oldImage = mapped.bytes();
  if (oldImage.size() != size_t(uint8_t(image.sizeClass)) * layout::kSizeUnit)
    return failed("File " + request.imageName + " has changed since it was loaded");
  step(spin);

  std::string error;
  if (t.empty() && !replaceSaveFile(request.workPath(kBackupFile), oldImage, &error)) return failed(error);
  step(spin);

  std::vector<uint8_t> biosRom;
  SaveResult r = writeSystemModule(image, request, biosRom, oldImage);
  if (!r.ok) return r;
  step(spin);

  RebuildStores stores;
  if (image.hasStringStore) stores.stringStore = &image.stringStore;
  if (!image.itemStoreShared && !image.itemStore.empty()) stores.itemStore = &image.itemStore;
  ImageRebuild rebuilt = rebuildImage(oldImage, biosRom, layoutOf(image), stores);
  if (rebuilt.overflow) {
    r.ok = false;
    r.overflow = true;
    return r;
  }
  if (!rebuilt.ok) return failed(rebuilt.error);
  step(spin);
  fixImageChecksum(rebuilt.image, image.sizeClass, image.chainStart);

  const std::pair<const char*, const std::vector<uint8_t>*> workFiles[] = {
      {kFrontPartFile, &rebuilt.frontPart},
      {kSetupArchiveFile, &rebuilt.lastSetupArchive},
      {kPeModuleFile, &rebuilt.lastPeModule},
  };
  for (const auto& [name, bytes] : workFiles)
    if (!bytes->empty() && !writeSaveFile(request.workPath(name), *bytes, &error)) return failed(error);
  step(spin);

  if (!replaceSaveFile(targetPath, rebuilt.image, &error)) return failed(error);
  step(spin);

  takeNewImageFacts(image, rebuilt.image);
  image.modified = false;
  r = SaveResult{};
  r.ok = true;
  r.savedName = t.empty() ? request.imageName : t;
  return r;
}

