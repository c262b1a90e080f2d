#include "shell/session.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tui/console.h"

SessionState session;
SetupModel setupModel{session};

namespace {

std::string toCapitals(const char* word) {
  std::string s(word);
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// A name exists when it names a regular file.
bool fileNameExists(const std::string& name) {
  struct stat st {};
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The refusals of a command line: the message, and an error status.
bool refuseFileNotFound(const char* format, const char* name) {
  std::printf(format, name);
  std::fflush(stdout);
  session.exitStatus = 1;
  return false;
}

bool refuseOption(const std::string& option) {
  std::printf("No support %s!\n", option.c_str());
  session.exitStatus = 1;
  return false;
}

}  // namespace

void setBatchMessage(const char* text) {
  session.batchMessage.fill('\0');
  for (size_t i = 0; i < session.batchMessage.size() && text[i] != '\0'; ++i)
    session.batchMessage[i] = text[i];
}

void printUsage() {
  std::printf("%s %s %s\n", kProgramName, kProgramVersion, kProgramDate);
  std::printf("Syntax: TARVEX6 [Binary File Name]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN\n");
  std::printf("Syntax: TARVEX6 [Binary File Name] [-d]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN -d\n");
  std::printf("Syntax: TARVEX6 [Binary File Name] [-m (eval string)]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN -m Tovak\n");
}

void printFarewell() { std::printf("%s %s %s\n", "Thanks for using", kProgramName, kProgramVersion); }

// The file name arguments are kept as typed: a Linux file system tells
// capitals apart.  Only the options are compared in capitals.
bool parseCommandLine(int argc, char** argv) {
  session.batchMessage.fill('\0');
  if (const char* last = std::getenv("_LAST")) session.imageFileName = last;
  if (!session.imageFileName.empty()) {
    session.imageFileName += ".BIN";
    if (!fileNameExists(session.imageFileName)) session.imageFileName.clear();
  }

  switch (argc) {
    case 1:
      return true;
    case 2: {
      const std::string a = toCapitals(argv[1]);
      if (a == "/?") {
        printUsage();
        return false;
      }
      if (a == "-D") {
        session.dateOption = true;
        return true;
      }
      if (fileNameExists(argv[1])) {
        session.imageFileName = argv[1];
        return true;
      }
      return refuseFileNotFound("File \"%s\" not found !", argv[1]);
    }
    case 3: {
      const std::string a = toCapitals(argv[1]);
      if (a == "-M") {
        if (!session.imageFileName.empty()) {
          setBatchMessage(argv[2]);
          return true;
        }
        std::printf("Must specify a file!\n");
        session.exitStatus = 1;
        return false;
      }
      if (fileNameExists(argv[1])) {
        session.imageFileName = argv[1];
        const std::string b = toCapitals(argv[2]);
        if (b == "-D") {
          session.dateOption = true;
          return true;
        }
        return refuseOption(b);
      }
      return refuseFileNotFound("File %s not found !", argv[1]);
    }
    case 4: {
      if (fileNameExists(argv[1])) {
        session.imageFileName = argv[1];
        const std::string b = toCapitals(argv[2]);
        if (b == "-M") {
          setBatchMessage(argv[3]);
          return true;
        }
        return refuseOption(b);
      }
      return refuseFileNotFound("File %s not found !", argv[1]);
    }
    default:
      // Too many words (an unquoted message, say): nothing was done.
      session.exitStatus = 2;
      return false;
  }
}

void releaseBuffers() {
  freeVideoBuffers();
  session.systemSegment.clear();
  session.systemSegment.shrink_to_fit();
  session.stringStore.clear();
  session.stringStore.shrink_to_fit();
  session.hasStringStore = false;
  session.itemStore.clear();
  session.itemStore.shrink_to_fit();
  session.itemStoreShared = false;
}

void shutdownSession() {
  if (!session.startDirectory.empty()) {
    if (::chdir(session.startDirectory.c_str()) != 0) { /* nothing more to restore */ }
  }
  releaseBuffers();
  setTextBackground(0);
  setTextForeground(7);
  clearScreen();
  if (ConsoleBackend* b = consoleBackend()) {
    b->show(consoleGrid());
    b->shutdown();
  }
}

void fatalSessionError(const std::string& message) {
  shutdownSession();
  std::fputs(message.c_str(), stdout);
  std::fflush(stdout);
  std::exit(1);
}
