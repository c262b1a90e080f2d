#include "shell/session.h"

#include <dirent.h>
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

// The file a typed name means: the name itself when it names a regular
// file; otherwise the one regular file of its directory whose name matches
// it without regard to case (sample.bin for SAMPLE.BIN); empty when there is
// none or more than one.  The name returned is the one the directory gave.
std::string resolveImageName(const std::string& name) {
  if (name.empty() || fileNameExists(name)) return name;
  const size_t slash = name.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  if (base.empty()) return {};
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return {};
  std::string found;
  int matches = 0;
  while (const dirent* e = ::readdir(d)) {
    if (::strcasecmp(e->d_name, base.c_str()) != 0) continue;
    const std::string candidate = dir + e->d_name;
    if (!fileNameExists(candidate)) continue;
    found = candidate;
    ++matches;
  }
  ::closedir(d);
  return matches == 1 ? found : std::string();
}

// The refusals of a command line: the message, and an error status.
bool refuseFileNotFound(const char* format, const char* name) {
  std::printf(format, name);
  std::printf("\n");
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
  printVersion();
  std::printf("Syntax: TARVEX6 [Binary File Name]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN\n");
  std::printf("Syntax: TARVEX6 [Binary File Name] [-d]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN -d\n");
  std::printf("Syntax: TARVEX6 [Binary File Name] [-m (eval string)]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN -m Tovak\n");
}

void printVersion() { std::printf("%s %s %s\n", kProgramName, kProgramVersion, kProgramDate); }

void printFarewell() { std::printf("%s %s %s\n", "Thanks for using", kProgramName, kProgramVersion); }

// The file name arguments are kept as typed: a Linux file system tells
// capitals apart.  Only the options are compared in capitals.
bool parseCommandLine(int argc, char** argv) {
  session.batchMessage.fill('\0');
  if (const char* last = std::getenv("_LAST")) session.imageFileName = last;
  if (!session.imageFileName.empty()) {
    session.imageFileName = resolveImageName(session.imageFileName + ".BIN");
  }

  switch (argc) {
    case 1:
      return true;
    case 2: {
      const std::string a = toCapitals(argv[1]);
      if (a == "/?" || a == "-H" || a == "--HELP") {
        printUsage();
        return false;
      }
      if (a == "--VERSION") {
        printVersion();
        return false;
      }
      if (a == "-D") {
        session.dateOption = true;
        return true;
      }
      if (std::string name = resolveImageName(argv[1]); !name.empty()) {
        session.imageFileName = name;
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
      if (std::string name = resolveImageName(argv[1]); !name.empty()) {
        session.imageFileName = name;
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
      if (std::string name = resolveImageName(argv[1]); !name.empty()) {
        session.imageFileName = name;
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
  session.systemModule.clear();
  session.systemModule.shrink_to_fit();
  session.imageBytes.clear();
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
  // The shell prompt must not land on the message.
  if (message.empty() || message.back() != '\n') std::fputc('\n', stdout);
  std::fflush(stdout);
  std::exit(1);
}
