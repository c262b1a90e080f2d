// A small program on the image and LZH libraries alone, with no screen and
// no shell: it opens an image by openImage (the load's checks and decoding
// into an image state and setup model of its own), walks the module chain and
// unpacks every module.  The test that runs it proves that those libraries
// link without the layers above them.
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "base/file_io.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/opened_image.h"
#include "image/validate.h"
#include "lzh/lzh.h"
#include "texts/reasons.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: tarvex6-image-walk IMAGE\n");
    return 2;
  }
  auto file = std::make_shared<MappedFile>(argv[1]);
  if (!file->ok()) {
    std::fprintf(stderr, "%s\n", loadRefusalText({LoadRefusal::CannotOpen, argv[1]}).c_str());
    return 1;
  }
  const ByteView image = file->view();
  const OpenedImage opened = openImage(HeldBytes(file), argv[1]);
  if (opened.outcome.refusal == LoadRefusal::UnsupportedSize) {
    std::fprintf(stderr, "not an image size: %zu bytes\n", image.size());
    return 1;
  }
  if (!opened.accepted()) {
    std::fprintf(stderr, "%s\n", loadRefusalText(opened.outcome).c_str());
    return 1;
  }
  const ImageState& state = opened.state;
  std::printf("chain at 0x%X, boot block at 0x%X, %d setup entries\n", unsigned(state.moduleChain.chainStart),
              unsigned(state.moduleChain.bootBlockOffset), state.entryCount - 1);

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
