/*
 * Turns refusal codes, with the names, offsets and sizes that came with them, into the English
 * text a user reads. The public functions switch on a code and pick a fixed sentence or build one
 * from fields of the reason record, with the small formatters above them doing hex numbers, module
 * titles and the "!!" marks. Some call one another, so that an overflow or a setup that does not
 * fit reads the same from either path. No state is kept: a text depends on the arguments alone,
 * and a None code gives an empty text.
 */
#include "texts/reasons.h"

#include <cstdio>

#include "image/layout.h"

namespace {

// Four digits with leading zeros, so 0x1F gives "001F". A uint16_t can't need more than four,
// which leaves the buffer room to spare.
std::string hex4(uint16_t v) {
  char text[8];
  std::snprintf(text, sizeof text, "%04X", unsigned(v));
  return text;
}

// Padded to eight digits, so 0x683 gives "0x00000683": ten characters and the terminator, within
// the 16 bytes of the buffer.
std::string hex32(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", unsigned(v));
  return text;
}

// Adds the marks around a text put together at run time. Pass it the bare sentence: the fixed
// messages below have their marks written in already and would get them twice.
std::string boxed(const std::string& text) { return "!! " + text + " !!"; }

// "NAME (TTTT)", as a refusal names a module.
std::string moduleTitle(const ModuleReason& r) { return r.name + " (" + hex4(r.type) + ")"; }

// "CPUID 0x... flags 0x... revision 0x...", as a refusal names an update.
std::string updateName(const ContentReason& r) {
  return "CPUID " + hex32(r.cpuid) + " flags " + hex32(r.platformFlags) + " revision " + hex32(r.revision);
}

// The CPUID (and flags) a remove asked for.
std::string removedName(const ContentReason& r) {
  // The flags are named only when the request gave them; otherwise platformFlags has no part in
  // the text, so a zero there is not taken for a condition the user set.
  return "CPUID " + hex32(r.cpuid) + (r.flagsGiven ? " flags " + hex32(r.platformFlags) : "");
}

// "8086:1229 (Intel Corporation 82557/8/9/0/1 Ethernet Pro 100)": the IDs,
// with the names the PCI ID database has for them.
std::string deviceText(const PciDeviceNamed& d) {
  char ids[16];
  std::snprintf(ids, sizeof ids, "%04X:%04X", unsigned(d.vendor), unsigned(d.device));
  std::string text = ids;
  // The bracket appears when at least one name is known. With the device name alone it opens with
  // "unknown vendor"; with the vendor alone it holds just the vendor; with neither, the text stays
  // "8086:1229".
  if (!d.vendorName.empty() || !d.deviceName.empty())
    text += " (" + (d.vendorName.empty() ? "unknown vendor" : d.vendorName) +
            (d.deviceName.empty() ? "" : " " + d.deviceName) + ")";
  return text;
}

// The offset is printed without padding, unlike hex32: 0x1A000 with the first caller's words gives
// "!! Module at 0x1A000 runs past the end of the file !!".
std::string moduleAt(uint32_t offset, const char* what) {
  char at[16];
  std::snprintf(at, sizeof at, "0x%X", unsigned(offset));
  // The first literal must become a std::string, since two character pointers can't be joined with
  // +.
  return boxed(std::string("Module at ") + at + " " + what);
}

}  // namespace

