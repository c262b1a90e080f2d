// The settings model: every value the editors and the setup tree can change,
// each under a stable key with its value in the form the screens show it.
// Read from an opened image (its state and setup model) and written through
// the edit functions the screens call, so one place decides what a change
// writes: a value set to what it already is writes nothing, and a value set
// to a new value and back leaves the image as it was, byte for byte.
//
// Keys (docs/tarvex6-tools.1 has the table):
//   message, date
//   option["Security Number of Retry"]           the BIOS options form
//   timeout["FDD motor spin up"]                 the time-out table, hex digits
//   register.default[N], register.auto[T][N], register.pm[N]
//                                                editable bits, X for fixed ones
//   cyrix[N]                                     the value of Cyrix pair N, hex
//   setup["Gate A20 Option"].name / .status / .bios_default / .setup_default
//   setup[@0508]...                              by record offset (always taken;
//                                                the form shown where a text is
//                                                not unique)
//   setup[...].value[N] / .value[N].selectable   value names
//   menu["Text"].name, menu[@OFFS].name          main-menu lines
//   module["NAME"].type / .name / .load / .hash  read only, changed by jobs;
//   module[N]...                                 by number where a name repeats
// Jobs ("key.job argument"): module.add FILE SEGMENT:OFFSET [NAME],
// module[...].replace FILE, module[...].remove, module.microcode-add FILE,
// module.microcode-remove CPUID [FLAGS], module.acpi-replace SIGNATURE FILE.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_view.h"
#include "image/chain.h"
#include "image/contents/content_refusal.h"
#include "image/modules.h"
#include "image/image_state.h"
#include "image/setup_model.h"

struct Setting {
  std::string key;
  std::string value;  // as a script writes it: texts in double quotes
  bool readOnly = false;  // a fact (the module keys): changed by jobs only
  // The key that names the same setting whatever the item is called: a setup
  // item or menu line by its record offset ("setup[@0508].name"), any other
  // setting by its key.  Two images are compared by it.
  std::string stableKey;
  // The value as two images are compared by it, where it is not `value`: a
  // default by its number (a renamed value name is no new default).
  std::string stableValue;
  const std::string& comparedValue() const { return stableValue.empty() ? value : stableValue; }
};

// A module of the image as the settings and the report compare it.
struct ModuleFact {
  int index = 0;
  ModuleRun run = ModuleRun::Main;
  uint32_t offset = 0, length = 0;
  uint16_t type = 0, loadOffset = 0;
  std::string name, method;
  bool unpacked = false;  // the content hash is known
  uint64_t hash = 0;      // XXH3 of the uncompressed content
  std::string id;         // module["NAME"], or module[N] where the name repeats
};
// The modules of the image (the edited image when a module was changed), in
// image order, each unpacked once for its hash.
std::vector<ModuleFact> moduleFacts(const ImageState& state);
std::vector<Setting> moduleSettings(const std::vector<ModuleFact>& modules);
std::string moduleHashText(const ModuleFact& module);

// What the settings model reads and writes: the state and the setup model of
// one opened image (its system segment values taken, the date text too).
struct SettingsImage {
  ImageState& state;
  SetupModel& model;
};

// Every setting of the image, in key order (the order of the list: message,
// date, options, time-outs, registers, Cyrix pairs, setup items, menu lines,
// modules).  withModules: the module keys too (their hash unpacks each module).
std::vector<Setting> readSettings(SettingsImage image, bool withModules = true);

// Why a setting or a job was not taken.  The front ends word them with
// settingProblemText (texts/reasons.h).
enum class SettingProblem {
  None,
  UnknownKey,      // detail: the key
  ReadOnly,        // a module fact: change it with a job
  BadValue,        // detail: what the key takes
  NotInList,       // a default that is none of the item's values; detail: the list
  TooLong,         // a text longer than its place; detail: the length it takes
  UnknownJob,      // detail: the jobs there are
  JobRefused,      // detail: the module edit's refusal
  FileUnreadable,  // detail: the reason
};
struct SettingOutcome {
  SettingProblem problem = SettingProblem::None;
  std::string detail;
  // Of JobRefused: the module edit's or the content change's refusal (else
  // the refusal is in detail).
  ModuleReason moduleReason{};
  ContentReason contentReason{};
  bool changed = false;  // a byte of the image's buffers (or its module chain) changed
  std::vector<std::string> notes;  // what a content job says it did
  bool ok() const { return problem == SettingProblem::None; }
};

// Sets one key to a value written as a script writes it (quotes around a
// text are taken off, \" \\ and \xNN read).  A value equal to the one shown
// changes nothing.
SettingOutcome applySetting(SettingsImage image, std::string_view key, std::string_view value);
// Runs a job on a key ("module[3]", "remove"); files named in the argument
// are read relative to the working directory.
SettingOutcome applySettingJob(SettingsImage image, std::string_view key, std::string_view job,
                               std::string_view argument);

// A text as a setting value: in double quotes, a backslash or a quote
// escaped, a byte outside 0x20..0x7E as \xNN.  And back (false when it is
// not such a text).
std::string quotedSettingText(std::string_view bytes);
bool unquotedSettingText(std::string_view value, std::string& bytes);

// One line of an edit script.
struct ScriptLine {
  int number = 0;  // from 1
  std::string key;
  std::string value;      // for "key = value"
  std::string job;        // for "key.job argument"
  std::string argument;
  bool isJob() const { return !job.empty(); }
};
struct ParsedScript {
  std::vector<ScriptLine> lines;  // comments and blank lines left out
  int badLine = 0;                // a line that is neither form (0: none)
  std::string why;
};
ParsedScript parseEditScript(std::string_view text);

// The image bytes the settings model reads modules from: the edited image
// when a module was changed, else the image as loaded.
ByteView settingsImageBytes(const ImageState& state);
