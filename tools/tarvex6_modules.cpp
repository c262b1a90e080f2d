// tarvex6-modules: list, extract, add, replace and remove the modules of a
// TovakBIOS 6.0 image from the command line.  It sits on the image library
// alone: the image is loaded as the editor loads it, the change is made on
// the image in memory and written by the editor's own save (in place after
// "BACKUP.BIN", or under a new name with -o), so the chain, the boot block
// and the checksum come out as a save makes them.  Nothing is written when
// a change is refused, and the file written is locked from the read to the
// write.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/work_directory.h"
#include "base/version.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/modules.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "image/work_files.h"

namespace {

constexpr const char* kProgram = "tarvex6-modules";

constexpr const char* kUsage =
    "Usage: tarvex6-modules list IMAGE\n"
    "       tarvex6-modules extract IMAGE MODULE FILE\n"
    "       tarvex6-modules add IMAGE FILE --load SEGMENT:OFFSET [--name NAME] [-0]\n"
    "                       [-o OUTPUT]\n"
    "       tarvex6-modules replace IMAGE MODULE FILE [--load SEGMENT:OFFSET]\n"
    "                       [--name NAME] [-0] [-o OUTPUT]\n"
    "       tarvex6-modules remove IMAGE MODULE [-o OUTPUT]\n"
    "\n"
    "Lists and changes the modules of a TovakBIOS 6.0 image.  MODULE is a module's\n"
    "number as list shows it or its name.  The older order IMAGE COMMAND ... works\n"
    "as well.\n"
    "\n"
    "  list      one module a line: number, offset, method, packed size, original\n"
    "            size, load address, name, check value (ok, bad, unpack-failed)\n"
    "  extract   writes the module's uncompressed content to FILE (\"-\": standard\n"
    "            output; a pipe or a device gets it as a stream)\n"
    "  add       packs FILE as a new module at the end of the chain\n"
    "  replace   puts FILE in place of the module's content (its load address and\n"
    "            name unless given)\n"
    "  remove    takes the module out of the chain\n"
    "\n"
    "  --load SEGMENT:OFFSET  load address, hex (the segment is the module type)\n"
    "  --name NAME            module name, at most 12 characters (default: FILE's\n"
    "                         name)\n"
    "  -0                     store the module uncompressed (-lh0-) instead of -lh5-\n"
    "  -o OUTPUT              write the changed image to OUTPUT (\"-\": standard\n"
    "                         output) instead of IMAGE; nothing is written beside\n"
    "                         IMAGE\n"
    "  -h, --help             this text\n"
    "  --version              name and version\n"
    "\n"
    "A change is saved like an edit in tarvex6: in place after a copy in BACKUP.BIN\n"
    "beside the image, with the work files in the image's directory (in a private\n"
    "temporary directory when that can't be written, or with -o); a refused one\n"
    "writes nothing.  The system and setup-data modules belong to the editors and\n"
    "are refused; the executables the boot block points at are never removed and\n"
    "only replaced by a PE32 file with a .reloc section under their own load\n"
    "address.  An image with a damaged module is not changed.  The image is locked\n"
    "while it is changed: a second change waits a moment, then refuses.  IMAGE and\n"
    "FILE must be regular files of at most 4 MB; a name that differs only in\n"
    "capitals finds its file.\n"
    "Exit status: 0 done, 1 refused or failed, 2 wrong command line.\n";

int usageFailure(const std::string& why) { return usageError(kProgram, std::string(kProgram) + ": " + why); }

int failure(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
  return 1;
}

// A save that was refused or failed; `hint` follows a failure's text.
int saveFailure(const SaveResult& r, const std::string& hint = {}) {
  if (!r.refusal.empty()) return failure(r.refusal);
  if (r.overflow) return failure(r.missingBytes ? overflowRefusal(r.missingBytes) : std::string(kOverflowText));
  return failure(r.error + hint);
}

bool isCommand(const std::string& w) {
  return w == "list" || w == "extract" || w == "add" || w == "replace" || w == "remove";
}

struct Options {
  std::vector<std::string> words;  // IMAGE COMMAND and its operands
  std::string load, name, output;
  bool nameGiven = false;
  bool storeOnly = false;
};

// false with *why on a wrong command line.
bool parseOptions(int argc, char** argv, Options& o, std::string* why) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) {
        *why = a + " needs a value";
        return false;
      }
      into = argv[++i];
      return true;
    };
    if (a == "--load") {
      if (!value(o.load)) return false;
    } else if (a == "--name") {
      if (!value(o.name)) return false;
      o.nameGiven = true;
    } else if (a == "-o" || a == "--output") {
      if (!value(o.output)) return false;
    } else if (a == "-0") {
      o.storeOnly = true;
    } else if (a == "--") {
      for (++i; i < argc; ++i) o.words.push_back(argv[i]);
    } else if (a.size() > 1 && a[0] == '-') {
      *why = "unknown option " + a;
      return false;
    } else {
      o.words.push_back(a);
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (answeredHelpOrVersion(argc, argv, kProgram, [] { std::fputs(kUsage, stdout); })) return 0;
  Options o;
  std::string why;
  if (!parseOptions(argc, argv, o, &why)) return usageFailure(why);
  if (o.words.size() < 2) return usageFailure("a command and IMAGE are needed");
  // COMMAND IMAGE ..., or the older IMAGE COMMAND ...
  const bool commandFirst = isCommand(o.words[0]) || !isCommand(o.words[1]);
  const std::string command = o.words[commandFirst ? 0 : 1], imageWord = o.words[commandFirst ? 1 : 0];
  const std::vector<std::string> operands(o.words.begin() + 2, o.words.end());
  const size_t wanted = command == "list" ? 0 : command == "remove" ? 1 : command == "add" ? 1
                      : command == "extract" || command == "replace" ? 2 : size_t(-1);
  if (wanted == size_t(-1)) return usageFailure("unknown command " + command);
  if (operands.size() != wanted) return usageFailure("wrong number of operands for " + command);
  const bool changes = command == "add" || command == "replace" || command == "remove";
  if (!changes && (!o.load.empty() || !o.name.empty() || !o.output.empty() || o.storeOnly))
    return usageFailure("options that change modules do not go with " + command);
  if (command == "remove" && (!o.load.empty() || !o.name.empty() || o.storeOnly))
    return usageFailure("remove takes no --load, --name or -0");
  if (command == "add" && o.load.empty()) return usageFailure("add needs --load SEGMENT:OFFSET");
  // An empty name is no way to ask for FILE's name (or the module's own).
  if (o.nameGiven && o.name.empty()) return usageFailure("--name needs a name of 1 to 12 characters");
  if (!o.load.empty())
    if (const std::string bad = loadAddressProblem(o.load); !bad.empty()) return usageFailure(bad);
  if (!o.output.empty() && o.output != "-")
    if (const std::string bad = checkOutputFile(o.output); !bad.empty()) return failure(bad);

  // The load, as the editor runs it.  A change reads, changes and writes
  // the file it writes as one writer: another tarvex6 changing it meanwhile
  // would have its change lost.
  std::string imagePath;
  if (const std::string bad = checkInputFile(imageWord, layout::kMaxImageSize, &imagePath); !bad.empty())
    return failure(bad);
  const std::string imageName = baseName(imagePath);
  // A refused image is named: the refusal alone would not say which file.
  const auto refusedImage = [&](const std::string& text) { return failure(imageWord + ": " + text); };
  if (workfile::isWorkFileName(imageName)) return refusedImage(loadRefusalText(LoadRefusal::WorkFileName));
  FileLock lock;
  if (changes && o.output != "-") {
    const std::string& written = o.output.empty() ? imagePath : o.output;
    long holder = 0;
    if (!lock.acquire(written, kLockWaitMs, &holder))
      return failure(lockBusyText(written, holder) + "; the image was not changed.");
  }
  std::vector<uint8_t> bytes;
  if (!readInputFile(imagePath, layout::kMaxImageSize, bytes, &why)) return failure(why);
  ImageState state;
  state.sizeClass = layout::sizeClassOf(bytes.size());
  if (state.sizeClass == 0) return failure("!! " + imageName + " is not of an image size (128 KB to 4 MB) !!");
  SetupModel model{state};
  const LoadOutcome loaded = readImage(ByteView(bytes), state, model);
  if (loaded.refusal != LoadRefusal::None) return refusedImage(loadRefusalText(loaded.refusal, loaded.detail));
  takeSystemSegmentValues(state, false);
  state.imageStamp = stampOf(imagePath, bytes);

  if (command == "list") {
    for (const ImageModule& m : listImageModules(ByteView(bytes), state)) std::printf("%s\n", moduleListLine(m).c_str());
    const std::string unused = unusedBytesText(state.moduleChain);
    if (!unused.empty()) std::printf("%s\n", unused.c_str());
    return 0;
  }

  const std::vector<ImageModule> modules = listImageModules(ByteView(bytes), state, false);
  int index = -1;
  if (command != "add") {
    index = findImageModule(modules, operands[0], &why);
    if (index < 0) return failure(why);
  }
  if (command == "extract") {
    const std::string& out = operands[1];
    if (out != "-" && sameFile(out, imagePath)) return failure("!! " + out + " is the image itself !!");
    const ImageModule& m = modules[size_t(index)];
    const ModuleContent content = imageModuleContent(ByteView(bytes), m);
    if (!content.ok) return failure("Module " + moduleWhereText(m) + " can't be unpacked: " + content.error);
    // Into a pipe, a device or standard output as a stream, like cp.
    bool regular = false;
    if (!writeStreamOutput(out, content.data, &regular, &why)) return failure(why);
    if (!regular) return 0;
    const ReplaceResult written = replaceFile(out, content.data);
    if (!written.ok) return failure(written.error);
    return 0;
  }
  // A change of an image the editor would refuse: the same refusal, so the
  // damage stays where it can be seen.
  if (!loaded.damaged.empty()) {
    std::fputs(damagedImageText(imageName, loaded.damaged).c_str(), stderr);
    return 1;
  }

  NewModule fresh;
  fresh.loadAddress = o.load;
  fresh.storeOnly = o.storeOnly;
  fresh.name = o.name;
  if (command != "remove") {
    const std::string& file = operands.back();
    if (!readInputFile(file, layout::kMaxImageSize, fresh.content, &why)) return failure(why);
    if (command == "add" && fresh.name.empty()) fresh.name = baseName(file);
  }
  beginModuleEdits(state, ByteView(bytes));
  const ModuleEdit edit = command == "add"       ? addImageModule(state, fresh)
                          : command == "replace" ? replaceImageModule(state, index, fresh)
                                                 : removeImageModule(state, index);
  if (!edit.ok) {
    std::string text = edit.refusal;
    if (command == "add" && o.name.empty() && fresh.name.size() > kModuleNameMaxLength) text += " (give one with --name)";
    return failure(text);
  }

  // The save, as the editor's: every check first, then "BACKUP.BIN" beside
  // the image (in place), the work files and the image.  The work files go
  // beside the image when that directory can be written; under a new name
  // nothing is written beside the image: they go into a private directory,
  // removed at the end.
  SaveRequest request;
  request.workDirectory = directoryOf(imagePath) + "/";
  request.imageName = imageName;
  request.workFileDirectory = o.output.empty() ? workFilesDirectoryFor(request.workDirectory, &why)
                                               : privateWorkDirectory(&why);
  if (request.workFileDirectory.empty()) return failure(why);
  const bool toStandardOutput = o.output == "-";
  request.target = o.output.empty()  ? std::string()
                   : toStandardOutput ? request.workFileDirectory + "image.out"
                                      : std::filesystem::absolute(o.output).string();
  const std::string hint =
      o.output.empty() && !directoryWritable(request.workDirectory) ? " (-o OUTPUT writes it elsewhere)" : "";
  // The packer's progress lines go to standard error while standard output
  // is to receive the image.
  int imageOut = -1;
  if (toStandardOutput) {
    std::fflush(stdout);
    imageOut = ::dup(STDOUT_FILENO);
    if (imageOut < 0 || ::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) return failure(fileErrorText("standard output", errno));
  }
  // False when standard output could not be given back: the image must not
  // go to standard error then.
  auto restoreStandardOutput = [&] {
    if (imageOut < 0) return true;
    std::fflush(stdout);
    const bool back = ::dup2(imageOut, STDOUT_FILENO) >= 0;
    const int why = errno;
    ::close(imageOut);
    errno = why;
    imageOut = -1;
    return back;
  };
  PreparedSave prepared;
  const SaveResult ready = prepareSave(state, request, prepared);
  if (!ready.ok) {
    restoreStandardOutput();
    return saveFailure(ready, hint);
  }
  auto writeLoadFiles = [&]() -> std::string {
    const LoadOutcome files =
        writeLoadWorkFiles(ByteView(bytes), loaded.modules, state.sizeClass, request.workFileDirectory);
    if (files.refusal == LoadRefusal::None) return {};
    return loadRefusalText(files.refusal, files.detail);
  };
  const SaveResult saved = writePreparedSave(state, request, prepared, {}, writeLoadFiles);
  const bool outputBack = restoreStandardOutput();
  if (!saved.ok) return saveFailure(saved, hint);
  if (toStandardOutput) {
    if (!outputBack) return failure(fileErrorText("standard output", errno));
    bool regular = false;
    if (!writeStreamOutput("-", state.imageBytes, &regular, &why)) return failure(why);
  }
  return 0;
}
