// The BIOS message editor: the sign-on message in one scrolling input line.
// It changes only the image state's message text; the save puts it into the
// system segment.
#include <string>

#include "editors/editors.h"
#include "image/layout.h"
#include "tui/input_box.h"

void editMessage(ImageState& image, const ScreenContext&) {
  ScrollingInputBox box("BIOS Message", 11, 11, 70, 13, 7, 0, 4, 0, 7, "", 56, layout::kMessageMaxLength,
                        image.messageText.c_str());
  box.fullNote = " Full: at most 79 characters ";
  box.open(0);
  // Enter takes the text, also an empty one (no message); Esc keeps it.
  if (const std::optional<std::string> text = box.edit()) {
    image.modified = true;
    image.messageText = *text;
  }
  box.close();
}
