// The three chipset table screens: Register Default, Auto Table and PM
// Table, each a bit grid over a register table of the system segment.
#include <string>

#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "editors/register_bits.h"
#include "tui/console.h"

namespace {

// Runs body(window, segment) in the window of the register screens (the
// editor status line, the INDEX / DATA labels and the rules between the
// rows), then closes it.
template <typename Body>
void inRegisterFrame(const ImageState& image, const ScreenContext& screen, const char* title, Body body) {
  EditorWindow editor(title);
  editor.window.open(0);
  showEditorStatusLine(screen);
  drawGridLabels();
  drawGridRules();
  body(editor.window, systemSegmentView(image));
  editor.window.close();
}

}  // namespace

void editRegisterDefaults(ImageState& image, const ScreenContext& screen) {
  const auto table = registerDefaultTable(systemSegmentView(image));
  if (!table) return;
  inRegisterFrame(image, screen, "Register Default",
                  [&](TextWindow&, ByteView) { editRegisterBits(image, table->start, table->end); });
}

void editAutoTables(ImageState& image, const ScreenContext& screen) {
  inRegisterFrame(image, screen, "Auto Table", [&](TextWindow& window, ByteView segment) {
    const auto directory = autoTableDirectory(segment);
    if (!directory) return;
    const uint8_t last = directory->last;
    for (;;) {
      const auto table = directoryTable(segment, directory->at, image.autoTableIndex);
      if (!table) return;
      putStringAt(1, 38, window.top, autoTableName(segment, image.autoTableIndex));
      if (editRegisterBits(image, table->start, table->end) != kRegisterBitsNextTable) return;
      image.autoTableIndex = image.autoTableIndex == 0 ? last : uint8_t(image.autoTableIndex - 1);
    }
  });
}

void editPmTable(ImageState& image, const ScreenContext& screen) {
  inRegisterFrame(image, screen, "PM Table", [&](TextWindow&, ByteView segment) {
    if (const auto table = pmTable(segment, image.pmTableIndex))
      editRegisterBits(image, table->start, table->end);
  });
}
