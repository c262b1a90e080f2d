// ZELVO: the modules of the loaded image in a list, with keys to add,
// replace, extract and remove a module and to show what it holds.  Every change goes through the
// image layer's module operations on the session's edited image and sets
// `modified`; F2 writes it like every other edit.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/file_checks.h"
#include "base/file_io.h"
#include "image/layout.h"
#include "image/contents/option_rom.h"
#include "image/module_types.h"
#include "image/modules.h"
#include "shell/actions.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "texts/reasons.h"
#include "tui/console.h"
#include "tui/cp437.h"
#include "tui/help_viewer.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"

namespace {

const std::string kModuleStatusLine = std::string("\x18\x19") + "\x07" + "-Move " + "\x0F" + " INS" + "\x07" +
                                      "-Add " + "\x0F" + " ENTER" + "\x07" + "-Replace " + "\x0F" + " X" + "\x07" +
                                      "-Extract " + "\x0F" + " DEL" + "\x07" + "-Remove " + "\x0F" + " I" + "\x07" + "-Info " + "\x0F" + " ESC" + "\x07" +
                                      "-Back";

void message(const std::string& text) { MessageDialog::show("MESSAGE", text.c_str(), 0); }

// A line of text typed into a box; empty when the box was left with Esc or
// nothing was typed.  A proposed text is selected: typing replaces it.
std::string askLine(const char* title, const char* prompt, int maxLength, const std::string& proposal = "") {
  ScrollingInputBox box(title, 8, 11, 72, 13, 7, 0, 4, 0, 7, prompt, 50, maxLength, proposal.c_str());
  box.proposed = true;
  box.open(0);
  std::string text = box.edit().value_or("");
  box.close();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(text.begin());
  return text;
}

// A typed file name (code page 437, as the keyboard gives it) in the
// locale's encoding, relative to the image's directory.
std::string pathOf(const std::string& typed) {
  const std::string name = localeFromCp437(typed);
  return name[0] == '/' ? name : session.workDirectory + name;
}

// A refusal of the file a typed name leads to, naming it as typed.
void refuseTypedFile(std::string why, const std::string& typed) {
  const std::string path = pathOf(typed);
  if (why.rfind(path, 0) == 0) why = typed + why.substr(path.size());
  message("!! " + why + " !!");
}

// A regular file of at most the image size: a pipe or a device is not read.
bool readFileFor(const std::string& typed, std::vector<uint8_t>& content) {
  std::string why;
  if (readInputFile(pathOf(typed), layout::kMaxImageSize, content, &why)) return true;
  refuseTypedFile(why, typed);
  return false;
}

std::string listText(const std::vector<ImageModule>& modules) {
  std::string text;
  for (size_t i = 0; i < modules.size(); ++i) {
    if (i) text += '\x01';
    text += moduleListLine(modules[i], listIsSplit(modules));
  }
  return text;
}

// After a change: the list anew with the bar on `index` (or the last item).
void refill(ListMenu& list, std::vector<ImageModule>& modules, int index) {
  modules = listImageModules(ByteView(session.editedImage), session);
  list.setItems(listText(modules));
  list.open(1);
  index = std::min(index, int(modules.size()) - 1);
  for (int i = 0; i < index; ++i) list.handleKey(kScanDown);
}

bool done(const ModuleEdit& edit) {
  if (!edit.ok) message(moduleRefusalText(edit.refusal));
  return edit.ok;
}

// The changes give true when the chain changed.
bool addModule() {
  const std::string file = askLine("Add module", "File : ", 80);
  if (file.empty()) return false;
  NewModule m;
  if (!readFileFor(file, m.content)) return false;
  m.loadAddress = askLine("Add module", "Load address (SEGMENT:OFFSET) : ", 9);
  if (m.loadAddress.empty()) return false;
  m.name = askLine("Add module", "Module name : ", 12, baseName(file).substr(0, kModuleNameMaxLength));
  if (m.name.empty()) return false;
  return done(addImageModule(session, m));
}

bool replaceModule(const ImageModule& module) {
  const std::string file = askLine("Replace module", "File : ", 80);
  if (file.empty()) return false;
  NewModule m;
  if (!readFileFor(file, m.content)) return false;
  // An option ROM takes only an option ROM; one for another device after a
  // question.
  const ModuleContent old = imageModuleContent(ByteView(session.editedImage), module);
  if (old.ok) {
    const ContentReason problem = contentReplaceProblem(module.type, ByteView(old.data), ByteView(m.content), false);
    if (problem.code != ContentRefusal::None) {
      if (contentReplaceProblem(module.type, ByteView(old.data), ByteView(m.content), true).code !=
          ContentRefusal::None) {
        message(contentRefusalText(problem));
        return false;
      }
      const OptionRom now = readOptionRom(ByteView(old.data)), next = readOptionRom(ByteView(m.content));
      char question[96];
      std::snprintf(question, sizeof question, "ROM for %04X:%04X in place of %04X:%04X ? (Y/N)", unsigned(next.vendor),
                    unsigned(next.device), unsigned(now.vendor), unsigned(now.device));
      if (!MessageDialog::show("REPLACE", question, 'Y')) return false;
    }
  }
  return done(replaceImageModule(session, module.index, m));
}

void extractModule(const ImageModule& module) {
  const std::string file = askLine("Extract module", "File : ", 80, module.name);
  if (file.empty()) return;
  const ModuleContent content = imageModuleContent(ByteView(session.editedImage), module);
  if (!content.ok) {
    message("!! " + module.name + " can't be unpacked: " + content.error + " !!");
    return;
  }
  if (sameFile(pathOf(file), session.workPath(session.selectedFileName))) {
    message("!! " + file + " is the image itself !!");
    return;
  }
  // Only a regular file (or a new one): writing into a pipe would hold the
  // screen until someone reads it.
  if (const std::string why = checkOutputFile(pathOf(file)); !why.empty()) {
    refuseTypedFile(why, file);
    return;
  }
  const ReplaceResult written = replaceFile(pathOf(file), content.data);
  if (!written.ok) {
    message(written.error);
    return;
  }
  // Where it went, the whole path as far as the box can show it.
  std::string where = cp437FromLocale(pathOf(file));
  const size_t room = 72 - module.name.size() - std::strlen(" written to ");
  if (where.size() > room) where = "..." + where.substr(where.size() - (room - 3));
  message(module.name + " written to " + where);
}

// What the module holds in words, paged like the help text until Esc.
void showModuleContent(const ImageModule& module) {
  const ModuleContent content = imageModuleContent(ByteView(session.editedImage), module);
  if (!content.ok) {
    message("!! " + module.name + " can't be unpacked: " + content.error + " !!");
    return;
  }
  // The viewer's markup: a backslash starts a code, backslash 0x01 ends a
  // line; other bytes than plain ASCII show as '?'.
  // Lines wider than the window break after a blank, the rest indented.
  constexpr size_t kWidth = 72;
  auto shown = [](const std::string& line) {
    std::string out, rest;
    for (char c : line) rest += c == '\\' ? '/' : uint8_t(c) < 0x20 || uint8_t(c) > 0x7E ? '?' : c;
    while (rest.size() > kWidth) {
      size_t cut = rest.rfind(' ', kWidth);
      if (cut == std::string::npos || cut < 8) cut = kWidth;
      out += rest.substr(0, cut) + "\\\x01";
      rest = "    " + rest.substr(rest[cut] == ' ' ? cut + 1 : cut);
    }
    return out + rest + "\\\x01";
  };
  std::string text = "\\F" + shown(module.name + ": " + moduleTypeText(module.type));
  for (const std::string& line : describeModuleContent(module.type, ByteView(content.data)))
    text += "\\7" + shown(line);
  HelpViewer viewer(" Module content ", 1, 5, 79, 21, 3, 8, 0);
  viewer.setText(text);
  runHelpViewer(viewer);
}

bool removeModule(const ImageModule& module) {
  const std::string question = "Remove module " + module.name + " ? (Y/N)";
  if (!MessageDialog::show("REMOVE", question.c_str(), 'Y')) return false;
  return done(removeImageModule(session, module.index));
}

}  // namespace

