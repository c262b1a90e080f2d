// What the commands share on their command lines: a usage error is its
// message and a one-line hint on standard error with status 2, and
// --version prints one line.
#pragma once

#include <cstdio>
#include <string>

#include "base/version.h"

inline constexpr int kUsageErrorStatus = 2;

// Prints the message line and "Try 'PROGRAM --help' for more information."
// on standard error; returns the usage error status.
inline int usageError(const char* program, const std::string& message) {
  std::fprintf(stderr, "%s\nTry '%s --help' for more information.\n", message.c_str(), program);
  std::fflush(stderr);
  return kUsageErrorStatus;
}

// "tarvex6-report (TARVEX6) 2.04.01 (02/14)"
inline void printCompanionVersion(const char* program) {
  std::printf("%s (%s) %s %s\n", program, kProgramName, kProgramVersion, kProgramDate);
}

// True for the words that ask for the usage text.
inline bool isHelpWord(const std::string& w) { return w == "-h" || w == "--help"; }

// When a word of the command line is -h, --help or --version: prints the
// usage text (printUsage) or the version line on standard output and
// returns true (the command then ends with status 0).
inline bool answeredHelpOrVersion(int argc, char** argv, const char* program, void (*printUsage)()) {
  for (int i = 1; i < argc; ++i) {
    const std::string w = argv[i];
    if (isHelpWord(w)) {
      printUsage();
      return true;
    }
    if (w == "--version") {
      printCompanionVersion(program);
      return true;
    }
  }
  return false;
}
