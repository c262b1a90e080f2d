// The lh5 encoder on arbitrary content: what it packs must unpack to the same
// bytes, and packing the same content again must give the same archive.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "lzh/lzh.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small inputs are stretched by repetition so that the window moves and
  // long matches occur: the first byte says how many times.
  std::vector<uint8_t> content;
  if (size > 0) {
    const unsigned copies = 1 + data[0] % 16;
    for (unsigned i = 0; i < copies; ++i) content.insert(content.end(), data + 1, data + size);
  }
  PackOptions options;
  options.name = "original.bin";
  std::vector<uint8_t> archive;
  if (!packModule(content, options, archive, nullptr)) __builtin_trap();
  const UnpackResult r = unpackModule(archive);
  if (!r.ok || r.data != content) __builtin_trap();
  std::vector<uint8_t> again;
  packModule(content, options, again, nullptr);
  if (again != archive) __builtin_trap();
  return 0;
}
