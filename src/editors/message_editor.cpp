// The BIOS message editor: the sign-on message in one scrolling input line.
// It changes only the image state's message text; the save puts it into the
// system segment.
#include <cstring>
#include <string>

#include "editors/editors.h"
#include "image/layout.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/keys.h"

void editMessage(ImageState& image, const ScreenContext&) {
  ScrollingInputBox box("BIOS Message", 11, 11, 70, 13, 7, 0, 4, 0, 7, "", 56, layout::kMessageMaxLength,
                        image.messageText.c_str());
  box.fullNote = " Full: at most 79 characters ";
  box.open(0);
  box.edit();
  if (editBuffer[0] != char(kKeyEsc)) {
    image.modified = true;
    image.messageText.assign(editBuffer, strnlen(editBuffer, layout::kMessageMaxLength));
  }
  box.close();
}
