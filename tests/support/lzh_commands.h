// The module-file commands of the tests that end the process on a failure:
// thin wrappers over extractModuleChecked and buildModuleArchiveChecked of
// the LZH library, which never end it themselves.
#pragma once

#include <cstdint>
#include <string>

#include "lzh/lzh.h"

// Prints message and a line feed on standard error and ends the process with
// status 1.  fatalErrorHook, when set, runs first (it restores the terminal).
[[noreturn]] void fatalError(const char* message);
[[noreturn]] inline void fatalError(const std::string& message) { fatalError(message.c_str()); }
extern void (*fatalErrorHook)();

// extractModuleChecked, ending the process with fatalError on a failure (a
// CRC error included); an unknown method prints "Unknown method: %u" on
// standard error and goes on.
void extractModule(const char* moduleFileName);

// buildModuleArchiveChecked with the messages of the module writer: "Can't
// open %s" on standard error for a missing source, "Can't rename" on standard
// output, and fatalError for write failures, refused names or load addresses
// and an encoder without memory ("Out of memory.").
void buildModuleArchive(const char* sourceFile, uint8_t flags, const char* moduleName);
