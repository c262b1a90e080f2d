// TARVEX6: full-screen editor for TovakBIOS 6.0 image files.
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/work_directory.h"
#include "shell/batch_run.h"
#include "shell/load_flow.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "tui/console.h"
#include "tui/terminal.h"

int main(int argc, char** argv) {
  startProgram();
  std::setlocale(LC_CTYPE, "");  // the -m text and names come in the locale's encoding
  session.modified = false;
  session.dateOption = false;

  char cwd[4096];
  if (!::getcwd(cwd, sizeof cwd)) {
    // Every work file goes into a directory: without a current one (removed
    // under the shell, say) nothing can be done.
    std::fprintf(stderr, "The current directory can't be read (%s) !\n", std::strerror(errno));
    return 1;
  }
  session.startDirectory = cwd;
  if (session.startDirectory.back() != '/') session.startDirectory += '/';
  session.workDirectory = session.startDirectory;
  session.startDrive.clear();
  session.systemSegment.assign(layout::kSystemSegmentSize + layout::kSystemSegmentSlack, 0);

  if (!parseCommandLine(argc, argv)) {
    releaseBuffers();
    return session.exitStatus;
  }

  // The batch edit (-m) opens, changes and saves the image with no screen.
  if (session.batchMessage[0] != '\0') {
    session.exitStatus = runBatch();
    releaseBuffers();
    printFarewell();
    return session.exitStatus;
  }

  std::string why;
  std::unique_ptr<ConsoleBackend> backend = openTerminalConsole(&why);
  if (!backend) {
    std::fprintf(stderr, "Video function can't install !\n");
    if (!why.empty()) std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  setConsoleBackend(backend.get());
  if (!initVideo()) {
    backend->shutdown();
    std::fprintf(stderr, "Video function can't install !\n");
    return 1;
  }
  std::atexit(printFarewell);

  drawMainScreen();
  loadImage();
  showFunctionPanel(0);
  runMainLoop();
  shutdownSession();
  setConsoleBackend(nullptr);
  return session.exitStatus;
}
