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
#include "image/contents/logo.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/modules.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "image/work_files.h"
#include "picture/png_file.h"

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
    "       tarvex6-modules logo export IMAGE MODULE OUT.png\n"
    "       tarvex6-modules logo import IMAGE MODULE IN.png [--quantise] [-o OUTPUT]\n"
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
    "  logo export  draws the module's logo (a bitmap or VGA text cells) into a\n"
    "            PNG file as the BIOS shows it (\"-\": standard output)\n"
    "  logo import  puts a PNG picture of the logo's size in its place, in the\n"
    "            logo's own form: a bitmap takes at most 16 colours, a cell logo\n"
    "            two of the 16 VGA text colours in each 8 x 14 cell\n"
    "\n"
    "  --load SEGMENT:OFFSET  load address, hex (the segment is the module type)\n"
    "  --name NAME            module name, at most 12 characters (default: FILE's\n"
    "                         name)\n"
    "  -0                     store the module uncompressed (-lh0-) instead of -lh5-\n"
    "  --quantise             logo import: reduce a picture of more than 16 colours\n"
    "                         to 16 (libimagequant) for a bitmap logo\n"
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
  return w == "list" || w == "extract" || w == "add" || w == "replace" || w == "remove" || w == "logo";
}

struct Options {
  std::vector<std::string> words;  // IMAGE COMMAND and its operands
  std::string load, name, output;
  bool nameGiven = false;
  bool storeOnly = false;
  bool quantise = false;
  std::string logoAction;  // "export" or "import" behind "logo"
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
    } else if (a == "--quantise" || a == "--quantize") {
      o.quantise = true;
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

// Writes a file the user named for output: "-", a pipe or a device as a
// stream, a regular file replaced whole; never the image itself.
int writeOutput(const std::string& out, const std::vector<uint8_t>& data, const std::string& imagePath) {
  if (out != "-" && sameFile(out, imagePath)) return failure("!! " + out + " is the image itself !!");
  std::string why;
  bool regular = false;
  if (!writeStreamOutput(out, data, &regular, &why)) return failure(why);
  if (!regular) return 0;
  const ReplaceResult written = replaceFile(out, data);
  if (!written.ok) return failure(written.error);
  return 0;
}

std::string noLogoText(const ImageModule& m) {
  return "Module " + moduleWhereText(m) + " holds no logo of either form (a bitmap or VGA text cells)";
}

// logo export: the logo as the BIOS shows it, in a PNG file.
int exportLogo(ByteView image, const ImageModule& m, const std::string& out, const std::string& imagePath) {
  const ModuleContent content = imageModuleContent(image, m);
  if (!content.ok) return failure("Module " + moduleWhereText(m) + " can't be unpacked: " + content.error);
  const IndexedPicture picture = logoPicture(ByteView(content.data));
  if (picture.indexes.empty()) return failure(noLogoText(m));
  std::vector<uint8_t> png;
  std::string why;
  if (!encodePng(picture, png, &why)) return failure(why);
  return writeOutput(out, png, imagePath);
}

// logo import: the module's new content from the picture in `file`, or a
// refusal on standard error (false) naming what does not fit.
bool importedLogo(ByteView image, const ImageModule& m, const std::string& file, bool quantise,
                  std::vector<uint8_t>& content) {
  const std::string notChanged = "; the image was not changed.";
  auto refuse = [&](const std::string& text) {
    failure(text + notChanged);
    return false;
  };
  const ModuleContent old = imageModuleContent(image, m);
  if (!old.ok) return refuse("Module " + moduleWhereText(m) + " can't be unpacked: " + old.error);
  const LogoShape shape = logoShape(ByteView(old.data));
  if (shape.form == LogoForm::None) return refuse(noLogoText(m));
  std::vector<uint8_t> bytes;
  std::string why;
  if (!readInputFile(file, layout::kMaxImageSize, bytes, &why)) return refuse(why);
  Picture picture;
  if (!decodePng(ByteView(bytes), picture, &why)) return refuse(file + ": " + why);
  LogoImport made = importLogo(ByteView(old.data), picture);
  if (made.refusal == LogoRefusal::TooManyColours && quantise) {
    if (!quantisePicture(picture, kLogoColours, &why)) return refuse(file + ": " + why);
    made = importLogo(ByteView(old.data), picture);
  }
  const std::string size = std::to_string(shape.width) + " x " + std::to_string(shape.height);
  auto cell = [&] {
    const uint32_t x = made.cellX * kLogoCellWidth, y = made.cellY * kLogoCellHeight;
    return "the cell in column " + std::to_string(made.cellX + 1) + ", row " + std::to_string(made.cellY + 1) +
           " (pixels " + std::to_string(x) + "," + std::to_string(y) + " to " +
           std::to_string(x + kLogoCellWidth - 1) + "," + std::to_string(y + kLogoCellHeight - 1) + ")";
  };
  switch (made.refusal) {
    case LogoRefusal::None:
      content = std::move(made.content);
      return true;
    case LogoRefusal::NotALogo:
      return refuse(noLogoText(m));
    case LogoRefusal::WrongSize:
      return refuse(file + " is " + std::to_string(picture.width) + " x " + std::to_string(picture.height) +
                    " pixels; the logo of module " + moduleWhereText(m) + " is " + size + " and keeps its size");
    case LogoRefusal::TooManyColours:
      return refuse(file + " shows " + std::to_string(made.colours) +
                    " colours; a bitmap logo holds 16 (reduce them, e.g. with convert " + file +
                    " -colors 16 OUT.png, or give --quantise)");
    case LogoRefusal::CellColours:
      return refuse(file + " has " + std::to_string(made.colours) + " colours in " + cell() +
                    "; a cell logo shows two of the 16 VGA text colours in each 8 x 14 cell");
    case LogoRefusal::NotVgaColour: {
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%02X%02X%02X", made.colour.r, made.colour.g, made.colour.b);
      return refuse(file + " has the colour " + hex + " in " + cell() +
                    ", which is none of the 16 VGA text colours a cell logo shows");
    }
  }
  return refuse(file + ": not taken");
}

}  // namespace

