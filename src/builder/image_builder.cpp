// Synthetic image builder (see image_builder.h).
//
// The builder works in three steps: the content (the 128 KB system module
// with its F000 segment, the string, item and group modules, the PE files:
// setup_structure.cpp, system_segment.cpp), the module chain (packed with the
// project's own module writer: module_chain.cpp), and the boot area of the
// last 128 KB (boot_area.cpp).  It finishes with the two checksums that the
// save keeps up to date, so an image saved without changes keeps them.
#include "image_builder.h"

#include <filesystem>

#include "builder_internal.h"
#include "file_bytes.h"
#include "image/layout.h"

using namespace imagebuild;

std::vector<uint32_t> imageSizes() {
  std::vector<uint32_t> v;
  for (const auto& s : layout::kSizes) v.push_back(s.fileSize);
  return v;
}

ImageSpec imageSpecForSize(uint32_t fileSize) {
  ImageSpec s;
  s.fileSize = fileSize;
  if (fileSize == 0x20000) {
    // A 1 Mbit image holds the system module and small carried modules; the
    // load reads no other module from it.
    s.stringModule = s.itemModule = s.groupModule = s.peModules = false;
    s.bootExtension = false;
  }
  return s;
}

namespace {

// Content that packs to about its own size.
std::vector<uint8_t> noiseContent(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  uint32_t x = seed * 2654435761u + 1;
  for (uint8_t& b : bytes) {
    x = x * 1664525u + 1013904223u;
    b = uint8_t(x >> 24);
  }
  return bytes;
}

}  // namespace

ImageSpec fieldLayoutSpec(FieldLayout layout) {
  ImageSpec s = imageSpecForSize(0x40000);
  switch (layout) {
    case FieldLayout::UnusedTail:
      s.unusedTail = {0xFF, 0x2E, 0x00, 0xB7, 0x3C};
      break;
    case FieldLayout::ExtensionInsideChain: {
      s.bbssFlag = true;  // the chain starts at 0
      s.bbssExtensionWord = 0x6000;
      s.peModules = false;
      s.arena = s.memInitEntry = s.htInitEntry = s.bootGdt = false;
      s.fixupInBootExtension = s.fixupInBootBlock = false;
      s.extraModules.clear();
      const uint16_t types[] = {0x4001, 0x4002, 0x4003, 0x4007, 0x400E, 0x4027, 0x4028, 0x4080, 0x4086};
      uint32_t seed = 7;
      for (uint16_t t : types)
        s.extraModules.push_back({t, 0, "M" + hex4(t) + ".BIN", noiseContent(0x2600, seed++)});
      break;
    }
    case FieldLayout::StringModule128K:
      s = imageSpecForSize(0x20000);
      s.stringModule = true;
      break;
    case FieldLayout::NoItemModule:
      s.itemModule = false;
      break;
    case FieldLayout::NoSetupLevelMarker:
      s.setupLevelMarker = false;
      break;
    case FieldLayout::SplitChain: {
      s.extraModules.clear();
      s.setupModulesInLowRun = {layout::kTypeGroups};
      // A picture the size of the field's 640 x 480 ones (150,118 bytes
      // unpacked), in bands that pack to a few KB.
      std::vector<uint8_t> picture(150118, 0);
      for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t((i / 320) % 7 * 0x11);
      s.lowRunModules = {{0x4001, 0, "CPUCODE.BIN", noiseContent(0x2000, 3)},
                         {0x4003, 0, "ACPITBL.BIN", {}},
                         {0x4002, 0, "EXTBIOS.BIN", noiseContent(0x1800, 4)},
                         {0x4000, 0, "LOGO640.BMP", picture},
                         {0x4080, 0, "OPTROM.BIN", noiseContent(0x3000, 5)}};
      break;
    }
  }
  return s;
}

const char* fieldLayoutName(FieldLayout layout) {
  switch (layout) {
    case FieldLayout::UnusedTail: return "unused tail";
    case FieldLayout::ExtensionInsideChain: return "boot extension word inside the chain";
    case FieldLayout::StringModule128K: return "128 KB string module";
    case FieldLayout::NoItemModule: return "no item module";
    case FieldLayout::NoSetupLevelMarker: return "no setup level marker";
    case FieldLayout::SplitChain: return "split chain, a run of modules at 0x0";
  }
  return "";
}

std::vector<uint8_t> makeModuleArchive(const std::vector<uint8_t>& content, uint16_t type, const std::string& name,
                                       bool storeOnly) {
  std::vector<uint8_t> a;
  std::string err;
  if (!pack(content, type, 0, name, storeOnly, a, err)) a.clear();
  return a;
}

ImageFacts buildImage(const ImageSpec& recipe, std::vector<uint8_t>& image) {
  ImageFacts f;
  const uint32_t S = recipe.fileSize;
  image.assign(S, 0xFF);
  f.fileSize = S;
  f.sizeClass = layout::sizeClassOf(S);
  auto fail = [&](std::string why) {
    imagebuild::fail(f, std::move(why));
    return f;
  };
  if (S < 0x20000 || S % 0x10000 != 0) return fail("file size must be a multiple of 64 KB, at least 128 KB");
  const int cls = f.sizeClass ? f.sizeClass : int(S / 0x20000);
  Rng rng(recipe.seed);

  // ---- Content.
  const ModuleSwitches m = moduleSwitches(recipe);
  // Wide group words are read as such only behind a "*GMAX6*" group module,
  // and the load takes no group module from a 128 KB image: anywhere else
  // the records would be read narrow, a tree the image never had.
  if (recipe.groups == GroupLayout::Wide && (cls < 2 || !m.withGroups))
    return fail("wide groups need a group module, which the load reads from 256 KB images and above");
  Content c;
  std::vector<uint8_t> seg(layout::kSystemSegmentSize, 0);
  {
    Writer w{seg};
    w.random(0x0020, 0x1FE0, rng);  // code of the F000 segment
  }
  // Multi-language content where there is a string module to hold it.
  if (!buildSetupContent(recipe, m.withStrings, m.withItems, m.withGroups, seg, c, f))
    return fail("setup content does not fit");
  buildFixedPlaces(recipe, seg, f);
  f.systemSegment = seg;
  f.stringStore = c.stringStore;
  f.itemStore = c.itemStore;
  f.groupModule = c.groupModule;

  Writer img{image};
  if (!layModuleChain(recipe, cls, rng, seg, c, img, f)) return f;
  if (!layBootArea(recipe, rng, img, f)) return f;
  writeImageChecksum(recipe, cls, img, f);
  if (!img.ok) return fail("internal layout error");
  f.ok = true;
  return f;
}

bool writeImageFile(const std::string& path, const ImageSpec& recipe, ImageFacts* facts) {
  ImageSpec s = recipe;
  if (s.systemModuleName.empty()) s.systemModuleName = std::filesystem::path(path).filename().string();
  std::vector<uint8_t> image;
  ImageFacts f = buildImage(s, image);
  const bool ok = f.ok && writeFileBytes(path, image);
  if (facts) *facts = std::move(f);
  return ok;
}

