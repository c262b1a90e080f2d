// tarvex6-modules: list, extract, add, replace and remove the modules of a
// TovakBIOS 6.0 image from the command line.  It sits on the image library
// alone: the image is loaded as the editor loads it, the change is made on
// the image in memory and written by the editor's own save (in place after
// "BACKUP.BIN", or under a new name with -o), so the chain, the boot block
// and the checksum come out as a save makes them.  Nothing is written when
// a change is refused.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/version.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/modules.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "image/work_files.h"

namespace {

constexpr const char* kUsage =
    "Usage: tarvex6-modules IMAGE list\n"
    "       tarvex6-modules IMAGE extract MODULE FILE\n"
    "       tarvex6-modules IMAGE add FILE --load SEGMENT:OFFSET [--name NAME] [-0] [-o OUTPUT]\n"
    "       tarvex6-modules IMAGE replace MODULE FILE [--load SEGMENT:OFFSET] [--name NAME] [-0] [-o OUTPUT]\n"
    "       tarvex6-modules IMAGE remove MODULE [-o OUTPUT]\n"
    "\n"
    "Lists and changes the modules of a TovakBIOS 6.0 image.  MODULE is a module's\n"
    "number as list shows it or its name.\n"
    "\n"
    "  list      one module a line: number, offset, method, packed size, original\n"
    "            size, load address, name, check value (ok, bad, unpack-failed)\n"
    "  extract   writes the module's uncompressed content to FILE\n"
    "  add       packs FILE as a new module at the end of the chain\n"
    "  replace   puts FILE in place of the module's content (its load address and\n"
    "            name unless given)\n"
    "  remove    takes the module out of the chain\n"
    "\n"
    "  --load SEGMENT:OFFSET  load address, hex (the segment is the module type)\n"
    "  --name NAME            module name, at most 12 characters (default: FILE's name)\n"
    "  -0                     store the module uncompressed (-lh0-) instead of -lh5-\n"
    "  -o OUTPUT              write the changed image to OUTPUT instead of IMAGE\n"
    "  -h, --help             this text\n"
    "\n"
    "A change is saved like an edit in tarvex6: in place after a copy in BACKUP.BIN,\n"
    "with the work files in the image's directory.  The system and setup-data\n"
    "modules belong to the editors and are refused, and so are the executables the\n"
    "boot block points at unless the new file is a PE32 file with a .reloc section.\n"
    "Exit status: 0 done, 1 refused or failed, 2 wrong command line.\n";

int usageError(const char* why) {
  std::fprintf(stderr, "tarvex6-modules: %s\n%s", why, kUsage);
  return 2;
}

int failure(const std::string& text) {
  std::fprintf(stderr, "tarvex6-modules: %s\n", text.c_str());
  return 1;
}

struct Options {
  std::vector<std::string> words;  // IMAGE COMMAND and its operands
  std::string load, name, output;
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
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  Options o;
  std::string why;
  if (!parseOptions(argc, argv, o, &why)) return usageError(why.c_str());
  if (o.words.size() < 2) return usageError("IMAGE and a command are needed");
  const std::string imagePath = o.words[0], command = o.words[1];
  const std::vector<std::string> operands(o.words.begin() + 2, o.words.end());
  const size_t wanted = command == "list" ? 0 : command == "remove" ? 1 : command == "add" ? 1
                      : command == "extract" || command == "replace" ? 2 : size_t(-1);
  if (wanted == size_t(-1)) return usageError(("unknown command " + command).c_str());
  if (operands.size() != wanted) return usageError(("wrong number of operands for " + command).c_str());
  const bool changes = command == "add" || command == "replace" || command == "remove";
  if (!changes && (!o.load.empty() || !o.name.empty() || !o.output.empty() || o.storeOnly))
    return usageError(("options that change modules do not go with " + command).c_str());
  if (command == "remove" && (!o.load.empty() || !o.name.empty() || o.storeOnly))
    return usageError("remove takes no --load, --name or -0");
  if (command == "add" && o.load.empty()) return usageError("add needs --load SEGMENT:OFFSET");

  // The load, as the editor runs it.
  const std::string imageName = baseName(imagePath);
  if (workfile::isWorkFileName(imageName)) return failure(loadRefusalText(LoadRefusal::WorkFileName));
  std::vector<uint8_t> bytes;
  if (!readWholeFile(imagePath, bytes)) return failure(loadRefusalText(LoadRefusal::CannotOpen, imagePath));
  ImageState state;
  state.sizeClass = layout::sizeClassOf(bytes.size());
  if (state.sizeClass == 0) return failure("!! " + imageName + " is not of an image size (128 KB to 4 MB) !!");
  SetupModel model{state};
  const LoadOutcome loaded = readImage(ByteView(bytes), state, model);
  if (loaded.refusal != LoadRefusal::None) return failure(loadRefusalText(loaded.refusal, loaded.detail));
  takeSystemSegmentValues(state, false);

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
    if (sameFile(out, imagePath)) return failure("!! " + out + " is the image itself !!");
    const ModuleContent content = imageModuleContent(ByteView(bytes), modules[size_t(index)]);
    if (!content.ok) return failure("module " + modules[size_t(index)].name + " can't be unpacked: " + content.error);
    const ReplaceResult written = replaceFile(out, content.data);
    if (!written.ok) return failure(written.error);
    return 0;
  }

  NewModule fresh;
  fresh.loadAddress = o.load;
  fresh.storeOnly = o.storeOnly;
  fresh.name = o.name;
  if (command != "remove") {
    const std::string& file = operands.back();
    if (!readWholeFile(file, fresh.content)) return failure("Can't open file " + file + "!");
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

  // The save, in the image's directory like the editor's.
  SaveRequest request;
  request.workDirectory = directoryOf(imagePath) + "/";
  request.imageName = imageName;
  request.target = o.output.empty() ? std::string() : std::filesystem::absolute(o.output).string();
  const LoadOutcome files = writeLoadWorkFiles(ByteView(bytes), loaded.modules, state.sizeClass, request.workDirectory);
  if (files.refusal != LoadRefusal::None) return failure(loadRefusalText(files.refusal, files.detail));
  const SaveResult saved = saveImageFiles(state, request);
  if (!saved.ok) {
    if (!saved.refusal.empty()) return failure(saved.refusal);
    if (saved.overflow)
      return failure(saved.missingBytes ? overflowRefusal(saved.missingBytes) : std::string(kOverflowText));
    return failure(saved.error);
  }
  return 0;
}
