#include "shell/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/command_line.h"
#include "base/file_checks.h"
#include "image/layout.h"
#include "tui/console.h"
#include "tui/cp437.h"

SessionState session;
SetupModel setupModel{session};
TreeScreenState treeScreen;

namespace {

std::string toCapitals(const char* word) {
  std::string s(word);
  for (char& c : s) c = char(std::toupper(uint8_t(c)));
  return s;
}

// A usage error: the message, the hint, status 2; the run ends.
bool refuseUsage(const std::string& message) {
  session.exitStatus = usageError("tarvex6", message);
  return false;
}

// A file that can't be taken: its one line on standard error, status 1.
bool refuseFile(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  session.exitStatus = 1;
  return false;
}

}  // namespace

void setBatchMessage(const char* text) {
  session.batchMessage.fill('\0');
  for (size_t i = 0; i < session.batchMessage.size() && text[i] != '\0'; ++i)
    session.batchMessage[i] = text[i];
}

bool takeBatchMessage(const char* text) {
  // The BIOS shows the message in code page 437: the text as typed (the
  // locale's encoding) becomes its bytes, and what does not fit is refused
  // rather than stored as other bytes or cut short.
  std::string refused;
  const std::string message = cp437FromLocale(text, &refused);
  if (!refused.empty()) {
    std::fprintf(stderr, "The message holds \"%s\", which the BIOS's code page 437 does not have.\n",
                 refused.c_str());
  } else if (message.size() > size_t(layout::kMessageMaxLength)) {
    std::fprintf(stderr, "The message has %zu characters; at most %d fit.\n", message.size(),
                 layout::kMessageMaxLength);
  } else {
    setBatchMessage(message.c_str());
    return true;
  }
  session.exitStatus = 2;
  return false;
}

void printUsage() {
  printVersion();
  std::printf("Syntax: TARVEX6 [Binary File Name]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN\n");
  std::printf("Syntax: TARVEX6 [Binary File Name] [-d]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN -d\n");
  std::printf("Syntax: TARVEX6 [Binary File Name] [-m (eval string)]\n");
  std::printf("<Example> TARVEX6 6QXXXXXX.BIN -m Tovak\n");
  std::printf("\n"
              "Companion commands (each takes --help; see their manual pages):\n"
              "  tarvex6-modules COMMAND IMAGE ...  list, extract, add, replace, remove modules\n"
              "  tarvex6-report IMAGE               a plain-text report of an image\n"
              "  tarvex6-apply SCRIPT IMAGE...      set the settings a script names\n"
              "  tarvex6-lzh x|c|l ...              unpack, pack and list LZH modules\n"
              "  tarvex6-sample DIR                 write the synthetic sample image\n"
              "\n"
              "--backup=numbered (or TARVEX6_BACKUP=numbered) keeps each earlier BACKUP.BIN\n"
              "as BACKUP.BIN.~N~; simple, the default, keeps one; existing: numbered where\n"
              "such names are there.\n");
}

void printVersion() { std::printf("%s %s %s\n", kProgramName, kProgramVersion, kProgramDate); }

void printFarewell() {
  if (session.exitStatus != 0) return;
  if (!session.savedText.empty()) std::printf("%s\n", session.savedText.c_str());
  std::printf("%s %s %s\n", "Thanks for using", kProgramName, kProgramVersion);
}

// The file name arguments are kept as typed: a Linux file system tells
// capitals apart, and a name that matches one file only without regard to
// case finds that file.  Only the options are compared in capitals.  The
// options -d and -m TEXT come before or after the image, as with other
// Linux commands, and "--" ends them (for an image whose name begins with
// '-'); the image may come from _LAST.  Anything else is a usage error that
// says what is wrong.
bool parseCommandLine(int argc, char** argv) {
  session.batchMessage.fill('\0');
  if (const char* last = std::getenv("_LAST")) session.imageFileName = last;
  if (!session.imageFileName.empty()) {
    std::string found;
    const bool fit = checkInputFile(session.imageFileName + ".BIN", layout::kMaxImageSize, &found).empty();
    session.imageFileName = fit ? found : std::string();
  }

  const std::vector<std::string> words(argv + 1, argv + argc);
  // Help and version first, wherever they stand among the options (the
  // text after -m is no option).
  for (size_t i = 0; i < words.size() && !endsOptions(words[i]); ++i) {
    const std::string c = toCapitals(words[i].c_str());
    if (c == "/?" || c == "-H" || c == "--HELP") {
      printUsage();
      return false;
    }
    if (c == "--VERSION") {
      printVersion();
      return false;
    }
    if (c == "-M") ++i;
  }
  std::vector<std::string> operands;
  const char* message = nullptr;
  bool ended = false;
  std::string why;
  if (!backupControlFromEnvironment(&session.backups, &why)) return refuseUsage(why);
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (!ended && endsOptions(w)) {
      ended = true;
      continue;
    }
    if (ended || !looksLikeOption(w)) {
      operands.push_back(w);
      continue;
    }
    if (takeBackupOption(w, &session.backups, &why)) {
      if (!why.empty()) return refuseUsage(why);
      continue;
    }
    const std::string c = toCapitals(w.c_str());
    if (c == "-D") {
      session.dateOption = true;
    } else if (c == "-M") {
      if (i + 1 >= words.size()) return refuseUsage("-m needs the message text (quoted when it has blanks)");
      message = argv[1 + ++i];
      if (*message == '\0') return refuseUsage("The message after -m is empty");
    } else {
      return refuseUsage("No support " + c + "!");
    }
  }
  if (session.dateOption && message)
    return refuseUsage("-d and -m do not go together: -m saves the message without the editor");
  if (operands.size() > 1) {
    std::string rest;
    for (size_t k = 1; k < operands.size(); ++k) rest += (k == 1 ? "" : " ") + operands[k];
    return refuseUsage("Words left over: " + rest + (message ? " (a message with blanks is one quoted word)" : ""));
  }
  if (message && !takeBatchMessage(message)) return false;
  if (!operands.empty()) {
    std::string found;
    if (const std::string why = checkInputFile(operands[0], layout::kMaxImageSize, &found); !why.empty())
      return refuseFile(why);
    session.imageFileName = found;
  } else if (message && session.imageFileName.empty()) {
    session.batchMessage.fill('\0');
    return refuseUsage("Must specify a file!\nName the image before or after -m, or set _LAST to its name without .BIN.");
  }
  return true;
}

void releaseBuffers() {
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

void endProgram(int status, const std::string& message) {
  session.exitStatus = status;
  shutdownSession();
  if (!message.empty()) {
    std::fputs(message.c_str(), stderr);
    std::fflush(stderr);
  }
  std::exit(status);
}

void fatalSessionError(const std::string& message) {
  // The shell prompt must not land on the message.
  endProgram(1, message.empty() || message.back() != '\n' ? message + "\n" : message);
}
