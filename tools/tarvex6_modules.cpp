// tarvex6-modules: list, extract, add, replace and remove the modules of a
// TovakBIOS 6.0 image from the command line.  It sits on the image library
// alone: the image is loaded as the editor loads it, the change is made on
// the image in memory and written by the editor's own save (in place after
// "BACKUP.BIN", or under a new name with -o), so the chain, the boot block
// and the checksum come out as a save makes them.  Nothing is written when
// a change is refused, and the file written is locked from the read to the
// write.
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/printable_text.h"
#include "base/work_directory.h"
#include "base/version.h"
#include "image/contents/logo.h"
#include "image/check.h"
#include "image/image_state.h"
#include "image/layout.h"
#include "image/load.h"
#include "image/module_check.h"
#include "image/module_types.h"
#include "image/contents/acpi.h"
#include "image/contents/microcode.h"
#include "image/modules.h"
#include "image/opened_image.h"
#include "image/save.h"
#include "image/setup_model.h"
#include "image/work_files.h"
#include "picture/png_file.h"
#include "lzh/lzh.h"
#include "texts/reasons.h"

namespace {

constexpr const char* kProgram = "tarvex6-modules";

constexpr const char* kUsage =
    "Usage: tarvex6-modules list IMAGE\n"
    "       tarvex6-modules extract IMAGE MODULE FILE\n"
    "       tarvex6-modules add IMAGE FILE --load SEGMENT:OFFSET [--name NAME] [-0]\n"
    "                       [--run low|main] [-o OUTPUT]\n"
    "       tarvex6-modules replace IMAGE MODULE FILE [--load SEGMENT:OFFSET]\n"
    "                       [--name NAME] [-0] [--force] [-o OUTPUT]\n"
    "       tarvex6-modules remove IMAGE MODULE [-o OUTPUT]\n"
    "       tarvex6-modules info IMAGE MODULE\n"
    "       tarvex6-modules microcode list IMAGE\n"
    "       tarvex6-modules microcode add IMAGE FILE [--force] [-o OUTPUT]\n"
    "       tarvex6-modules microcode remove IMAGE CPUID [FLAGS] [-o OUTPUT]\n"
    "       tarvex6-modules acpi list IMAGE\n"
    "       tarvex6-modules acpi extract IMAGE SIGNATURE FILE\n"
    "       tarvex6-modules acpi replace IMAGE SIGNATURE FILE [-o OUTPUT]\n"
    "       tarvex6-modules logo export IMAGE MODULE OUT.png\n"
    "       tarvex6-modules logo import IMAGE MODULE IN.png [--quantise] [-o OUTPUT]\n"
    "\n"
    "Lists and changes the modules of a TovakBIOS 6.0 image.  MODULE is a module's\n"
    "number as list shows it or its name.  The older order IMAGE COMMAND ... works\n"
    "as well.\n"
    "\n"
    "  list      one module a line: number, offset, method, packed size, original\n"
    "            size, load address, name, state (ok, bad CRC, bad header sum,\n"
    "            does not decode (REASON), unknown method -lhX-); then \"N bytes\n"
    "            free for modules\"; status 1 when a module is damaged\n"
    "  extract   writes the module's uncompressed content to FILE (\"-\": standard\n"
    "            output; a pipe or a device gets it as a stream)\n"
    "  add       packs FILE as a new module at the end of the chain\n"
    "  replace   puts FILE in place of the module's content (its load address and\n"
    "            its name as stored unless given)\n"
    "  remove    takes the module out of the chain\n"
    "  info      what the module holds, in words: microcode updates, option ROM\n"
    "            IDs with their names, ACPI tables\n"
    "  microcode the updates of the CPU microcode module (type 4001): list them,\n"
    "            add the updates of FILE (one of the same CPUID and platform\n"
    "            flags is replaced; a lower revision only with --force), remove\n"
    "            those of a CPUID (hex; with FLAGS only those flags)\n"
    "  acpi      the tables of the ACPI module (type 4003): list them, write one\n"
    "            to FILE, or put FILE (a table of the same signature) in its\n"
    "            place with its checksum set; the tables behind it move\n"
    "  logo export  draws the module's logo (a bitmap or VGA text cells) into a\n"
    "            PNG file as the BIOS shows it (\"-\": standard output)\n"
    "  logo import  puts a PNG picture of the logo's size in its place, in the\n"
    "            logo's own form: a bitmap takes at most 16 colours, a cell logo\n"
    "            two of the 16 VGA text colours in each 8 x 14 cell\n"
    "\n"
    "A replace of an option ROM takes only a PCI option ROM whose bytes sum to 0;\n"
    "one for another vendor or device only with --force.\n"
    "\n"
    "add and replace say before packing whether FILE can fit (\"about\" where only\n"
    "packing tells); a change that was written ends with \"IMAGE saved (N modules,\n"
    "checksum ok); the image before the save is in BACKUP.BIN\" (or \"saved as\n"
    "OUTPUT\").\n"
    "\n"
    "  --load SEGMENT:OFFSET  load address, hex (the segment is the module type)\n"
    "  --name NAME            module name, at most 12 characters (default: FILE's\n"
    "                         name)\n"
    "  --force                a lower microcode revision, an option ROM for another\n"
    "                         device\n"
    "  -0                     store the module uncompressed (-lh0-) instead of -lh5-\n"
    "  --run low|main         on an image with a run of modules at offset 0: add into\n"
    "                         that run or into the main chain (default: the chain,\n"
    "                         else the low run when the chain has no room)\n"
    "  --quantise             logo import: reduce a picture of more than 16 colours\n"
    "                         to 16 (libimagequant) for a bitmap logo\n"
    "  -o OUTPUT              write the changed image to OUTPUT (\"-\": standard\n"
    "                         output) instead of IMAGE; nothing is written beside\n"
    "                         IMAGE\n"
    "  --backup[=CONTROL]     how BACKUP.BIN is kept: simple (one, the default),\n"
    "                         numbered (each earlier one as BACKUP.BIN.~N~),\n"
    "                         existing (numbered where such names are there);\n"
    "                         --backup alone: existing; TARVEX6_BACKUP sets it too\n"
    "  -h, --help             this text\n"
    "  --version              name and version\n"
    "\n"
    "A change is saved like an edit in tarvex6: in place, the image before it kept\n"
    "as BACKUP.BIN beside the image, with the work files in the image's directory (in a private\n"
    "temporary directory when that can't be written or others can write it, or\n"
    "with -o); a refused one writes nothing.  The system and setup-data modules\n"
    "belong to the editors and are refused; the executables the boot block points\n"
    "at are never removed and only replaced by a PE32 file with a .reloc section\n"
    "under their own load address.  An image with a damaged module is not\n"
    "changed.  The image is locked while it is changed: a second change waits a\n"
    "moment, then refuses.  IMAGE and FILE must be regular files of at most 4 MB;\n"
    "a name that differs only in capitals finds its file.\n"
    "Exit status: 0 done, 1 refused or failed (list: a module is damaged), 2 wrong\n"
    "command line.\n";

int usageFailure(const std::string& why) {
  return usageError(kProgram, std::string(kProgram) + ": " + printableText(why));
}

// Names in the text come from the command line and the image: shown
// printable, so no escape sequence of theirs reaches the terminal.
int failure(const std::string& text) {
  std::fprintf(stderr, "%s: %s\n", kProgram, printableText(text).c_str());
  return 1;
}

// A save that was refused or failed; `hint` follows a failure's text.
int saveFailure(const SaveResult& r, const std::string& hint = {}) {
  if (r.refusal != SaveRefusal::None) return failure(saveRefusalText(r.refusal));
  if (r.overflow) return failure(overflowText(r.missingBytes));
  return failure(r.error + hint);
}

// The jobs on a module's content: "info" and the two-word "microcode ..."
// and "acpi ..." commands.
bool isContentCommand(const std::string& w) {
  return w == "info" || w == "microcode list" || w == "microcode add" || w == "microcode remove" ||
         w == "acpi list" || w == "acpi extract" || w == "acpi replace";
}
bool contentChanges(const std::string& w) {
  return w == "microcode add" || w == "microcode remove" || w == "acpi replace";
}

// One line a module with its state, the room left and the unused bytes
// behind the chain; status 1 when a module is damaged.
int listModules(ByteView image, const ModuleChain& chain, int8_t sizeClass) {
  bool damaged = false;
  const std::vector<ImageModule> listed = listImageModules(image, chain);
  for (const ImageModule& m : listed) {
    std::printf("%s\n", moduleListLine(m, listIsSplit(listed)).c_str());
    damaged = damaged || m.state != "ok";
  }
  if (chain.status == ChainStatus::Measured) std::printf("%s\n", bytesFreeText(chain, sizeClass).c_str());
  const std::string unused = unusedBytesText(chain);
  if (!unused.empty()) std::printf("%s\n", unused.c_str());
  if (std::fflush(stdout) != 0) return failure(fileErrorText("standard output", errno));
  return damaged ? 1 : 0;
}

// "FILE: N bytes before packing, M bytes free for modules: it fits", or
// what packing must gain; a stored module's room is known to the byte
// (an executable one may take up to 16 bytes more for its alignment).
std::string fitText(const std::string& file, size_t content, size_t nameLength, bool stored, uint64_t room) {
  const uint64_t needed = uint64_t(content) + kLzhHeaderFixedBytes + nameLength + 1;
  std::string text = baseName(file) + ": " + std::to_string(content) + " bytes " +
                     (stored ? "stored as they are, " : "before packing, ") + std::to_string(room) +
                     " bytes free for modules: ";
  if (needed <= room) return text + (stored ? "it fits\n" : "it fits (about: packing measures it)\n");
  if (stored) return text + "it does not fit, " + std::to_string(needed - room) + " bytes missing\n";
  return text + "it fits only if packing makes it about " + std::to_string(needed - room) + " bytes smaller\n";
}

bool isCommand(const std::string& w) {
  return w == "list" || w == "extract" || w == "add" || w == "replace" || w == "remove" || isContentCommand(w) ||
         w == "logo";
}

struct Options {
  std::vector<std::string> words;  // IMAGE COMMAND and its operands
  std::string load, name, output, run;
  bool nameGiven = false;
  bool storeOnly = false;
  bool force = false;
  bool quantise = false;
  std::string logoAction;  // "export" or "import" behind "logo"
  BackupControl backups = BackupControl::Simple;  // --backup, TARVEX6_BACKUP
};

// false with *why on a wrong command line.
bool parseOptions(int argc, char** argv, Options& o, std::string* why) {
  if (!backupControlFromEnvironment(&o.backups, why)) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (takeBackupOption(a, &o.backups, why)) {
      if (!why->empty()) return false;
      continue;
    }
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
    } else if (a == "--run") {
      if (!value(o.run)) return false;
      if (o.run != "low" && o.run != "main") {
        *why = "--run takes low or main";
        return false;
      }
    } else if (a == "-o" || a == "--output") {
      if (!value(o.output)) return false;
    } else if (a == "-0") {
      o.storeOnly = true;
    } else if (a == "--force") {
      o.force = true;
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

// ---- The jobs on a module's content ------------------------------------------

// "microcode list" and "acpi list" as one word, in either order of IMAGE
// and the command.
void joinContentCommand(std::vector<std::string>& words) {
  for (size_t i = 0; i < 2 && i + 1 < words.size(); ++i)
    if ((words[i] == "microcode" || words[i] == "acpi") && isContentCommand(words[i] + " " + words[i + 1])) {
      words[i] += " " + words[i + 1];
      words.erase(words.begin() + std::ptrdiff_t(i) + 1);
      return;
    }
}

// Empty when the operands and options fit the content command.
std::string contentCommandProblem(const std::string& command, size_t operands, const Options& o) {
  const bool fits = command == "microcode remove"                    ? operands == 1 || operands == 2
                    : command == "info" || command == "microcode add" ? operands == 1
                    : command == "acpi extract" || command == "acpi replace" ? operands == 2
                                                                       : operands == 0;
  if (!fits) return "wrong number of operands for " + command;
  if (!o.load.empty() || o.nameGiven || o.storeOnly) return "--load, --name and -0 do not go with " + command;
  if (!o.output.empty() && !contentChanges(command)) return "-o does not go with " + command;
  if (o.force && command != "microcode add") return "--force does not go with " + command;
  return {};
}

// The first module of the type, or -1 with *why.
int moduleOfType(const std::vector<ImageModule>& modules, uint16_t type, std::string* why) {
  for (const ImageModule& m : modules)
    if (m.type == type) return m.index;
  char text[120];
  std::snprintf(text, sizeof text, "!! The image has no module of type %04X (%s) !!", unsigned(type),
                moduleTypeText(type).c_str());
  *why = text;
  return -1;
}

// The content of a module, or false with *why.
bool contentOf(ByteView image, const ImageModule& m, std::vector<uint8_t>& data, std::string* why) {
  ModuleContent content = imageModuleContent(image, m);
  if (!content.ok) {
    *why = "Module " + moduleWhereText(m) + " can't be unpacked: " + content.error;
    return false;
  }
  data = std::move(content.data);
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

// info, microcode list, acpi list and acpi extract: they read and write no image.
int runContentQuery(const std::string& command, const std::vector<std::string>& operands, ByteView image,
                    const std::vector<ImageModule>& modules, const std::string& imagePath) {
  std::string why;
  int index = -1;
  if (command == "info") {
    ModuleReason notFound;
    index = findImageModule(modules, operands[0], &notFound);
    why = moduleRefusalText(notFound);
  } else {
    index = moduleOfType(modules, command == "microcode list" ? moduletype::kMicrocode : moduletype::kAcpi, &why);
  }
  if (index < 0) return failure(why);
  const ImageModule& m = modules[size_t(index)];
  std::vector<uint8_t> data;
  if (!contentOf(image, m, data, &why)) return failure(why);
  if (command == "info") {
    std::printf("%s\n", moduleListLine(m).c_str());
    std::printf("  holds: %s\n", moduleTypeText(m.type).c_str());
    for (const std::string& line : describeModuleContent(m.type, ByteView(data)))
      std::printf("  %s\n", line.c_str());
    return 0;
  }
  if (command == "microcode list") {
    const MicrocodeUpdates updates = readMicrocodeUpdates(ByteView(data));
    for (size_t i = 0; i < updates.updates.size(); ++i)
      std::printf("%zu %s\n", i + 1, microcodeUpdateLine(updates.updates[i]).c_str());
    return 0;
  }
  const AcpiTables tables = readAcpiTables(ByteView(data));
  if (command == "acpi list") {
    for (const AcpiTable& t : tables.tables) std::printf("%s\n", acpiTableLine(t).c_str());
    return 0;
  }
  const int t = findAcpiTable(tables, operands[0]);
  if (t < 0) return failure("!! The ACPI module holds no table " + operands[0] + " !!");
  const AcpiTable& table = tables.tables[size_t(t)];
  const std::vector<uint8_t> bytes(data.begin() + std::ptrdiff_t(table.offset),
                                   data.begin() + std::ptrdiff_t(table.offset + table.length));
  return writeOutput(operands[1], bytes, imagePath);
}

// The new content of the module a changing content job works on: microcode
// add and remove, acpi replace.  False with *why when refused.
bool prepareContentChange(const std::string& command, const std::vector<std::string>& operands, bool force,
                          ByteView image, const std::vector<ImageModule>& modules, int& index,
                          std::vector<uint8_t>& content, std::vector<std::string>& notes, std::string* why) {
  index = moduleOfType(modules, command == "acpi replace" ? moduletype::kAcpi : moduletype::kMicrocode, why);
  if (index < 0) {
    if (command == "microcode add") *why += " (add IMAGE FILE --load 4001:0 puts one in)";
    return false;
  }
  std::vector<uint8_t> old;
  if (!contentOf(image, modules[size_t(index)], old, why)) return false;
  if (command == "microcode remove") {
    uint32_t cpuid = 0, flags = 0;
    if (!parseHexWord(operands[0], cpuid)) {
      *why = "!! " + operands[0] + " is no CPUID (a hex word such as 6B1) !!";
      return false;
    }
    if (operands.size() > 1 && !parseHexWord(operands[1], flags)) {
      *why = "!! " + operands[1] + " are no platform flags (a hex word such as 10) !!";
      return false;
    }
    const MicrocodeChange c = removeMicrocodeUpdates(ByteView(old), cpuid, operands.size() > 1 ? &flags : nullptr);
    if (!c.ok) *why = contentRefusalText(c.refusal);
    content = c.content;
    notes = c.notes;
    return c.ok;
  }
  std::vector<uint8_t> file;
  if (!readInputFile(operands.back(), layout::kMaxImageSize, file, why)) return false;
  if (command == "microcode add") {
    const MicrocodeChange c = addMicrocodeUpdates(ByteView(old), ByteView(file), force);
    if (!c.ok) *why = contentRefusalText(c.refusal);
    content = c.content;
    notes = c.notes;
    return c.ok;
  }
  const AcpiChange c = replaceAcpiTable(ByteView(old), operands[0], ByteView(file));
  if (!c.ok) *why = contentRefusalText(c.refusal);
  content = c.content;
  return c.ok;
}

// The check of a replace of an option ROM; empty when it may go on.
std::string optionRomReplaceCheck(ByteView image, const ImageModule& m, const std::vector<uint8_t>& fresh, bool force) {
  std::vector<uint8_t> old;
  std::string why;
  if (!contentOf(image, m, old, &why)) return why;
  return contentRefusalText(contentReplaceProblem(m.type, ByteView(old), ByteView(fresh), force));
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
  startProgram();
  if (answeredHelpOrVersion(argc, argv, kProgram, [] { std::fputs(kUsage, stdout); })) return 0;
  Options o;
  std::string why;
  if (!parseOptions(argc, argv, o, &why)) return usageFailure(why);
  joinContentCommand(o.words);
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
  const bool content = isContentCommand(command);
  if (content)
    if (const std::string bad = contentCommandProblem(command, operands.size(), o); !bad.empty())
      return usageFailure(bad);
  const size_t wanted = content ? operands.size() : command == "list" ? 0 : command == "remove" ? 1 : command == "add" ? 1
                      : command == "extract" || command == "replace" || command == "logo" ? 2 : size_t(-1);
  if (wanted == size_t(-1)) return usageFailure("unknown command " + command);
  if (operands.size() != wanted) return usageFailure("wrong number of operands for " + command);
  const bool changes = command == "add" || command == "replace" || command == "remove" || contentChanges(command) ||
                       o.logoAction == "import";
  if (o.force && !content && command != "replace") return usageFailure("--force does not go with " + command);
  if (o.quantise && o.logoAction != "import") return usageFailure("--quantise goes with logo import");
  if (o.logoAction == "import" && (!o.load.empty() || !o.name.empty() || o.storeOnly))
    return usageFailure("logo import takes no --load, --name or -0");
  if (!changes && !content && (!o.load.empty() || !o.name.empty() || !o.output.empty() || o.storeOnly))
    return usageFailure("options that change modules do not go with " + command);
  if (command == "remove" && (!o.load.empty() || !o.name.empty() || o.storeOnly))
    return usageFailure("remove takes no --load, --name or -0");
  if (command == "add" && o.load.empty()) return usageFailure("add needs --load SEGMENT:OFFSET");
  if (command != "add" && !o.run.empty()) return usageFailure("--run goes with add only");
  // An empty name is no way to ask for FILE's name (or the module's own).
  if (o.nameGiven && o.name.empty()) return usageFailure("--name needs a name of 1 to 12 characters");
  if (!o.load.empty())
    if (const ModuleRefusal bad = loadAddressProblem(o.load); bad != ModuleRefusal::None)
      return usageFailure(moduleRefusalText({bad}));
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
  if (workfile::isWorkFileName(imageName)) return refusedImage(loadRefusalText({LoadRefusal::WorkFileName}));
  FileLock lock;
  if (changes && o.output != "-") {
    const std::string& written = o.output.empty() ? imagePath : o.output;
    long holder = 0;
    if (!lock.acquire(written, kLockWaitMs, &holder))
      return failure(lockBusyText(written, holder) + "; the image was not changed.");
  }
  std::vector<uint8_t> read;
  if (!readInputFile(imagePath, layout::kMaxImageSize, read, &why)) return failure(why);
  OpenedImage opened = openImage(HeldBytes(std::move(read)), imageName);
  if (opened.outcome.refusal == LoadRefusal::UnsupportedSize)
    return failure(loadRefusalLine({LoadRefusal::UnsupportedSize}, imageName));
  ImageState& state = opened.state;
  const LoadOutcome& loaded = opened.outcome;
  const ByteView bytes = opened.bytes();
  // The list shows a module that does not decode with the rest of the chain.
  const bool moduleRefused = loaded.refusal == LoadRefusal::ModuleDecodeFailed ||
                             loaded.refusal == LoadRefusal::UnknownModuleMethod ||
                             loaded.refusal == LoadRefusal::SystemModuleUnusable;
  if (command == "list" && (loaded.refusal == LoadRefusal::None || (moduleRefused && loaded.chainMeasured)))
    return listModules(bytes, state.moduleChain, state.sizeClass);
  if (loaded.refusal != LoadRefusal::None) return refusedImage(loadRefusalText(loaded));
  state.imageStamp = stampOf(imagePath, opened.held.bytes());

  const std::vector<ImageModule> modules = listImageModules(bytes, state, false);
  int index = -1;
  // info shows the check value state as list does.
  if (content && !contentChanges(command))
    return runContentQuery(command, operands, bytes, listImageModules(bytes, state), imagePath);
  if (command != "add" && !content) {
    ModuleReason notFound;
    index = findImageModule(modules, operands[0], &notFound);
    if (index < 0) return failure(moduleRefusalText(notFound));
  }
  if (command == "extract") {
    std::vector<uint8_t> data;
    if (!contentOf(bytes, modules[size_t(index)], data, &why)) return failure(why);
    return writeOutput(operands[1], data, imagePath);
  }
  if (o.logoAction == "export")
    return exportLogo(bytes, modules[size_t(index)], operands[1], imagePath);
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
  if (!o.run.empty()) fresh.run = o.run == "low" ? ModuleRun::Low : ModuleRun::Main;
  std::vector<std::string> notes;
  if (content) {
    if (!prepareContentChange(command, operands, o.force, bytes, modules, index, fresh.content, notes, &why))
      return failure(why);
    // The module keeps its method: one stored uncompressed stays so.
    fresh.storeOnly = modules[size_t(index)].method == "-lh0-";
  } else if (command == "logo") {
    // In the module's own form and size, packed the way it was.
    const ImageModule& m = modules[size_t(index)];
    if (!importedLogo(bytes, m, operands.back(), o.quantise, fresh.content)) return 1;
    fresh.storeOnly = m.method == "-lh0-";
  } else if (command != "remove") {
    const std::string& file = operands.back();
    if (!readInputFile(file, layout::kMaxImageSize, fresh.content, &why)) return failure(why);
    if (command == "add" && fresh.name.empty()) fresh.name = baseName(file);
  }
  if (command == "replace")
    if (const std::string bad = optionRomReplaceCheck(bytes, modules[size_t(index)], fresh.content, o.force);
        !bad.empty())
      return failure(bad);
  // Whether the file can fit, before packing: stored as it is, the room it
  // needs is known; packed, only packing tells.
  FILE* const noteStream = o.output == "-" ? stderr : stdout;
  if (command == "add" || command == "replace") {
    uint64_t room = bytesFreeForModules(state.moduleChain, state.sizeClass);
    if (command == "replace") room += modules[size_t(index)].length;
    uint16_t segment = index >= 0 ? modules[size_t(index)].type : 0;
    if (!o.load.empty()) segment = uint16_t(std::stoul(o.load.substr(0, o.load.find(':')), nullptr, 16));
    const std::string& name = fresh.name.empty() && index >= 0 ? modules[size_t(index)].name : fresh.name;
    const bool stored = fresh.storeOnly || (state.sizeClass != 1 && isExecutableModuleType(segment));
    std::fputs(fitText(operands.back(), fresh.content.size(), name.size(), stored, room).c_str(), noteStream);
  }
  beginModuleEdits(state, bytes);
  const ModuleEdit edit = command == "add"      ? addImageModule(state, fresh)
                          : command == "remove" ? removeImageModule(state, index)
                                                : replaceImageModule(state, index, fresh);
  if (!edit.ok) {
    std::string text = moduleRefusalText(edit.refusal);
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
  request.backups = o.backups;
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
        writeLoadWorkFiles(bytes, loaded.modules, state.sizeClass, request.workFileDirectory);
    if (files.refusal == LoadRefusal::None) return {};
    return loadRefusalText(files);
  };
  const SaveResult saved = writePreparedSave(state, request, prepared, {}, writeLoadFiles);
  const bool outputBack = restoreStandardOutput();
  if (!saved.ok) return saveFailure(saved, hint);
  for (const std::string& note : notes) std::fprintf(noteStream, "%s\n", note.c_str());
  if (toStandardOutput) {
    if (!outputBack) return failure(fileErrorText("standard output", errno));
    bool regular = false;
    if (!writeStreamOutput("-", state.imageBytes, &regular, &why)) return failure(why);
  }
  const std::string savedAs = o.output.empty() ? std::string() : toStandardOutput ? "standard output" : o.output;
  std::fprintf(noteStream, "%s\n", savedImageText(ByteView(state.imageBytes.data(), state.imageBytes.size()), imageName,
                                              savedAs).c_str());
  return std::fflush(noteStream) == 0 ? 0 : failure(fileErrorText("standard output", errno));
}
