// The BIOS information display: version, date and identification texts of
// the system segment, the number of setup entries and the group numbers in
// use.  Read-only; any key closes it.
#include <cstdio>
#include <string>

#include "base/byte_view.h"
#include "editors/editor_frame.h"
#include "editors/editors.h"
#include "image/layout.h"
#include "image/setup_model.h"
#include "tui/console.h"
#include "tui/window.h"

namespace {

constexpr int kLabelColumn = 13;
constexpr int kValueColumn = 28;
constexpr int kGroupRow = 16;
constexpr int kLastGroupColumn = 69;

// Where group number g (1..) is shown: 14 numbers a row, 3 columns apart.
void groupPlace(int g, int& x, int& y) {
  constexpr int perRow = (kLastGroupColumn - kValueColumn) / 3 + 1;
  x = kValueColumn + 3 * ((g - 1) % perRow);
  y = kGroupRow + (g - 1) / perRow;
}

void printGroup(int g, int foreground) {
  int x = 0, y = 0;
  groupPlace(g, x, y);
  gotoXY(x, y);
  setTextForeground(foreground);
  setTextBackground(7);
  consolePrint("%02d ", g);
}

}  // namespace

void showBiosInformation(SetupModel& model, const ScreenContext&) {
  const ImageState& image = model.st();
  TextWindow window("BIOS Information", 11, 10, 71, 21, 7, 0, 0);
  window.open(0);
  // A text that would run past the segment ends at its end.
  const ByteView seg = systemSegmentView(image);
  const struct {
    const char* label;
    uint16_t text;
  } texts[] = {
      {"BIOS Version :", layout::kBiosVersionText},
      {"   BIOS Info :", layout::kDateText},
      {"BIOS Message :", layout::kMessageText},
      {"     BIOS ID :", layout::kBiosIdText},
  };
  int row = 11;
  for (const auto& t : texts) {
    putStringAt(7, kLabelColumn, row, t.label);
    putStringAt(1, kValueColumn, row, std::string(seg.cstr(t.text, kScreenWidth)));
    ++row;
  }
  putStringAt(7, kLabelColumn, 15, " Item Amount :");
  putStringAt(7, kLabelColumn, 16, "  Group Used :");
  gotoXY(kValueColumn, 15);
  setTextForeground(1);
  setTextBackground(7);
  consolePrint("%d", image.entryCount);

  model.markGroupsUsed();
  for (int g = 1; g <= image.groupLimit; ++g) printGroup(g, 7);
  for (int g = 1; g <= image.groupLimit && g < kMaxGroupNumbers; ++g)
    if (image.groupUsed[size_t(g)] == 1) printGroup(g, 15);

  readWholeKey();
  window.close();
}