// What r.detail holds depends on the code: a file name for CannotOpen, a method for
// UnknownModuleMethod, and a whole sentence for the work file and decoding failures.
std::string loadRefusalText(const LoadReason& r) {
  switch (r.refusal) {
    case LoadRefusal::None: return {};
    case LoadRefusal::WorkFileName: return "!! Image name is used for a work file !!";
    case LoadRefusal::CannotOpen: return "Can't open file " + r.detail + "!";
    case LoadRefusal::VersionNot60: return "!! BIOS version not 6.0 !!";
    case LoadRefusal::FeatureRecordMissing: return "!! BIOS has no feature-level record (*MRB*) !!";
    case LoadRefusal::NewerFeatureLevel: return "!! BIOS contains a newer feature level !!";
    // Two different causes share one text, so the message alone does not tell which of them
    // stopped the load.
    case LoadRefusal::NotCompressed:
    case LoadRefusal::SystemModuleUnusable: return "!! Not compressed Tovak binary code !!";
    case LoadRefusal::ModulePastEnd: return moduleAt(r.offset, "runs past the end of the file");
    case LoadRefusal::NextModuleNotFound: return moduleAt(r.offset, "does not end where the next one begins");
    case LoadRefusal::UnknownModuleMethod:
      // Any type other than kTypeItems is reported as the string module, so a further module type
      // with this refusal would need its own wording here.
      return boxed("Unknown method " + r.detail +
                   (r.moduleType == layout::kTypeItems ? " in the item module" : " in the string module"));
    case LoadRefusal::BootBlockNotFound: return "Boot Block not found !";
    case LoadRefusal::MemoryNotEnough: return "Memory not enough !";
    case LoadRefusal::SetupDoesNotFit: return setupFitText(r.fit);
    // These four pass the detail on unchanged and without marks; whoever fills the reason supplies
    // the complete sentence.
    case LoadRefusal::ModuleDecodeFailed:
    case LoadRefusal::SetupWorkFileNotWritten:
    case LoadRefusal::GroupWorkFileNotWritten:
    case LoadRefusal::SystemWorkFileNotWritten: return r.detail;
    case LoadRefusal::UnsupportedSize: return "!! Not a supported BIOS image !!";
  }
  // Reached only by a value that has no case above. With no default label in the switch, a
  // compiler that warns about unhandled enumerators can point out a newly added one.
  return r.detail;
}

// Differs from loadRefusalText for an unsupported size only, where it names the image and the
// accepted range; the other refusals read the same in both.
std::string loadRefusalLine(const LoadReason& r, const std::string& imageName) {
  if (r.refusal == LoadRefusal::UnsupportedSize)
    return boxed(imageName + " is not of an image size (128 KB to 4 MB)");
  return loadRefusalText(r);
}

// Returns string literals, never null: the pointer stays valid for the whole run and must not be
// freed.
const char* setupFitText(SetupFit fit) {
  switch (fit) {
    case SetupFit::Fits: return "";
    case SetupFit::TooManyEntries: return "!! Setup structure too large !!";
    case SetupFit::TooDeep: return "!! Setup tree too deep !!";
    case SetupFit::GroupLoop: return "!! Setup group loop found !!";
    case SetupFit::MenuGroupInvalid: return "!! Setup menu group not supported !!";
  }
  return "";
}

const char* saveRefusalText(SaveRefusal refusal) {
  switch (refusal) {
    case SaveRefusal::None: return "";
    case SaveRefusal::WorkFileName: return "!! Image name is used for a work file !!";
  }
  return "";
}

// Zero means that the shortage was not measured, and the number is left out. With 512 the result
// is "!! BIOS overflow by large code !! 512 bytes missing", the count standing after the closing
// marks.
std::string overflowText(uint64_t missingBytes) {
  std::string text = "!! BIOS overflow by large code !!";
  if (missingBytes) text += " " + std::to_string(missingBytes) + " bytes missing";
  return text;
}

