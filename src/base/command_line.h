// What the commands share on their command lines: a usage error is its
// message and a one-line hint on standard error with status 2, and
// --version prints one line.
#pragma once

#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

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
// A hex word of the command line or a script, such as "6B1" or "0x000006B1"
// (at most 8 digits).
inline bool parseHexWord(const std::string& text, uint32_t& value) {
  std::string digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits = digits.substr(2);
  if (digits.empty() || digits.size() > 8) return false;
  value = 0;
  for (char c : digits) {
    const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (d < 0) return false;
    value = value * 16 + uint32_t(d);
  }
  return true;
}

inline bool isHelpWord(const std::string& w) { return w == "-h" || w == "--help"; }

// "--" ends the options: every word after it is an operand, also one that
// begins with '-'.
inline bool endsOptions(const std::string& w) { return w == "--"; }

// True for a word taken as an option where options are read: it begins with
// '-' and is more than "-" (which names standard input or output).
inline bool looksLikeOption(const std::string& w) { return w.size() > 1 && w[0] == '-'; }

// The operands of a command that takes no option besides -h, --help and
// --version: the words from `first` on, with a "--" taken out.  A word that
// looks like an option before the "--" is refused: *unknown is set to it and
// the result is empty.
inline std::vector<std::string> plainOperands(int argc, char** argv, int first, std::string* unknown) {
  std::vector<std::string> out;
  bool ended = false;
  for (int i = first; i < argc; ++i) {
    const std::string w = argv[i];
    if (!ended && endsOptions(w)) {
      ended = true;
    } else if (!ended && looksLikeOption(w)) {
      *unknown = w;
      return {};
    } else {
      out.push_back(w);
    }
  }
  return out;
}

// The one operand (`what`, "IMAGE" say) of a command that takes nothing
// else: true with *operand set, or false after the usage error was printed
// (the command then ends with kUsageErrorStatus).
inline bool takeSingleOperand(int argc, char** argv, const char* program, const char* what, std::string* operand) {
  std::string unknown;
  const std::vector<std::string> words = plainOperands(argc, argv, 1, &unknown);
  std::string why;
  if (!unknown.empty())
    why = "unknown option " + unknown;
  else if (words.empty() || words[0].empty())
    why = std::string(what) + " is needed";
  else if (words.size() > 1)
    why = std::string("one ") + what + " only";
  if (why.empty()) {
    *operand = words[0];
    return true;
  }
  usageError(program, std::string(program) + ": " + why);
  return false;
}

// When a word of the command line before "--" is -h, --help or --version:
// prints the usage text (printUsage) or the version line on standard output
// and returns true (the command then ends with status 0).
inline bool answeredHelpOrVersion(int argc, char** argv, const char* program, void (*printUsage)()) {
  for (int i = 1; i < argc; ++i) {
    const std::string w = argv[i];
    if (endsOptions(w)) return false;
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

// How the backup of a save in place is kept, as GNU cp's --backup and
// VERSION_CONTROL say it: "simple" ("never") one BACKUP.BIN, the earlier
// one replaced; "numbered" ("t") each earlier one kept as BACKUP.BIN.~N~;
// "existing" ("nil") numbered where such names are there already, else
// simple.  A save in place always keeps a backup, so "none" and "off" are
// no choice here.
enum class BackupControl { Simple, Numbered, Existing };

// The control a word names; false (with *why) for another word.
inline bool backupControlOf(const std::string& word, BackupControl* control, std::string* why) {
  if (word == "simple" || word == "never") {
    *control = BackupControl::Simple;
  } else if (word == "numbered" || word == "t") {
    *control = BackupControl::Numbered;
  } else if (word == "existing" || word == "nil") {
    *control = BackupControl::Existing;
  } else {
    *why = word == "none" || word == "off"
               ? "a save in place always keeps BACKUP.BIN: --backup takes simple, numbered or existing"
               : "invalid backup type '" + word + "' (simple, numbered or existing)";
    return false;
  }
  return true;
}

// The control of a run: TARVEX6_BACKUP when it is set and not empty, else
// simple.  False (with *why) for a value it does not name.
inline bool backupControlFromEnvironment(BackupControl* control, std::string* why) {
  *control = BackupControl::Simple;
  const char* value = std::getenv("TARVEX6_BACKUP");
  if (!value || !*value) return true;
  if (backupControlOf(value, control, why)) return true;
  *why = "TARVEX6_BACKUP: " + *why;
  return false;
}

// True when w is "--backup" or "--backup=CONTROL"; *control is then what it
// asks ("--backup" alone: TARVEX6_BACKUP, else existing, as cp), or *why is
// set when the word names no control.
inline bool takeBackupOption(const std::string& w, BackupControl* control, std::string* why) {
  if (w == "--backup") {
    const char* value = std::getenv("TARVEX6_BACKUP");
    if (!value || !*value) *control = BackupControl::Existing;
    else backupControlFromEnvironment(control, why);
    return true;
  }
  if (w.rfind("--backup=", 0) != 0) return false;
  backupControlOf(w.substr(9), control, why);
  return true;
}