void runModuleCombiner() {
  if (session.editedImage.empty()) {
    if (session.imageBytes.size() != size_t(uint8_t(session.sizeClass)) * layout::kSizeUnit) {
      message(moduleRefusalText({ModuleRefusal::NoImage}));
      return;
    }
    beginModuleEdits(session, ByteView(session.imageBytes));
  }
  std::vector<ImageModule> modules = listImageModules(ByteView(session.editedImage), session);
  if (modules.empty()) {
    message("!! The image has no module chain !!");
    return;
  }
  // The title names the columns of the lines below it.
  char title[96];
  std::snprintf(title, sizeof title, "%-3s %-8s %-5s %8s %8s %-9s %-12s %s ", "No", "Offset", "Mthd", "Packed",
                "Original", "Load", "Name", "CRC    ZELVO");
  ListMenu list(title, 1, 4, 79, 22, 0, 15, 15);
  list.setItems(listText(modules));
  list.open(0);
  showStatusLine(15, kModuleStatusLine);
  for (;;) {
    const KeyPress key = readKeyPress();
    const int k = key.scan ? -1 : key.code;
    const int index = list.current();
    if (k == kKeyEsc) break;
    bool changed = false;
    int barAt = index;
    if (k == kKeyEnter) {
      list.deactivate();
      changed = replaceModule(modules[size_t(index)]);
      list.reactivate();
    } else if (k == 'i' || k == 'I') {
      list.deactivate();
      showModuleContent(modules[size_t(index)]);
      list.reactivate();
    } else if (k == 'x' || k == 'X') {
      list.deactivate();
      extractModule(modules[size_t(index)]);
      list.reactivate();
    } else if (key.scan) {
      const int scan = key.code;
      if (scan == kScanIns || scan == kScanDel) {
        list.deactivate();
        changed = scan == kScanIns ? addModule() : removeModule(modules[size_t(index)]);
        if (scan == kScanIns) barAt = int(modules.size());
        list.reactivate();
      } else if (isScrollKey(scan)) {
        list.handleKey(scan);
      }
    }
    if (changed) refill(list, modules, barAt);
    showStatusLine(15, kModuleStatusLine);
  }
  list.close();
  showMainStatusLine();
}