// The code decides which fields are read: type, name, number, why or missingBytes. Whoever sets a
// code must fill the fields its sentence uses, or the text shows their initial values.
std::string moduleRefusalText(const ModuleReason& r) {
  using R = ModuleRefusal;
  switch (r.code) {
    case R::None: return {};
    case R::ChainOutsideImage: return "!! The module chain lies outside the image !!";
    case R::ChangedChainUnwalkable: return "!! The changed module chain can't be walked !!";
    case R::LoadAddressForm: return "!! Load address must be SEGMENT:OFFSET, 1 to 4 hex digits each !!";
    case R::FileEmpty: return "!! The file is empty !!";
    case R::FileLargerThanImage: return "!! The file is larger than the image !!";
    case R::NameLength:
      // The limit is taken from the constant, so the sentence follows when the constant changes.
      return boxed("Module name must be 1 to " + std::to_string(kModuleNameMaxLength) + " characters");
    case R::NameCharacter: return "!! Module name holds a blank or unprintable character !!";
    case R::SystemSegment: return boxed("Load segment " + hex4(r.type) + " is the system BIOS module's");
    case R::SetupDataSegment:
      return boxed("Load segment " + hex4(r.type) + " is a setup-data module's: the editors own it");
    case R::ExecutableIn128K: return "!! A 128 KB image carries no executable module the save re-bases !!";
    case R::ExecutableOffset: return boxed("An executable module for " + hex4(r.type) + " loads at offset 0");
    case R::ExecutableNotPe:
      return boxed(hex4(r.type) + " is an executable: only a PE32 file with a .reloc section fits");
    case R::ExecutableTwice: return boxed("The image has a " + hex4(r.type) + " module already: replace it instead");
    case R::CannotPack: return boxed("The module can't be packed: " + r.why);
    case R::NoImage: return "!! No image is loaded !!";
    case R::NoChain: return "!! The image has no module chain !!";
    case R::SystemModuleOwned: return boxed(moduleTitle(r) + " is the system BIOS module: the editors own it");
    case R::SetupDataOwned: return boxed(moduleTitle(r) + " holds setup data: the editors own it");
    case R::BootBlockModule: return boxed("The boot block points at " + moduleTitle(r) + ": it can't be removed");
    case R::NameNotUnique: return boxed("More than one module is named " + r.name + ": give its number");
    case R::NoModuleNamed: return boxed("No module " + r.name + " in the image");
    case R::NoLowRun: return "!! The image has no low run of modules !!";
    case R::ExecutableInLowRun:
      return "!! An executable module goes into the main chain, where the boot block finds it !!";
    case R::NoModuleNumber: return boxed("No module number " + std::to_string(r.number));
    // Uses the save's own wording, so running out of room reads alike for a module change and a
    // save.
    case R::Overflow: return overflowText(r.missingBytes);
  }
  return {};
}

std::string contentRefusalText(const ContentReason& r) {
  using R = ContentRefusal;
  // Shared opening of the two messages about an update in the user's file, with the offset in
  // decimal: 2048 gives "The update at byte 2048 of the file".
  const std::string update = "The update at byte " + std::to_string(r.offset) + " of the file";
  switch (r.code) {
    case R::None: return {};
    case R::AcpiNoTable: return boxed("The module holds no table " + r.signature);
    case R::AcpiNotATable:
      // One refusal covers two causes, a length field that differs from the file size and a
      // malformed signature. Both numbers are shown, so equal ones point to the signature.
      return boxed("The file is no ACPI table: its length field (" + std::to_string(r.lengthField) +
                   ") is not its size (" + std::to_string(r.size) + ") or its signature is not 4 capitals or digits");
    case R::AcpiOtherSignature: return boxed("The file holds a table " + r.signature + ", not " + r.moduleSignature);
    case R::MicrocodeFileEmpty: return "!! The microcode file is empty !!";
    case R::MicrocodeNotAnUpdate: return boxed(update + " is no microcode update: " + r.why);
    case R::MicrocodeWrongChecksum: return boxed(update + " (" + updateName(r) + ") has a wrong checksum");
    case R::MicrocodeModuleHoldsNone:
      return boxed("The module holds no microcode update (its first update header: " + r.why + ")");
    case R::MicrocodeNewerHeld:
      // Here the CPUID, flags and revision describe the update held in the module, and
      // fileRevision the one offered. For a wrong checksum the same three fields describe the
      // update in the file.
      return boxed("The module holds " + updateName(r) + ", newer than the file's revision " + hex32(r.fileRevision) +
                   " (--force puts the older one in)");
    case R::MicrocodeNoneFor: return boxed("The module holds no update for " + removedName(r));
    case R::MicrocodeNoneLeft:
      return boxed("No update would be left after " + removedName(r) + " (remove the module itself instead)");
    case R::RomNotARom: return "!! The new file is no option ROM (no 55 AA and size byte at its start) !!";
    case R::RomNoPcir: return "!! The new option ROM has no PCIR structure (at the offset in its bytes 0x18 and 0x19) !!";
    case R::RomCut:
      // The first number is what the file has, the second what its header claims, for example
      // "holds 32768 of the 65536 bytes".
      return boxed("The new option ROM holds " + std::to_string(r.size) + " of the " + std::to_string(r.romSize) +
                   " bytes its size byte says");
    case R::RomBadSum: return "!! The new option ROM's bytes do not sum to 0 (a wrong checksum) !!";
    case R::RomOtherDevice:
      return boxed("The new option ROM is for " + deviceText(r.newRom) + ", the module's for " +
                   deviceText(r.moduleRom) + " (--force puts it in all the same)");
  }
  return {};
}

