// tarvex6-sample DIR: writes a synthetic TovakBIOS 6.0 sample image,
// SAMPLE.BIN (512 KB), into DIR and prints its path.  Every byte of it is
// made by the project's own image builder.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/work_directory.h"
#include "image_builder.h"
#include "sample_recipe.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: tarvex6-sample DIR\n"
               "       tarvex6-sample -h | --help | --version\n"
               "Writes the synthetic sample BIOS image SAMPLE.BIN (512 KB) into DIR\n"
               "and prints its path.  An existing SAMPLE.BIN is not overwritten.\n");
}

}  // namespace

int main(int argc, char** argv) {
  startProgram();
  if (answeredHelpOrVersion(argc, argv, "tarvex6-sample", [] { usage(stdout); })) return 0;
  std::string operand;
  if (!takeSingleOperand(argc, argv, "tarvex6-sample", "DIR", &operand)) return kUsageErrorStatus;
  std::string dir = std::move(operand);
  struct stat st {};
  // stat follows symbolic links, so a link to a directory is accepted as DIR. An empty operand
  // fails here too, which keeps dir.back() below from being called on an empty string.
  if (::stat(dir.c_str(), &st) != 0) {
    std::fprintf(stderr, "tarvex6-sample: %s\n", fileErrorText(dir, errno).c_str());
    return 1;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "tarvex6-sample: %s is not a directory\n", dir.c_str());
    return 1;
  }
  // Both "out" and "out/" give "out/SAMPLE.BIN", and "/" gives "/SAMPLE.BIN".
  if (dir.back() != '/') dir += '/';
  const std::string path = dir + "SAMPLE.BIN";
  // lstat looks at the name itself, not at what a link points to, so even a dangling link called
  // SAMPLE.BIN counts as existing and stops the run before anything is written.
  if (::lstat(path.c_str(), &st) == 0) {
    std::fprintf(stderr, "tarvex6-sample: %s already exists; not overwritten\n", path.c_str());
    return 1;
  }
  const ImageSpec recipe = sampleImageSpec();
  ImageFacts facts;
  if (!writeImageFile(path, recipe, &facts)) {
    // With an empty facts.error the separator goes too, so the message ends at the path.
    std::fprintf(stderr, "tarvex6-sample: cannot write %s%s%s\n", path.c_str(), facts.error.empty() ? "" : ": ",
                 facts.error.c_str());
    return 1;
  }
  std::printf("%s\n", path.c_str());
  return 0;
}
