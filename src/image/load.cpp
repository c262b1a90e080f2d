#include "image/load.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string_view>

#include "image/layout.h"
#include "image/validate.h"
#include "lzh/lzh.h"
#include "setup/setup_model.h"
#include "shell/main_loop.h"
#include "shell/static_windows.h"
#include "tui/console.h"
#include "tui/file_dialog.h"
#include "tui/keys.h"
#include "tui/message_dialog.h"
#include "tui/progress.h"

namespace {

constexpr const char* kNotCompressed = "!! Not compressed Tovak binary code !!";
constexpr uint32_t kSystemExtractLength = 0x20000;  // bytes of the image from chainStart
constexpr const char* kWorkFileName = "!! Image name is used for a work file !!";

// The work files the load writes in the image's directory.  An image of one
// of these names would be overwritten by its own load; the names are compared
// without regard to case, as some file systems do.
bool isLoadWorkFileName(const std::string& name) {
  for (const char* work : {"MLString.BIN", "itemGP.BIN", "XGROUP.BIN", "original.bin"})
    if (::strcasecmp(name.c_str(), work) == 0) return true;
  return false;
}

std::string formatted(const char* format, const std::string& arg) {
  const int n = std::snprintf(nullptr, 0, format, arg.c_str());
  std::string out(size_t(n > 0 ? n : 0), '\0');
  std::snprintf(out.data(), out.size() + 1, format, arg.c_str());
  return out;
}

ExtractedModule extractByType(ByteView image, uint32_t chainStart, uint16_t type, ImageModules& out) {
  ExtractedModule m;
  m.where = findModule(image, chainStart, type);
  if (!m.where.found || !out.fatal.empty()) return m;
  UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + m.where.offset, m.where.length));
  if (r.ok || r.crcError) {
    if (unpackShowsDamage(r)) out.damaged.push_back(damagedModuleOf(r, m.where.offset));
    m.data = std::move(r.data);
  } else if (r.unknownMethod) {
    m.unknownMethod = true;
    out.unknownMethods += r.error + "\n";
  } else {
    out.fatal = r.error;
  }
  return m;
}

// The image file, mapped read-only (or read into memory where it cannot be
// mapped).  Only the parts the load looks at are brought in.
class ImageFile {
 public:
  ImageFile() = default;
  ImageFile(const ImageFile&) = delete;
  ImageFile& operator=(const ImageFile&) = delete;
  ~ImageFile() { release(); }

  bool open(const std::string& path) {
    release();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_size > 0) {
      size_ = size_t(st.st_size);
      void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
      if (p != MAP_FAILED) {
        mapped_ = static_cast<const uint8_t*>(p);
      } else {
        copy_.resize(size_);
        size_t done = 0;
        while (ok && done < size_) {
          const ssize_t n = ::read(fd, copy_.data() + done, size_ - done);
          ok = n > 0;
          if (ok) done += size_t(n);
        }
      }
    }
    ::close(fd);
    if (!ok) release();
    return ok;
  }
  ByteView view() const { return mapped_ ? ByteView(mapped_, size_) : ByteView(copy_.data(), copy_.size()); }

 private:
  void release() {
    if (mapped_) ::munmap(const_cast<uint8_t*>(mapped_), size_);
    mapped_ = nullptr;
    size_ = 0;
    copy_.clear();
  }
  const uint8_t* mapped_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> copy_;
};

// Writes a work file; false when it cannot be created or written.  An old
// file is overwritten in place and then cut to the new length: cutting a
// file that was just written to zero first makes some file systems wait for
// its old data to reach the disk.
bool writeWorkFile(const std::string& path, std::span<const uint8_t> bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  struct stat st {};
  const bool longer = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) > bytes.size();
  size_t done = 0;
  bool ok = true;
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  if (ok && longer) ok = ::ftruncate(fd, off_t(bytes.size())) == 0;
  return ::close(fd) == 0 && ok;
}

