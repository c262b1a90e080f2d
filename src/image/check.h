// The check of an image: will it still boot?  One pass over what the
// module chain reader finds (image/chain.h): the size class and layout, each
// module's header sum, CRC, method and size, the image checksum against the
// rule that places it, the boot area records the save patches (each inside
// the image), the end of the chain with the room left, and the unused bytes
// behind it.  A value in, a value out: any bytes (a file as read, an image
// just written) can be checked, and nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_view.h"
#include "image/chain.h"

// ---- One module's state -------------------------------------------------
enum class ModuleCondition { Ok, BadCrc, BadHeaderSum, DoesNotDecode, UnknownMethod };
struct ModuleHealth {
  ModuleCondition condition = ModuleCondition::Ok;
  // "ok", "bad CRC", "bad header sum", "does not decode (REASON)",
  // "unknown method -lhX-".
  std::string text = "ok";
  bool damaged() const { return condition != ModuleCondition::Ok; }
};
// Unpacks the module and says what state it is in.  An executable module
// stored "-lh0-" that carries the CRC of its code from before re-basing is
// ok.
ModuleHealth moduleHealthOf(ByteView image, const ChainedModule& module);
// Every module of the image in image order (ModuleChain::inImageOrder: a
// split image's low run, then the chain).
std::vector<ModuleHealth> moduleHealthOf(ByteView image, const ModuleChain& chain);

// "NAME (type TTTT) at 0xOFFSET" of a chain module, the name printable.
std::string chainModuleWhere(const ChainedModule& module);

// Bytes a module added to the chain may take: from the end of the chain as
// the save lays it down (the executable modules stored unpacked) to the end
// of its room (the boot extension, the boot block or the first byte that is
// not erased flash), less the six erased bytes that must end it.
uint64_t bytesFreeForModules(const ModuleChain& chain, int8_t sizeClass);
// "N bytes free for modules"
std::string bytesFreeText(const ModuleChain& chain, int8_t sizeClass);

// ---- The check ----------------------------------------------------------
enum class CheckState { Ok, Warning, Damaged };
// "ok", "warning", "DAMAGED"
const char* checkStateText(CheckState state);

struct CheckLine {
  CheckState state = CheckState::Ok;
  std::string name;     // "size", "module 3", "checksum", "*BBSS*", ...
  std::string details;  // plain words, printable
};

struct ImageCheck {
  std::vector<CheckLine> checks;  // always in the same order
  bool damaged() const;
  int warnings() const;
};

// The size class is the file size's; an image of no accepted size is
// checked as the start of an image of the next larger size (a file cut
// short), so the module it cuts is named.
ImageCheck checkImage(ByteView image);
ImageCheck checkImage(ByteView image, int8_t sizeClass);
// The same on a chain read from these bytes and the states of its modules
// in image order (moduleHealthOf), for a caller that has them already.
ImageCheck checkImage(ByteView image, int8_t sizeClass, const ModuleChain& chain,
                      const std::vector<ModuleHealth>& health);

// One line a check: "STATE    NAME: DETAILS", the state padded to 8
// columns.
std::string checkLineText(const CheckLine& line);
// The verdict: "sound", "sound, 1 warning", "DAMAGED (2 checks)".
std::string checkVerdictText(const ImageCheck& check);
// Every line and then "IMAGE: VERDICT".
std::string imageCheckText(const ImageCheck& check, const std::string& imageName);

// The line a run that wrote an image prints: "NAME saved (N modules,
// checksum ok); the image before the save is in BACKUP.BIN", or with
// `savedAs` "NAME saved as NEW (N modules, checksum ok)".  `written` is the
// image as written; its check gives the count and the checksum's state (and
// names damage, should the check find any).
std::string savedImageText(ByteView written, const std::string& imageName, const std::string& savedAs);
