#include "shell/main_loop.h"

#include "shell/session.h"
#include "tui/console.h"
#include "tui/keys.h"

// Minimal stand-in: the title row and a key loop that ends on Ctrl+A or Esc.
void drawMainScreen() {
  setTextAttribute(0x07);
  clearScreen();
  clearLine(1, 1);
  putStringAt(15, 2, 1, "TARVEX6 2.04.01");
}

void showFunctionPanel(int) {}

void runMainLoop() {
  if (session.isBatchRun()) return;
  for (;;) {
    int k = readKey();
    if (isKeyPrefix(k)) {
      readKey();
      continue;
    }
    if (k == kKeyCtrlA || k == kKeyEsc) return;
  }
}