std::vector<uint8_t> storeOf(const std::vector<uint8_t>& data, uint32_t uncompressedSize) {
  // The store is the module's size plus 16 spare bytes; a module that did not
  // decode leaves it zero.  A size no module can have is memory the store
  // cannot get.
  if (uncompressedSize > kLzhMaxMemoryUnpack) fatalSessionError("Memory not enough !\n");
  std::vector<uint8_t> store(size_t(uncompressedSize) + layout::kSystemSegmentSlack, 0);
  std::copy_n(data.begin(), std::min(data.size(), size_t(uncompressedSize)), store.begin());
  return store;
}

// An image that is not taken: back to the file choice, with the name given
// on the command line forgotten so that the list is shown.  A batch run has
// no one to choose another file: it ends with the reason.
void refuse(const std::string& message) {
  flushLoadingSpinner();
  LoadingBox.close();
  if (session.isBatchRun())
    fatalSessionError(message.empty() ? std::string("!! Not a supported BIOS image !!\n") : message + "\n");
  if (!message.empty()) MessageDialog::show("MESSAGE", message.c_str(), 0);
  session.imageFileName.clear();
}

// Damaged modules found by the load.  A batch run ends with them on standard
// error (nothing has been written yet).  Interactive: a WARNING box names
// them; Y goes on with the image, any other key leads back to the file choice.
bool acceptDamagedModules(const std::vector<DamagedModule>& damaged) {
  flushLoadingSpinner();
  LoadingBox.close();
  if (session.isBatchRun()) {
    shutdownSession();
    for (const DamagedModule& m : damaged)
      std::fprintf(stderr, "Damaged module %s\n", damagedModuleText(m).c_str());
    std::fprintf(stderr, "%s: %s; the image was not changed.\n", session.selectedFileName.c_str(),
                 damaged.size() == 1 ? "a module does not match its CRC" : "modules do not match their CRC");
    std::fflush(stderr);
    std::exit(1);
  }
  constexpr size_t kShown = 3;
  constexpr size_t kWidth = 74;
  std::vector<std::string> lines;
  lines.push_back(damaged.size() == 1 ? "This module of the image does not match its CRC: it is damaged."
                                      : "These modules of the image do not match their CRC: they are damaged.");
  for (size_t i = 0; i < damaged.size() && i < kShown; ++i) lines.push_back("  " + damagedModuleText(damaged[i]));
  if (damaged.size() > kShown) lines.push_back("  and " + std::to_string(damaged.size() - kShown) + " more");
  lines.push_back("Y = go on with this image, any other key = choose another file");
  const int top = 9;
  StatusBox box("WARNING", 2, top, 78, top + int(lines.size()) + 1, 4, 14, 15, "");
  box.open();
  for (size_t i = 0; i < lines.size(); ++i) putStringAt(15, 4, top + 1 + int(i), lines[i].substr(0, kWidth));
  const int key = readKey();
  if (isKeyPrefix(key)) readKey();
  box.close();
  if (key == 'y' || key == 'Y') {
    LoadingBox.open(0);
    return true;
  }
  session.imageFileName.clear();
  return false;
}

// The file choice; returns only with a chosen file of a known size class.
void chooseImageFile() {
  for (;;) {
    setupModel.grid.clear();
    LoadingBox.close();
    session.sizeClass = 0;
    int r = selectImageFile();
    while (r == -1) {
      showStatusLine(15, kDirectoryStatusLine);
      char cwd[4096];
      std::string dir = ::getcwd(cwd, sizeof cwd) ? cwd : session.workDirectory;
      if (dir.empty() || dir.back() != '/') dir += '/';
      int c;
      while ((c = changeWorkingDirectory(dir)) == 0) {
      }
      if (c == -1) {
        shutdownSession();
        std::exit(0);
      }
      clearWorkArea();
      r = selectImageFile();
    }
    LoadingBox.open(0);
    if (r == 0) fatalSessionError("Memory not enough !\n");
    if (session.sizeClass != 0) return;
    refuse("");
  }
}

