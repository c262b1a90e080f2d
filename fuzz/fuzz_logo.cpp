// The logo reader and writer on arbitrary module content: every read stays
// inside the content, and the picture a logo shows, taken back, gives the
// very bytes it came from.
#include <cstddef>
#include <cstdint>

#include "base/byte_view.h"
#include "image/contents/logo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView content(data, size);
  const LogoShape shape = logoShape(content);
  (void)describeLogo(content);
  const IndexedPicture shown = logoPicture(content);
  if ((shape.form == LogoForm::None) != shown.indexes.empty()) __builtin_trap();
  const LogoImport back = importLogo(content, toPicture(shown));
  if (shape.form == LogoForm::None) {
    if (back.refusal != LogoRefusal::NotALogo) __builtin_trap();
    return 0;
  }
  if (back.refusal != LogoRefusal::None || back.content.size() != size) __builtin_trap();
  for (size_t i = 0; i < size; ++i)
    if (back.content[i] != data[i]) __builtin_trap();
  return 0;
}
