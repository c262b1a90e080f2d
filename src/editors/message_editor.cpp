// The BIOS message editor: the sign-on message in one scrolling input line.
// It changes only the session's message text; the save puts it into the
// system segment.
#include <cstring>
#include <string>

#include "image/layout.h"
#include "shell/actions.h"
#include "shell/session.h"
#include "tui/console.h"
#include "tui/input_box.h"
#include "tui/keys.h"

void editMessage() {
  ScrollingInputBox box("BIOS Message", 11, 11, 70, 13, 7, 0, 4, 0, 7, "", 56, layout::kMessageMaxLength,
                        session.messageText.c_str());
  box.fullNote = " Full: at most 79 characters ";
  box.open(0);
  box.edit();
  if (editBuffer[0] != char(kKeyEsc)) {
    session.modified = true;
    session.messageText.assign(editBuffer, strnlen(editBuffer, layout::kMessageMaxLength));
  }
  box.close();
}