void writeWorkFiles(ByteView image, const ImageModules& m) {
  if (session.sizeClass >= 2) {
    auto stored = [&](const ExtractedModule& e, const char* name) {
      if (!e.where.found) return;
      const std::string path = session.workPath(name);
      if (!writeWorkFile(path, std::span<const uint8_t>(image.data() + e.where.offset, e.where.length)))
        fatalSessionError(formatted("Can't open file %s !\n", path));
    };
    stored(m.strings, "MLString.BIN");
    stored(m.items, "itemGP.BIN");
    if (m.groups.where.found && !writeWorkFile(session.workPath("XGROUP.BIN"), m.groups.data))
      fatalSessionError(formatted("Can't open file %s XGROUP.BIN or original.bin !\n", session.workDirectory));
  }
  if (!writeWorkFile(session.workPath("original.bin"), m.systemModule))
    fatalSessionError("\nFile ORIGINAL.BIN can't open");
}

}  // namespace

ModuleLocation findModule(ByteView image, uint32_t chainStart, uint16_t type) {
  ModuleLocation loc;
  uint64_t p = chainStart;
  while (p < image.size()) {
    const size_t at = size_t(p);
    if (!image.has(at, layout::kHdrType + 2)) break;
    if (!image.matches(at + layout::kHdrMethod, layout::kLhMarker) || image.data()[at + 6] != '-') break;
    const uint8_t h = image.data()[at];
    const uint32_t c = *image.u32le(at + layout::kHdrPacked);
    const uint32_t u = *image.u32le(at + layout::kHdrOriginal);
    const uint16_t t = *image.u16le(at + layout::kHdrType);
    const uint64_t length = uint64_t(h) + c + layout::kHdrPrefix + layout::kModuleTrailer +
                            (t == layout::kTypeSystem ? layout::kSystemModuleExtra : 0);
    if (t == type) {
      if (length > image.size() - at) break;  // cut off by the end of the image
      loc = {true, uint32_t(at), uint32_t(length), u};
      break;
    }
    p += length;
  }
  return loc;
}

ImageModules extractImageModules(ByteView image, uint32_t chainStart, int8_t sizeClass) {
  ImageModules m;
  if (sizeClass >= 2) {
    m.strings = extractByType(image, chainStart, layout::kTypeStrings, m);
    m.items = extractByType(image, chainStart, layout::kTypeItems, m);
    m.groups = extractByType(image, chainStart, layout::kTypeGroups, m);
    if (!m.fatal.empty()) return m;
  }
  const ByteView source = sizeClass >= 2 ? image.sub(chainStart, kSystemExtractLength) : image;
  UnpackResult r = unpackModule(std::span<const uint8_t>(source.data(), source.size()));
  if (r.ok || r.crcError) {
    if (unpackShowsDamage(r)) m.damaged.push_back(damagedModuleOf(r, sizeClass >= 2 ? chainStart : 0));
    m.systemModule = std::move(r.data);
  } else if (r.unknownMethod) {
    m.unknownMethods += r.error + "\n";
  } else {
    m.fatal = r.error;
  }
  m.systemUsable = m.systemModule.size() >= layout::kSystemModuleSize;
  return m;
}

std::vector<DamagedModule> findImageDamage(ByteView image, uint32_t chainStart, uint32_t systemModuleLength,
                                           const ImageModules& modules) {
  std::vector<uint32_t> checked;
  for (const ExtractedModule* e : {&modules.strings, &modules.items, &modules.groups})
    if (e->where.found) checked.push_back(e->where.offset);
  std::vector<DamagedModule> damaged = modules.damaged;
  const std::vector<DamagedModule> others =
      findDamagedModules(image, uint32_t(std::min<uint64_t>(uint64_t(chainStart) + systemModuleLength, image.size())),
                         checked);
  damaged.insert(damaged.end(), others.begin(), others.end());
  std::stable_sort(damaged.begin(), damaged.end(),
                   [](const DamagedModule& a, const DamagedModule& b) { return a.offset < b.offset; });
  return damaged;
}

