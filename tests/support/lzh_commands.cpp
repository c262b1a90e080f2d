/*
 * Maps the statuses of the two checked library calls to process behaviour: success returns
 * silently, some failures print to standard error and return, and the rest go to fatalError, which
 * runs the hook before printing and exits with status 1.
 */
#include "lzh_commands.h"

#include <cstdio>
#include <cstdlib>

void (*fatalErrorHook)() = nullptr;

void fatalError(const char* message) {
  if (fatalErrorHook) fatalErrorHook();
  std::fprintf(stderr, "%s\n", message);
  std::fflush(stderr);
  std::exit(1);
}

void extractModule(const char* moduleFileName) {
  std::string error;
  switch (extractModuleChecked(moduleFileName, &error)) {
    case ExtractStatus::Ok:
      return;
    case ExtractStatus::UnknownMethod:
      std::fprintf(stderr, "%s\n", error.c_str());
      return;
    case ExtractStatus::CrcError:
    case ExtractStatus::Truncated:
    case ExtractStatus::Failed:
      fatalError(error.c_str());
  }
}


void buildModuleArchive(const char* sourceFile, uint8_t flags, const char* moduleName) {
  std::string error;
  switch (buildModuleArchiveChecked(sourceFile, flags, moduleName, &error)) {
    case BuildStatus::Ok:
      return;
    case BuildStatus::SourceMissing:
      std::fprintf(stderr, "%s\n", error.c_str());
      return;
    case BuildStatus::RenameFailed:
      std::fprintf(stderr, "Can't rename\n");
      std::fflush(stderr);
      return;
    case BuildStatus::Failed:
      // Only this status leaves the switch; the other listed ones return, so the fatalError call
      // below handles it alone.
      break;
  }
  fatalError(error.c_str());
}
