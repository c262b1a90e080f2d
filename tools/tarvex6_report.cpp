// tarvex6-report IMAGE: a plain-text report of a BIOS image for scripts and
// for diffing two images, with no screen.  It runs the load's tests and
// decoding in memory (no work file is written, nothing is written at all)
// and prints the image's size and version, the BIOS information, every
// module of the chain, the setup tree and the BIOS option values.  The same
// image always gives the same bytes.  An image the editor would refuse
// gives the load's reason on standard error and status 1; modules whose
// content does not match their CRC (which the editor names before it goes
// on) are marked in the module list.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "base/byte_view.h"
#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/version.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/report.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: tarvex6-report IMAGE\n"
               "       tarvex6-report -h | --help | --version\n"
               "Prints a plain-text report of a TovakBIOS 6.0 image: size and version, the\n"
               "BIOS information, the module chain, the setup tree and the BIOS options.\n"
               "Writes no file.  Exit status 1 with the reason for an image the editor\n"
               "would refuse, 2 for a wrong command line.\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (answeredHelpOrVersion(argc, argv, "tarvex6-report", [] { usage(stdout); })) return 0;
  std::string operand;
  if (!takeSingleOperand(argc, argv, "tarvex6-report", "IMAGE", &operand)) return kUsageErrorStatus;
  std::string path;
  if (const std::string why = checkInputFile(operand, layout::kMaxImageSize, &path); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return 1;
  }
  const auto file = std::make_shared<MappedFile>(path);
  if (!file->ok()) {
    std::fprintf(stderr, "%s\n", fileErrorText(path, errno).c_str());
    return 1;
  }
  const ImageReport report = reportImage(HeldBytes(file));  // the mapping, not a copy
  if (!report.ok) {
    std::fprintf(stderr, "%s: %s\n", operand.c_str(), report.refusal.c_str());
    return 1;
  }
  const std::string& text = report.text;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    std::fprintf(stderr, "tarvex6-report: cannot write the report: %s\n", std::strerror(errno));
    return 1;
  }
  return 0;
}
