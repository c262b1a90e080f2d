// The one global record of a run: file names and directories, command-line
// options, the image facts found by the load, the edit state and the buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/version.h"
#include "image/image_state.h"
#include "image/setup_model.h"
#include "setup/tree_view.h"

// The loaded image's state (ImageState: its facts, buffers and edit state)
// is kept as fields of the session itself; the image layer is handed that
// part.
struct SessionState : ImageState {
  // ---- Command line and files.  Directories end in '/'.
  std::string imageFileName;   // named on the command line or by _LAST; empty = none
  std::array<char, 80> batchMessage{};  // -m text (code page 437); non-empty: main runs the batch edit
  bool dateOption = false;     // -d
  BackupControl backups = BackupControl::Simple;  // --backup, TARVEX6_BACKUP
  std::string startDirectory;  // current directory at start
  std::string startDrive;      // always empty on POSIX
  std::string filePattern;     // typed in the working-directory dialog
  std::string workDirectory;   // directory of the image (and of BACKUP.BIN)
  // Where the work files go: workDirectory when it can be written, else a
  // private directory of this run (set by each load).
  std::string workFileDirectory;
  std::string selectedFileName;  // image file (no directory) of this run
  bool imageLoaded = false;      // an image was loaded: a later LOAD list is a reload's

  // Exit status of the process when the command line ends the run.
  int exitStatus = 0;
  // What the last save wrote ("5.bin saved (6 modules, checksum ok); ..."),
  // printed after the screen is given back, before the closing line.
  std::string savedText;

  // Path of a work file: workDirectory followed by the fixed name.
  std::string workPath(const std::string& name) const { return workDirectory + name; }
};

extern SessionState session;
// The setup structure of the loaded image, over the session's buffers.
extern SetupModel setupModel;
// The setup tree screen's state, kept from one visit of the screen to the next.
extern TreeScreenState treeScreen;


// Start-up and shutdown.  parseCommandLine returns false when the run ends
// now; session.exitStatus then tells whether that was an error.
bool parseCommandLine(int argc, char** argv);
void setBatchMessage(const char* text);
// The -m text as the message: its code page 437 bytes, refused (a line on
// standard error, exit status 2, false) when a character has none or it is
// longer than a message may be.
bool takeBatchMessage(const char* text);
void printUsage();
void printVersion();  // the name, version and date line
// The closing lines: what the run wrote, then "Thanks for using ...";
// nothing after a run that ends with a failure status.
void printFarewell();
void releaseBuffers();
void shutdownSession();
// Ends the process: shutdownSession, then message (when there is one) on
// standard error, then exit with status.
[[noreturn]] void endProgram(int status = 0, const std::string& message = {});
// Ends the process after a fatal error: endProgram with the message line and
// exit status 1 (the closing line follows).
[[noreturn]] void fatalSessionError(const std::string& message);
