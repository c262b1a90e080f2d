// The three chipset table screens: Register Default, Auto Table and PM
// Table, each a bit grid over a register table of the system segment.
#include <optional>
#include <string>

#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "editors/register_bits.h"
#include "image/layout.h"
#include "tui/console.h"

namespace {

struct TableSpan {
  int start = 0;
  int end = 0;
};

// Register tables are present when bit 0 of the chipset flags is set.
bool chipsetTablesFlagged(ByteView segment) { return segment.u8or(layout::kChipsetFlags, 0) & 1; }

// Table `index` of a directory at d: it starts at the word at d + 1 + 2 x
// index and has as many entries as the byte at d says.  The grid cuts the
// entries at the end of the segment.
std::optional<TableSpan> directoryTable(ByteView segment, int d, int index) {
  const auto count = segment.u8(size_t(d));
  const auto at = segment.u16le(size_t(d) + 1 + 2 * size_t(index));
  if (!count || !at) return std::nullopt;
  return TableSpan{*at, *at + kRegisterEntrySize * *count};
}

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

// Name number `index` of the auto tables: the names follow one another from
// the word at 0xF867, each as long as the first and ended by a zero.
std::string autoTableName(ByteView segment, int index) {
  const auto names = segment.u16le(layout::kAutoTableNames);
  if (!names) return {};
  const size_t length = segment.cstr(*names).size();
  std::string name(segment.cstr(*names + (length + 1) * size_t(index), length));
  name.resize(length, ' ');
  return name;
}

}  // namespace

void editRegisterDefaults(ImageState& image, const ScreenContext& screen) {
  const ByteView segment = systemSegmentView(image);
  if (segment.u8or(layout::kTableDirectory, 0) != layout::kTableDirectoryPresent) return;
  const auto start = segment.u16le(layout::kRegisterDefaultTable);
  const auto end = segment.u16le(layout::kRegisterDefaultTable2);
  if (!start || !end || *end < *start) return;
  inRegisterFrame(image, screen, "Register Default",
                  [&](TextWindow&, ByteView) { editRegisterBits(image, *start, *end); });
}

void editAutoTables(ImageState& image, const ScreenContext& screen) {
  inRegisterFrame(image, screen, "Auto Table", [&](TextWindow& window, ByteView segment) {
    const auto d = segment.u16le(layout::kAutoTableStart);
    const auto directoryEnd = segment.u16le(layout::kAutoTableEnd);
    // A directory end below d + 3 would make the table count wrap around.
    if (!chipsetTablesFlagged(segment) || !d || !directoryEnd || *directoryEnd < *d + 3) return;
    const uint8_t last = uint8_t((*directoryEnd - *d - 3) / 2);
    for (;;) {
      const auto table = directoryTable(segment, *d, image.autoTableIndex);
      if (!table) return;
      putStringAt(1, 38, window.top, autoTableName(segment, image.autoTableIndex));
      if (editRegisterBits(image, table->start, table->end) != kRegisterBitsNextTable) return;
      image.autoTableIndex = image.autoTableIndex == 0 ? last : uint8_t(image.autoTableIndex - 1);
    }
  });
}

void editPmTable(ImageState& image, const ScreenContext& screen) {
  inRegisterFrame(image, screen, "PM Table", [&](TextWindow&, ByteView segment) {
    const auto d = segment.u16le(layout::kPmTableStart);
    if (!chipsetTablesFlagged(segment) || !d) return;
    if (const auto table = directoryTable(segment, *d, image.pmTableIndex))
      editRegisterBits(image, table->start, table->end);
  });
}
