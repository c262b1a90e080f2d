// The one global record of a run: file names and directories, command-line
// options, the image facts found by the load, the edit state and the buffers.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image/chain_facts.h"
#include "image/layout.h"

struct MultiLanguageRange {
  uint32_t start = 0xFFFF;
  uint32_t end = 0xFFFF;
  bool hasTable = false;
};

inline constexpr int kMultiLanguageRangeCount = 10;
inline constexpr int kMaxGroupNumbers = 64;

// The image facts found by validation (ImageChainFacts) are kept as fields
// of the session itself.
struct SessionState : ImageChainFacts {
  // ---- Command line and files.  Directories end in '/'.
  std::string imageFileName;   // named on the command line or by _LAST; empty = none
  std::array<char, 80> batchMessage{};  // -m text; non-empty makes a batch run
  bool dateOption = false;     // -d
  std::string startDirectory;  // current directory at start
  std::string startDrive;      // always empty on POSIX
  std::string filePattern;     // typed in the working-directory dialog
  std::string workDirectory;   // directory of the image and of every work file
  std::string selectedFileName;  // image file (no directory) of this run
  int8_t sizeClass = 0;

  // ---- Edit state.
  bool modified = false;
  std::string updateString;  // BIOS date text "MM/DD/YYYY"
  std::string messageText;   // sign-on message, at most 79 characters
  uint8_t pmTableIndex = 0;
  uint8_t autoTableIndex = 0;
  uint16_t cpuWord = 0;

  // ---- Buffers.  itemStoreShared: the item store is the system segment.
  std::vector<uint8_t> systemSegment;  // 64 KB + 16 slack
  std::vector<uint8_t> stringStore;    // module size + 16, or empty
  std::vector<uint8_t> itemStore;      // module size + 16, unless shared
  bool itemStoreShared = false;
  bool hasStringStore = false;

  // ---- Set by the save; reset by each load.
  uint32_t newSystemModuleLength = 0;

  // ---- Setup-structure facts.
  uint32_t setupDirectoryOffset = layout::kTableDirectory;
  int entryCount = 1;
  uint8_t groupLimit = 32;
  bool wideGroups = false;
  uint8_t setupLevel = 0;
  std::array<MultiLanguageRange, kMultiLanguageRangeCount> multiLanguageRanges{};
  std::array<int, kMaxGroupNumbers> groupUsed{};
  uint8_t levelCount = 0;
  int rowCount = 0;
  int columnWidth = 20;
  uint8_t menuOrderCounter = 0;
  uint8_t reloadFlag = 0;
  int emptyNameLength = 5;

  // Exit status of the process when the command line ends the run.
  int exitStatus = 0;

  // The item store as the setup code reads it (the system segment when shared).
  std::vector<uint8_t>& items() { return itemStoreShared ? systemSegment : itemStore; }
  bool isBatchRun() const { return batchMessage[0] != '\0'; }
  // Path of a work file: workDirectory followed by the fixed name.
  std::string workPath(const std::string& name) const { return workDirectory + name; }
};

extern SessionState session;

inline constexpr const char* kProgramName = "TARVEX6";
inline constexpr const char* kProgramVersion = "2.04.01";
inline constexpr const char* kProgramDate = "(02/14)";

// Start-up and shutdown.  parseCommandLine returns false when the run ends
// now; session.exitStatus then tells whether that was an error.
bool parseCommandLine(int argc, char** argv);
void setBatchMessage(const char* text);
void printUsage();
void printVersion();  // the name, version and date line
void printFarewell();
void releaseBuffers();
void shutdownSession();
// Ends the process after a fatal error: shutdownSession, the message line on
// standard output, exit status 1 (the closing line follows).
[[noreturn]] void fatalSessionError(const std::string& message);
