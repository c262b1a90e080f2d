// tarvex6-report IMAGE: a plain-text report of a BIOS image for scripts and
// for diffing two images, with no screen.  It runs the load's tests and
// decoding in memory (no work file is written, nothing is written at all)
// and prints the image's size and version, the BIOS information, every
// module of the chain with its state, the check of the image, the setup
// tree and the BIOS option values.  The same image always gives the same
// bytes.  An image the editor would refuse gives the load's reason on
// standard error and status 1; an image with a damaged module is reported
// (what depends on the module says so) with status 1.
//
// tarvex6-report --check IMAGE...: one line per check of each image and
// its verdict; status 0 when every image is sound, 1 when one is damaged.
//
// tarvex6-report --json IMAGE: the same report as one JSON document, with
// every setting under its key.  tarvex6-report --diff [--script] OLD NEW:
// what differs between two images, by setting, module and byte range (or
// as an edit script for tarvex6-apply); status 0 equal, 1 different, 2
// trouble, as diff(1).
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
#include "base/work_directory.h"
#include "image/check.h"
#include "image/image_diff.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/report.h"
#include "texts/reasons.h"

namespace {

void usage(FILE* out) {
  std::fprintf(out,
               "Usage: tarvex6-report [--json] IMAGE\n"
               "       tarvex6-report --check IMAGE...\n"
               "       tarvex6-report --diff [--script] OLD NEW\n"
               "       tarvex6-report -h | --help | --version\n"
               "Prints a plain-text report of a TovakBIOS 6.0 image: size and version, the\n"
               "BIOS information, the module chain with each module's state, the check,\n"
               "the setup tree and the BIOS options.  Writes no file.\n"
               "\n"
               "  --check  checks each IMAGE: one line per check, \"ok\", \"warning\" or\n"
               "           \"DAMAGED\" first, then \"IMAGE: sound\" or \"IMAGE: DAMAGED (N checks)\"\n"
               "  --json   the report as one JSON document, every setting under its key\n"
               "  --diff   what differs from OLD to NEW: \"key: old -> new\" for each setting,\n"
               "           the modules added, removed, moved or changed, the bytes outside\n"
               "           the modules as ranges; status 0 equal, 1 different, 2 trouble\n"
               "  --script with --diff: the differences as a script for tarvex6-apply that\n"
               "           makes OLD's settings NEW's\n"
               "\n"
               "Exit status: 0 sound, 1 a damaged image (or one the editor would refuse,\n"
               "with the reason), 2 a wrong command line.\n");
}

// The bytes of the image file (mapped, not copied), or null with the
// reason printed.
std::shared_ptr<MappedFile> openImage(const char* word, std::string& path) {
  if (const std::string why = checkInputFile(word, layout::kMaxImageSize, &path); !why.empty()) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return nullptr;
  }
  auto file = std::make_shared<MappedFile>(path);
  if (!file->ok()) {
    std::fprintf(stderr, "%s\n", fileErrorText(path, errno).c_str());
    return nullptr;
  }
  return file;
}

bool written(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0) return true;
  std::fprintf(stderr, "tarvex6-report: cannot write the report: %s\n", std::strerror(errno));
  return false;
}

int checkImages(const std::vector<std::string>& words) {
  int status = 0;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0 && !written("\n")) return 1;
    std::string path;
    const auto file = openImage(words[i].c_str(), path);
    if (!file) {
      status = 1;
      continue;
    }
    const ImageCheck check = checkImage(file->view());
    if (!written(imageCheckText(check, words[i]))) return 1;
    if (check.damaged()) status = 1;
  }
  return status;
}

// --diff: status 0 equal, 1 different, 2 when an image can't be compared.
int diffImageFiles(const std::string& oldWord, const std::string& newWord, bool script) {
  std::string oldPath, newPath;
  const auto oldFile = openImage(oldWord.c_str(), oldPath);
  if (!oldFile) return 2;
  const auto newFile = openImage(newWord.c_str(), newPath);
  if (!newFile) return 2;
  const ImageDiff d = diffImages(HeldBytes(oldFile), HeldBytes(newFile), loadRefusalText);
  if (!d.ok) {
    std::fprintf(stderr, "tarvex6-report: %s\n", d.trouble.c_str());
    return 2;
  }
  std::string text;
  if (script) text = "# tarvex6-apply script: makes " + oldWord + " as " + newWord + "\n";
  for (const ImageDifference& x : d.differences) text += (script ? x.script : x.line) + "\n";
  if (!written(text)) return 2;
  return d.differences.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  startProgram();
  if (answeredHelpOrVersion(argc, argv, "tarvex6-report", [] { usage(stdout); })) return 0;
  // --check anywhere before a "--" asks for the check of every IMAGE named.
  bool check = false, json = false, diff = false, script = false;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (endsOptions(argv[i])) {
      for (; i < argc; ++i) rest.push_back(argv[i]);
      break;
    }
    const std::string word = argv[i];
    if (word == "--check") check = true;
    else if (word == "--json") json = true;
    else if (word == "--diff") diff = true;
    else if (word == "--script") script = true;
    else rest.push_back(argv[i]);
  }
  if (int(check) + int(json) + int(diff) > 1)
    return usageError("tarvex6-report", "tarvex6-report: --check, --json and --diff go alone");
  if (script && !diff) return usageError("tarvex6-report", "tarvex6-report: --script goes with --diff");
  if (diff) {
    std::string unknown;
    const std::vector<std::string> images = plainOperands(int(rest.size()), rest.data(), 1, &unknown);
    if (!unknown.empty()) return usageError("tarvex6-report", "tarvex6-report: unknown option " + unknown);
    if (images.size() != 2) return usageError("tarvex6-report", "tarvex6-report: --diff needs OLD and NEW");
    return diffImageFiles(images[0], images[1], script);
  }
  if (check) {
    std::string unknown;
    const std::vector<std::string> images = plainOperands(int(rest.size()), rest.data(), 1, &unknown);
    if (!unknown.empty()) return usageError("tarvex6-report", "tarvex6-report: unknown option " + unknown);
    if (images.empty()) return usageError("tarvex6-report", "tarvex6-report: --check needs an IMAGE");
    return checkImages(images);
  }
  std::string operand;
  if (!takeSingleOperand(int(rest.size()), rest.data(), "tarvex6-report", "IMAGE", &operand)) return kUsageErrorStatus;
  std::string path;
  const auto file = openImage(operand.c_str(), path);
  if (!file) return 1;
  const ImageReport report = reportImage(HeldBytes(file), loadRefusalText);  // the mapping, not a copy
  if (!report.ok) {
    std::fprintf(stderr, "%s: %s\n", operand.c_str(), loadRefusalText(report.refusal).c_str());
    return 1;
  }
  if (!written(json ? reportJson(report, loadRefusalText) : report.text)) return 1;
  return report.damaged ? 1 : 0;
}