// None also yields "MESSAGE", so the title can't tell whether anything was refused; the code
// itself has to be tested for that.
const char* setupRefusalTitle(SetupRefusal refusal) {
  return refusal == SetupRefusal::UnableToInsert ? "Error" : "MESSAGE";
}

const char* setupRefusalText(SetupRefusal refusal) {
  switch (refusal) {
    case SetupRefusal::None: return "";
    case SetupRefusal::MarkRefused: return "!! You can only mark a group or multiple items within a group !!";
    case SetupRefusal::UnableToInsert: return "!! Unable to insert !!";
    case SetupRefusal::ClassOverflow: return "!! Group class overflow !!";
    case SetupRefusal::CannotCreate: return "!! Can't create new group here !!";
    case SetupRefusal::NoFreeGroup: return "!! Free Group not found !!";
    case SetupRefusal::TopLevel: return "!! Can't insert at the top level !!";
    case SetupRefusal::MainMenuMove: return "!! Main menu entries can't be moved !!";
    case SetupRefusal::TooManyItems: return "!! Too many items marked !!";
    case SetupRefusal::GroupFull: return "!! Too many items in group !!";
    case SetupRefusal::TreeFull: return "!! Not enough rows in the tree !!";
  }
  return "";
}

// These texts begin in lower case and carry no marks, except where a module or content refusal is
// passed through. The detail changes its role with the problem: a key, a description of valid
// values, a length limit or a list of jobs.
std::string settingProblemText(const SettingOutcome& o) {
  switch (o.problem) {
    case SettingProblem::None: return {};
    case SettingProblem::UnknownKey: return "no setting " + o.detail + " in this image";
    case SettingProblem::ReadOnly: return "a module fact: change the module with a job (replace, remove)";
    case SettingProblem::BadValue: return "the value must be " + o.detail;
    case SettingProblem::NotInList: return "the value is none of " + o.detail;
    case SettingProblem::TooLong: return "the text is longer than its " + o.detail + " characters";
    case SettingProblem::UnknownJob: return "no such job (there are " + o.detail + ")";
    case SettingProblem::JobRefused:
      // The None tests matter: asking for the text of an unset reason would give an empty string
      // and hide the real cause. A module reason is taken before a content reason, and the detail
      // serves when neither is set.
      if (o.moduleReason.code != ModuleRefusal::None) return moduleRefusalText(o.moduleReason);
      if (o.contentReason.code != ContentRefusal::None) return contentRefusalText(o.contentReason);
      return o.detail;
    case SettingProblem::FileUnreadable: return o.detail;
  }
  return {};
}
