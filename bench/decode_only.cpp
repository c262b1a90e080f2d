// decode-only IMAGE OFFSET:LENGTH...: maps IMAGE and unpacks the modules
// named, nothing else; the whole-process baseline of the load benchmark.
#include <cstdio>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "decode_only.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const MappedFile image(argv[1]);
  if (!image.ok()) return 1;
  const size_t total = decodeAll(moduleSpans(image.bytes(), std::vector<std::string>(argv + 2, argv + argc)));
  return total > 0 ? 0 : 1;
}
