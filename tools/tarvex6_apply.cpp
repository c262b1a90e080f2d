// tarvex6-apply SCRIPT IMAGE...: sets the settings a script names on each
// image and saves it as a batch save does.  Every line is tried on an
// image in memory first; one that does not fit (an unknown key, a value not
// in the item's list, a name that no longer fits, a module that does not
// fit) is named with its line and the image is left as it is.  Each image
// is changed whole or not at all and gets one status line.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/command_line.h"
#include "base/file_checks.h"
#include "base/file_io.h"
#include "base/printable_text.h"
#include "base/version.h"
#include "base/work_directory.h"
#include "image/check.h"
#include "image/layout.h"
#include "image/module_check.h"
#include "image/modules.h"
#include "image/settings.h"
#include "image/settings_open.h"
#include "texts/reasons.h"
#include "image/work_files.h"

namespace {

// Drives one edit script over a list of images, giving each image its own attempt and status line.
// main settles the command line and parses the whole script before it touches an image, then hands
// the same parsed script and options to applyToImage for each image in turn. That function checks
// the name, locks the file to be written, reads and opens the bytes, applies the lines to the copy
// in memory, and only then saves. A failure at one of these steps ends that image alone, and the
// exit status gathers the results.
constexpr const char* kProgram = "tarvex6-apply";

constexpr const char* kUsage =
    "Usage: tarvex6-apply [-n] [-o OUTPUT] [--backup[=CONTROL]] SCRIPT IMAGE...\n"
    "Sets the settings SCRIPT names on each IMAGE and saves it as tarvex6 saves:\n"
    "in place after a copy in BACKUP.BIN beside the image, or with -o under a new\n"
    "name.  SCRIPT holds lines \"key = value\" and \"key.job argument\"; \"#\" starts\n"
    "a comment line.  The keys are those tarvex6-report --json lists (see\n"
    "tarvex6-apply(1)).  Every line is tried on an image before anything is\n"
    "written: a line that does not fit is named with the image and the reason,\n"
    "and that image is left as it was.  One status line an image.\n"
    "\n"
    "  -n, --dry-run  print what each line would change; write nothing\n"
    "  -o OUTPUT      write the changed image to OUTPUT (one IMAGE only)\n"
    "  --backup[=CONTROL]\n"
    "                 how BACKUP.BIN is kept: simple (one, the default), numbered\n"
    "                 (each earlier one as BACKUP.BIN.~N~), existing (numbered\n"
    "                 where such names are there); --backup alone: existing;\n"
    "                 TARVEX6_BACKUP sets it too\n"
    "  -h, --help     this text\n"
    "  --version      name and version\n"
    "\n"
    "Exit status: 0 every image changed, 1 an image was not changed (a line did\n"
    "not fit, nothing to change, the save failed), 2 a wrong command line or\n"
    "script.\n";

struct Options {
  bool dryRun = false;
  // Empty means saving in place; applyToImage picks both the file to lock and the save target by
  // this test.
  std::string output;
  BackupControl backups = BackupControl::Simple;  // --backup, TARVEX6_BACKUP
  std::vector<std::string> words;  // SCRIPT IMAGE...
};

// Fills o from the environment first and the arguments after, so --backup on the command line wins
// over TARVEX6_BACKUP. The caller passes why empty: after a backup option, text in it is what
// marks the value as bad.
bool parseOptions(int argc, char** argv, Options& o, std::string* why) {
  if (!backupControlFromEnvironment(&o.backups, why)) return false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (takeBackupOption(a, &o.backups, why)) {
      if (!why->empty()) return false;
      continue;
    }
    if (a == "-n" || a == "--dry-run") {
      o.dryRun = true;
    } else if (a == "-o" || a == "--output") {
      if (i + 1 >= argc) {
        *why = a + " needs a value";
        return false;
      }
      o.output = argv[++i];
    } else if (endsOptions(a)) {
      // Everything after the end-of-options mark is a plain word, so a script or image whose name
      // starts with a dash can still be given.
      for (++i; i < argc; ++i) o.words.push_back(argv[i]);
    } else if (looksLikeOption(a)) {
      *why = "unknown option " + a;
      return false;
    } else {
      o.words.push_back(a);
    }
  }
  return true;
}

void status(const std::string& image, const std::string& text) {
  std::printf("%s: %s\n", printableText(image).c_str(), printableText(text).c_str());
}

// Finds a setting under either of its two names, since a script line may use key or stableKey. The
// first match wins, and "?" stands for a key that is not in the list.
std::string valueOf(const std::vector<Setting>& settings, const std::string& key) {
  for (const Setting& s : settings)
    if (s.key == key || s.stableKey == key) return s.value;
  return "?";
}