uint8_t findSetupLevel(ByteView segment) {
  uint8_t level = 0;
  for (size_t o = layout::kSetupLevelSearchStart; o <= 0xFFFF; ++o) {
    if (!segment.matches(o, layout::kSetupLevelMarker)) continue;
    const uint8_t b = segment.u8or(o - 2, 0);
    level = (b & 0x0F) == 0x0F ? b : 0x7F;
  }
  return level;
}

std::array<MultiLanguageRange, kMultiLanguageRangeCount> readMultiLanguageRanges(ByteView group,
                                                                                 ByteView systemModule,
                                                                                 ByteView segment) {
  std::array<MultiLanguageRange, kMultiLanguageRangeCount> ranges{};
  const auto autoStart = segment.u16le(layout::kAutoTableStart);
  const auto pos = segment.u16le(autoStart == 0xFFFF ? layout::kRangeTablePosNoAuto : layout::kRangeTablePosWithAuto);
  if (!autoStart || !pos || *pos < 4 || !group.matches(size_t(*pos) - 4, layout::kMultiLanguageMarker)) return ranges;
  for (int i = 0; i < kMultiLanguageRangeCount; ++i) {
    const size_t at = size_t(*pos) + 8u * size_t(i);
    const auto start = group.u16le(at);
    if (!start || *start == 0xFFFF) break;
    const auto end = group.u16le(at + 2), s = group.u16le(at + 4), t = group.u16le(at + 6);
    if (!end || !s || !t) break;  // an entry cut off by the end of the module
    const uint32_t place = *s == 0xF000 ? 0x10000 : *t;
    ranges[size_t(i)].start = *start;
    ranges[size_t(i)].end = *end;
    ranges[size_t(i)].hasTable = place >= 4 && systemModule.matches(place - 4, layout::kMultiLanguageMarker);
  }
  return ranges;
}

void resetImageFields() {
  session.entryCount = 1;
  session.levelCount = 0;
  session.rowCount = 0;
  session.menuOrderCounter = 0;
  session.sizeClass = 0;
  session.systemModuleLength = 0;
  session.newSystemModuleLength = 0;
  session.otherModulesLength = 0;
  session.chainEnd = 0;
  session.bootBlockLength = 0;
  session.bootBlockOffset = 0;
  for (auto& r : session.multiLanguageRanges) r = MultiLanguageRange{};
  session.groupUsed.fill(0);
  session.wideGroups = false;
  session.groupLimit = 32;
  session.setupLevel = 0;
}

void takeImageModules(ImageModules& m) {
  // Stores: none, and the items in the system segment, unless the modules are there.
  session.stringStore.clear();
  session.hasStringStore = false;
  session.itemStore.clear();
  session.itemStoreShared = true;
  if (m.strings.where.found) {
    session.stringStore = storeOf(m.strings.data, m.strings.where.uncompressedSize);
    session.hasStringStore = true;
  }
  if (m.items.where.found) {
    session.itemStore = storeOf(m.items.data, m.items.where.uncompressedSize);
    session.itemStoreShared = false;
  }
  // The group layout is decided for each image: an image refused after this
  // point must not hand its layout on to the next one.
  session.wideGroups = false;
  session.groupLimit = 32;
  if (m.groups.where.found && ByteView(m.groups.data).matches(0, layout::kWideGroupMarker)) {
    session.wideGroups = true;
    session.groupLimit = 64;
  }

  // The F000 segment and its 16 spare bytes.
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);
  const ByteView upper = ByteView(m.systemModule).sub(layout::kSystemSegmentStart, layout::kSystemSegmentSize);
  std::copy_n(upper.data(), upper.size(), session.systemSegment.begin());
  if (session.isBatchRun()) {
    for (int i = 0; i < layout::kMessageMaxLength; ++i)
      session.systemSegment[size_t(layout::kMessageText) + size_t(i)] = uint8_t(session.batchMessage[size_t(i)]);
    session.systemSegment[size_t(layout::kMessageText) + layout::kMessageMaxLength] = 0;
  }

  const ByteView segment(session.systemSegment);
  session.setupLevel = findSetupLevel(segment);
  for (auto& r : session.multiLanguageRanges) r = MultiLanguageRange{};
  if (m.groups.where.found)
    session.multiLanguageRanges = readMultiLanguageRanges(ByteView(m.groups.data), ByteView(m.systemModule), segment);
}

