// A small program on the image and LZH libraries alone, with no screen and
// no shell: it opens an image, runs the load's checks and decoding into an
// image state and setup model of its own, walks the module chain and
// unpacks every module.  The test that runs it proves that those libraries
// link without the layers above them.
#include <cstdio>
#include <span>
#include <string>

#include "base/file_io.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/setup_model.h"
#include "image/validate.h"
#include "lzh/lzh.h"
#include "texts/reasons.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: tarvex6-image-walk IMAGE\n");
    return 2;
  }
  MappedFile file(argv[1]);
  if (!file.ok()) {
    std::fprintf(stderr, "%s\n", loadRefusalText({LoadRefusal::CannotOpen, argv[1]}).c_str());
    return 1;
  }
  const ByteView image = file.view();
  ImageState state;
  state.sizeClass = layout::sizeClassOf(image.size());
  if (state.sizeClass == 0) {
    std::fprintf(stderr, "not an image size: %zu bytes\n", image.size());
    return 1;
  }
  SetupModel model{state};
  const LoadOutcome loaded = readImage(image, state, model);
  if (loaded.refusal != LoadRefusal::None) {
    std::fprintf(stderr, "%s\n", loadRefusalText(loaded).c_str());
    return 1;
  }
  std::printf("chain at 0x%X, boot block at 0x%X, %d setup entries\n", unsigned(state.chainStart),
              unsigned(state.bootBlockOffset), state.entryCount - 1);

  int modules = 0, failed = 0;
  for (const ChainedModule& m : state.moduleChain.modules) {
    const UnpackResult r = unpackModule(std::span<const uint8_t>(image.data() + m.offset, m.moduleLength));
    const bool ok = r.ok && r.data.size() == m.entry.originalSize;
    std::printf("0x%06X  type %04X  %8u -> %8u  %s  %s\n", unsigned(m.offset), unsigned(m.type()),
                unsigned(m.entry.packedSize), unsigned(m.entry.originalSize), r.header.name.c_str(),
                ok ? "ok" : r.error.c_str());
    ++modules;
    if (!ok) ++failed;
  }
  std::printf("%d modules, %d unpacked\n", modules, modules - failed);
  return modules > 0 && failed == 0 ? 0 : 1;
}