// The lines on one image: true when it was changed and saved (or, in a dry
// run, would be).
bool applyToImage(const ParsedScript& script, const std::string& word, const Options& o) {
  const std::string notChanged = "; the image was not changed";
  std::string path, why;
  if (const std::string bad = checkInputFile(word, layout::kMaxImageSize, &path); !bad.empty()) {
    status(word, bad + notChanged);
    return false;
  }
  if (workfile::isWorkFileName(baseName(path))) {
    status(word, loadRefusalText({LoadRefusal::WorkFileName}) + notChanged);
    return false;
  }
  // The file written is held from the read to the write.
  FileLock lock;
  // With -o the lock is on the output, not on the image being read. A dry run writes nothing and
  // so takes no lock.
  const std::string written = o.output.empty() ? path : o.output;
  long holder = 0;
  if (!o.dryRun && !lock.acquire(written, kLockWaitMs, &holder)) {
    status(word, lockBusyText(written, holder) + notChanged);
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!readInputFile(path, layout::kMaxImageSize, bytes, &why)) {
    status(word, why + notChanged);
    return false;
  }
  // The stamp has to be taken here, while bytes still holds what was read; the next statement
  // moves the buffer away.
  const FileStamp stamp = stampOf(path, bytes);
  auto opened = openForSettings(HeldBytes(std::move(bytes)));
  if (!opened->ok()) {
    status(word, loadRefusalText(opened->loaded) + notChanged);
    return false;
  }
  opened->state.imageStamp = stamp;
  // An image can open without a refusal and still have damaged parts; it is turned away before a
  // line is applied.
  if (!opened->loaded.damaged.empty()) {
    std::string text = damagedImageText(baseName(path), opened->loaded.damaged);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    status(word, text + notChanged);
    return false;
  }
  int changes = 0;
  for (const ScriptLine& line : script.lines) {
    // The old value must be read before the line is applied, as applying overwrites it in memory.
    // Only a dry run prints it, and jobs have no value to show, so other cases skip the read.
    const std::vector<Setting> before = o.dryRun && !line.isJob() ? readSettings(opened->image(), false) : std::vector<Setting>{};
    const SettingOutcome r = line.isJob() ? applySettingJob(opened->image(), line.key, line.job, line.argument)
                                          : applySetting(opened->image(), line.key, line.value);
    if (!r.ok()) {
      status(word, "line " + std::to_string(line.number) + ": " + line.key + (line.isJob() ? "." + line.job : "") +
                       ": " + settingProblemText(r) + notChanged);
      // Returning here drops opened with the edits made so far: if the third of five lines fails,
      // the first two are lost with it and the file is untouched.
      return false;
    }
    // A line that asks for the value already set succeeds but does not count. If all lines are
    // like that, the image ends as "nothing to change" and the exit status is 1.
    if (!r.changed) continue;
    ++changes;
    if (o.dryRun) {
      // Lines build on each other in memory. Two lines taking one key from A to B and then to C
      // print "A -> B" and "B -> C", and count as 2 changes.
      const std::string what = line.isJob() ? line.key + "." + line.job + " " + line.argument
                                            : line.key + ": " + valueOf(before, line.key) + " -> " +
                                                  valueOf(readSettings(opened->image(), false), line.key);
      status(word, "line " + std::to_string(line.number) + ": " + what);
    }
  }
  if (changes == 0) {
    status(word, "nothing to change; the image was not written");
    return false;
  }
  const std::string counted = std::to_string(changes) + (changes == 1 ? " change" : " changes");
  if (o.dryRun) {
    status(word, counted + " (dry run: nothing written)");
    return true;
  }
  const std::string target = o.output.empty() ? std::string() : std::filesystem::absolute(o.output).string();
  // The packer's progress lines go to standard error: standard output has
  // one status line an image.
  std::fflush(stdout);
  // The flush before this sends waiting status lines to the real standard output, and the one
  // after the save sends the packer's text to standard error before the descriptor is put back. If
  // dup fails, out is -1 and the save runs without the redirection.
  const int out = ::dup(STDOUT_FILENO);
  if (out >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
  const SaveResult saved = saveOpenedImage(*opened, path, target, loadRefusalText, o.backups);
  std::fflush(stdout);
  if (out >= 0) {
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
  }
  if (!saved.ok) {
    const bool refused = saved.refusal != SaveRefusal::None;
    const std::string text = refused          ? std::string(saveRefusalText(saved.refusal))
                             : saved.overflow ? overflowText(saved.missingBytes)
                                              : saved.error;
    // Only a refusal or an overflow adds that the image was not changed; for other errors
    // saved.error stands alone, without that promise.
    status(word, text + (!refused && !saved.overflow ? "" : notChanged));
    return false;
  }
  const ByteView image(opened->state.imageBytes.data(), opened->state.imageBytes.size());
  status(word, counted + "; " + savedImageText(image, baseName(path), o.output));
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  startProgram();
  if (answeredHelpOrVersion(argc, argv, kProgram, [] { std::fputs(kUsage, stdout); })) return 0;
  Options o;
  std::string why;
  if (!parseOptions(argc, argv, o, &why)) return usageError(kProgram, std::string(kProgram) + ": " + why);
  if (o.words.size() < 2) return usageError(kProgram, std::string(kProgram) + ": SCRIPT and an IMAGE are needed");
  if (!o.output.empty() && o.words.size() != 2)
    return usageError(kProgram, std::string(kProgram) + ": -o takes one IMAGE");
  if (!o.output.empty())
    if (const std::string bad = checkOutputFile(o.output); !bad.empty())
      return usageError(kProgram, std::string(kProgram) + ": " + bad);
  std::vector<uint8_t> text;
  // The script may hold at most 1 << 20 bytes, that is 1,048,576.
  if (!readInputFile(o.words[0], 1 << 20, text, &why)) {
    std::fprintf(stderr, "%s: %s\n", kProgram, printableText(why).c_str());
    return kUsageErrorStatus;
  }
  const ParsedScript script = parseEditScript(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  // badLine is 0 for a good script. One bad line stops the run here, before an image is opened.
  if (script.badLine != 0) {
    std::fprintf(stderr, "%s: %s, line %d: %s\n", kProgram, printableText(o.words[0]).c_str(), script.badLine,
                 script.why.c_str());
    return kUsageErrorStatus;
  }
  bool all = true;
  // The call stands left of && so that it runs even when all is already false; the other way
  // round, one failed image would skip those after it.
  for (size_t i = 1; i < o.words.size(); ++i) all = applyToImage(script, o.words[i], o) && all;
  // Status lines may still sit in the buffer, so a failed write can show up only now; it gives 1
  // even when each image was saved.
  if (std::fflush(stdout) != 0) return 1;
  return all ? 0 : 1;
}