void takeSystemSegmentValues() {
  const ByteView segment(session.systemSegment);
  session.messageText = std::string(segment.cstr(layout::kMessageText, layout::kMessageMaxLength));
  if (session.dateOption)
    session.updateString = std::string(segment.cstr(layout::kDateText, layout::kDateTextLength));
  auto tableIndex = [&](uint8_t& index, uint16_t startAt, uint16_t endAt) {
    if (index != 0) {
      --index;
      return;
    }
    const int s = segment.u16or(startAt, 0), e = segment.u16or(endAt, 0);
    index = uint8_t((e - s - 3) / 2);
  };
  tableIndex(session.pmTableIndex, layout::kPmTableStart, layout::kPmTableEnd);
  tableIndex(session.autoTableIndex, layout::kAutoTableStart, layout::kAutoTableEnd);
  session.cpuWord = segment.u16or(layout::kCpuWord, 0);
}

void loadImage() {
  resetImageFields();
  ImageFile file;
  ImageModules modules;
  for (;;) {
    chooseImageFile();
    if (isLoadWorkFileName(session.selectedFileName)) {
      refuse(kWorkFileName);
      continue;
    }
    const std::string path =
        session.imageFileName.empty() ? session.workDirectory + session.selectedFileName : session.imageFileName;
    if (!file.open(path)) fatalSessionError(formatted("Can't open file %s!\n", session.selectedFileName));
    const ByteView view = file.view();
    if (view.size() < layout::kVersionByteFromEnd ||
        view.data()[view.size() - layout::kVersionByteFromEnd] != layout::kVersionByte) {
      refuse("!! BIOS version not 6.0 !!");
      continue;
    }
    if (!checkFeatureLevel(view)) {
      refuse(session.isBatchRun() ? "!! BIOS contains a newer feature level !!" : "");
      continue;
    }
    session.systemModuleLength = session.otherModulesLength = session.chainEnd = 0;
    session.bootBlockOffset = session.bootBlockLength = session.newSystemModuleLength = 0;
    if (!walkModuleChain(view, path)) {
      refuse(session.isBatchRun() ? kNotCompressed : "");
      continue;
    }

    modules = extractImageModules(view, session.chainStart, session.sizeClass);
    if (!modules.unknownMethods.empty()) std::fputs(modules.unknownMethods.c_str(), stderr);
    if (!modules.fatal.empty()) fatalSessionError(modules.fatal + "\n");
    if (!modules.systemUsable) {
      refuse(kNotCompressed);
      continue;
    }
    const std::vector<DamagedModule> damaged =
        findImageDamage(view, session.chainStart, session.systemModuleLength, modules);
    if (!damaged.empty() && !acceptDamagedModules(damaged)) continue;
    takeImageModules(modules);

    resetSetupModel();
    SetupFit fit = buildSetupModel(loadingSpinner());
    if (fit == SetupFit::Fits) fit = buildTree(loadingSpinner());
    if (fit != SetupFit::Fits) {
      refuse(std::string(setupFitMessage(fit)));
      continue;
    }
    writeWorkFiles(view, modules);
    break;
  }

  takeSystemSegmentValues();

  // The LOADING box puts back the whole screen from before it opened, so the
  // name and size go on the title row once it is closed.
  flushLoadingSpinner();
  LoadingBox.close();
  // The system module is decoded straight from the 128 KB at chainStart in
  // memory: the load writes no "2MBIOS.BIN" copy of them, and so deletes
  // none either (a file of that name may be the user's own image).
  putStringAt(1, 48, 2, session.selectedFileName);
  putStringAt(1, 62, 2, "SIZE = ");
  putStringAt(1, 70, 2, std::string(layout::sizeTextOf(session.sizeClass)));
  clearWorkArea();
  MainList.open(0);
  RightPanel.open(0);
  showMainStatusLine();
}