int main(int argc, char** argv) {
  if (answeredHelpOrVersion(argc, argv, kProgram, [] { std::fputs(kUsage, stdout); })) return 0;
  Options o;
  std::string why;
  if (!parseOptions(argc, argv, o, &why)) return usageFailure(why);
  // "logo export|import" is one command: the second word is taken out.
  for (size_t at : {size_t(0), size_t(1)}) {
    if (o.words.size() > at + 1 && o.words[at] == "logo") {
      o.logoAction = o.words[at + 1];
      o.words.erase(o.words.begin() + long(at) + 1);
      if (o.logoAction != "export" && o.logoAction != "import") return usageFailure("logo takes export or import");
      break;
    }
  }
  if (o.words.size() < 2) return usageFailure("a command and IMAGE are needed");
  // COMMAND IMAGE ..., or the older IMAGE COMMAND ...
  const bool commandFirst = isCommand(o.words[0]) || !isCommand(o.words[1]);
  const std::string command = o.words[commandFirst ? 0 : 1], imageWord = o.words[commandFirst ? 1 : 0];
  const std::vector<std::string> operands(o.words.begin() + 2, o.words.end());
  const size_t wanted = command == "list" ? 0 : command == "remove" ? 1 : command == "add" ? 1
                      : command == "extract" || command == "replace" || command == "logo" ? 2 : size_t(-1);
  if (wanted == size_t(-1)) return usageFailure("unknown command " + command);
  if (operands.size() != wanted) return usageFailure("wrong number of operands for " + command);
  const bool changes =
      command == "add" || command == "replace" || command == "remove" || o.logoAction == "import";
  if (o.quantise && o.logoAction != "import") return usageFailure("--quantise goes with logo import");
  if (o.logoAction == "import" && (!o.load.empty() || !o.name.empty() || o.storeOnly))
    return usageFailure("logo import takes no --load, --name or -0");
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
  if (workfile::isWorkFileName(imageName)) return failure(loadRefusalText(LoadRefusal::WorkFileName));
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
  if (loaded.refusal != LoadRefusal::None) return failure(loadRefusalText(loaded.refusal, loaded.detail));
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
    const ImageModule& m = modules[size_t(index)];
    const ModuleContent content = imageModuleContent(ByteView(bytes), m);
    if (!content.ok) return failure("Module " + moduleWhereText(m) + " can't be unpacked: " + content.error);
    // Into a pipe, a device or standard output as a stream, like cp.
    return writeOutput(out, content.data, imagePath);
  }
  if (o.logoAction == "export")
    return exportLogo(ByteView(bytes), modules[size_t(index)], operands[1], imagePath);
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
  if (command == "logo") {
    // In the module's own form and size, packed the way it was.
    const ImageModule& m = modules[size_t(index)];
    if (!importedLogo(ByteView(bytes), m, operands.back(), o.quantise, fresh.content)) return 1;
    fresh.storeOnly = m.method == "-lh0-";
  } else if (command != "remove") {
    const std::string& file = operands.back();
    if (!readInputFile(file, layout::kMaxImageSize, fresh.content, &why)) return failure(why);
    if (command == "add" && fresh.name.empty()) fresh.name = baseName(file);
  }
  beginModuleEdits(state, ByteView(bytes));
  const ModuleEdit edit = command == "add"       ? addImageModule(state, fresh)
                          : command != "remove"  ? replaceImageModule(state, index, fresh)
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
