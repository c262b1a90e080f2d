#include "shell/file_dialog.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/layout.h"
#include "shell/main_loop.h"
#include "shell/session.h"
#include "tui/console.h"
#include "tui/cp437.h"
#include "tui/input_box.h"
#include "tui/keys.h"
#include "tui/menu.h"
#include "tui/message_dialog.h"

const std::string kLoadStatusLine = std::string("\x18\x19\x1A\x1B") + "\x07" + "-Move Cursor " +
                                    "\x0F" + " ESC" + "\x07" + "-Abort " + "\x0F" + " TAB" +
                                    "\x07" + "-Change Output Directory And File";
const std::string kDirectoryStatusLine =
    std::string("ESC") + "\x07" + "-Abort " + "\x0F" + " ENTER" + "\x07" + "-Confirm";
const std::string kPressAnyKeyStatusLine = "Press any key to continue ....";

namespace {

constexpr size_t kMaxListEntries = 1600;
constexpr size_t kListTextLimit = 1600 * 63;  // bytes of the list text
constexpr size_t kNameWidth = 38;

int lower(char c) { return std::tolower(static_cast<unsigned char>(c)); }

bool hasWildcard(const std::string& s) { return s.find_first_of("*?") != std::string::npos; }

// Iterative glob match: '*' any run, '?' any one character, others compared
// without regard to case.
bool globMatch(const std::string& p, const std::string& n) {
  size_t pi = 0, ni = 0, starP = std::string::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || (p[pi] != '*' && lower(p[pi]) == lower(n[ni])))) {
      ++pi;
      ++ni;
    } else if (pi < p.size() && p[pi] == '*') {
      starP = pi++;
      starN = ni;
    } else if (starP != std::string::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') ++pi;
  return pi == p.size();
}

// Splits a search text into its directory part (up to and including the last
// '/', "" when there is none) and the name part.
void splitSearch(const std::string& text, std::string& dir, std::string& name) {
  const size_t slash = text.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    name = text;
  } else {
    dir = text.substr(0, slash + 1);
    name = text.substr(slash + 1);
  }
}

bool changeDirectory(const std::string& dir) { return ::chdir(dir.empty() ? "." : dir.c_str()) == 0; }

std::string currentDirectory() {
  std::vector<char> buf(4096);
  for (;;) {
    if (::getcwd(buf.data(), buf.size())) break;
    if (errno != ERANGE || buf.size() > (1u << 20)) return "./";
    buf.resize(buf.size() * 2);
  }
  std::string d(buf.data());
  if (d.empty() || d.back() != '/') d += '/';
  return d;
}

// Calls fn(name, stat) for every regular file of dir whose name matches the
// pattern.  Stops when fn returns false.
template <typename Fn>
void forEachMatch(const std::string& dir, const std::string& pattern, Fn fn) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!matchesPattern(pattern, name)) continue;
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    if (!fn(name, st)) break;
  }
  ::closedir(d);
}

}  // namespace

bool matchesPattern(const std::string& pattern, const std::string& name) {
  if (globMatch(pattern, name)) return true;
  // "*.*" and "X.*" also take names without an extension.
  if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 &&
      name.find('.') == std::string::npos)
    return globMatch(pattern.substr(0, pattern.size() - 2), name);
  return false;
}

char lastChar(const std::string& text) { return text.empty() ? '\0' : text.back(); }

int fileExists(const std::string& pattern) {
  std::string dir, name;
  splitSearch(pattern, dir, name);
  if (name.empty()) return 0;
  struct stat st {};
  if (!hasWildcard(name) && ::stat(pattern.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return 1;
  bool found = false;
  forEachMatch(dir, name, [&](const std::string&, const struct stat&) {
    found = true;
    return false;
  });
  return found ? 1 : 0;
}

int checkDirectory(std::string& path) {
  if (changeDirectory(path)) return path.empty() || lastChar(path) == '/' ? 1 : 0;
  const size_t slash = path.rfind('/');
  const size_t from = slash == std::string::npos ? 0 : slash;
  if (path.find('.', from) == std::string::npos) return 0;
  path = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  return changeDirectory(path) ? 1 : -1;
}

std::vector<ListedFile> findImageFiles(const std::string& searchText) {
  std::string dir, pattern;
  splitSearch(searchText, dir, pattern);
  std::vector<ListedFile> files;
  forEachMatch(dir, pattern, [&](const std::string& name, const struct stat& st) {
    const uint64_t size = uint64_t(st.st_size);
    if (size != 0 && size % layout::kSizeUnit == 0) files.push_back({name, size, st.st_mtime});
    return true;
  });
  std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) {
    const int c = ::strcasecmp(a.name.c_str(), b.name.c_str());
    return c != 0 ? c < 0 : a.name < b.name;
  });
  if (files.size() > kMaxListEntries) files.resize(kMaxListEntries);
  return files;
}

std::string formatListEntry(const ListedFile& file) {
  // The name as the screen shows it, one byte a cell; control bytes (0x01
  // would split the list) are shown as "?".
  std::string entry = cp437FromLocale(file.name);
  if (entry.size() < kNameWidth) entry.append(kNameWidth - entry.size(), ' ');
  char size[32];
  std::snprintf(size, sizeof size, "%5lluKB", static_cast<unsigned long long>(file.size / 1024));
  entry += size;
  entry += ' ';
  char date[20] = "";
  std::tm tm {};
  if (::localtime_r(&file.modified, &tm)) std::strftime(date, sizeof date, "%m-%d-%Y", &tm);
  entry += date;
  return entry;
}

std::string loadSearchText() {
  std::string text = session.workDirectory + (session.filePattern.empty() ? "*.BIN" : session.filePattern);
  if (lastChar(text) == '/') text += "*.BIN";
  return text;
}

namespace {

constexpr char kDirectoryNotFound[] = "!! Directory not found !!";
// Widest text a centred message box shows whole: its frame then spans
// columns 1 to 79 and its shadow column 80.
constexpr size_t kMessageWidth = 75;

// The directory as workDirectory keeps it: absolute and ending in "/".  A
// relative directory is taken from the current directory after changing into
// it.
std::string workDirectoryOf(const std::string& dir) {
  if (!dir.empty() && dir[0] == '/') return lastChar(dir) == '/' ? dir : dir + '/';
  return currentDirectory();
}

// "!!Not found PATTERN in DIR !!" as the screen shows it, the directory
// shortened at its start when the whole would not fit the message box.
std::string notFoundText(const std::string& pattern, const std::string& dir) {
  const std::string head = "!!Not found " + cp437FromLocale(pattern) + " in ";
  const std::string tail = " !!";
  std::string shown = cp437FromLocale(dir);
  if (head.size() + shown.size() + tail.size() > kMessageWidth) {
    const size_t room = kMessageWidth > head.size() + tail.size() + 3
                            ? kMessageWidth - head.size() - tail.size() - 3
                            : 0;
    shown = "..." + (room < shown.size() ? shown.substr(shown.size() - room) : shown);
  }
  return head + shown + tail;
}

// "~" and "~/..." at the start of an entry are the home directory, as in
// the shell.
std::string expandHome(const std::string& entry) {
  if (entry.empty() || entry[0] != '~' || (entry.size() > 1 && entry[1] != '/')) return entry;
  const char* home = std::getenv("HOME");
  if (!home || !*home) return entry;
  std::string dir = home;
  if (entry.size() == 1) return lastChar(dir) == '/' ? dir : dir + '/';
  if (lastChar(dir) == '/') dir.pop_back();
  return dir + entry.substr(1);
}

// The LOAD list window and the names behind its entries.
struct LoadList {
  ListMenu menu{"LOAD", 10, 4, 70, 22, 1, 15, 15};
  std::vector<std::string> names;
  bool shown = false;

  // Fills the list from the search text and opens it.
  void build(const std::string& search) {
    std::string text;
    names.clear();
    for (const ListedFile& f : findImageFiles(search)) {
      const std::string entry = formatListEntry(f);
      if (text.size() + entry.size() + 1 > kListTextLimit) break;
      if (!names.empty()) text += '\x01';
      text += entry;
      names.push_back(f.name);
    }
    if (!menu.setItems(text)) {
      shutdownSession();
      std::fprintf(stderr, "Memory not enough !\n");
      std::exit(1);
    }
    menu.open(0);
    shown = true;
  }

  // Tab: asks for another directory and lists it.
  void changeDirectory(std::string& search) {
    if (shown) menu.deactivate();
    showStatusLine(15, kDirectoryStatusLine);
    for (;;) {
      int r;
      while ((r = changeWorkingDirectory(search)) == 0) {
      }
      if (r == -1) endProgram(0);
      showStatusLine(15, kLoadStatusLine);
      search = loadSearchText();
      if (fileExists(search)) break;
      showStatusLine(15, kDirectoryStatusLine);
    }
    if (shown) {
      menu.reactivate();
      menu.close();
    }
    build(search);
  }
};

// Step after a choice: the menu bar active.  The load takes the size class
// from the bytes it reads.
int chosen() {
  drawMenuBar(true);
  return 1;
}

}  // namespace

bool takeImageFileName() {
  const std::string& name = session.imageFileName;
  const size_t slash = name.rfind('/');
  if (slash == std::string::npos) {
    session.selectedFileName = name;
    return true;
  }
  const std::string dir = name.substr(0, slash + 1);
  if (!changeDirectory(dir)) return false;
  session.workDirectory = workDirectoryOf(dir);
  session.selectedFileName = name.substr(slash + 1);
  // Kept valid from the new current directory for every later load.
  session.imageFileName = session.workDirectory + session.selectedFileName;
  return true;
}

int selectImageFile() {
  LoadList list;
  drawMenuBar(false);
  std::string search;

  if (!session.imageFileName.empty()) {
    const std::string dir = session.imageFileName.substr(0, session.imageFileName.rfind('/') + 1);
    if (takeImageFileName()) return chosen();
    MessageDialog::show("MESSAGE", kDirectoryNotFound, 0);
    // The image is now chosen from a list; the name given no longer applies.
    session.imageFileName.clear();
    search = dir + (session.filePattern.empty() ? "*.BIN" : session.filePattern);
    showStatusLine(15, kLoadStatusLine);
    list.changeDirectory(search);
  } else {
    showStatusLine(15, kLoadStatusLine);
    search = loadSearchText();
    if (findImageFiles(search).empty()) return -1;
    list.build(search);
  }

  for (;;) {
    // A scan code is taken as the key of its byte.
    const int key = readKeyPress().code;
    switch (key) {
      case kKeyEsc:
        // The list of a reload asks first: an image is still on screen.
        if (!session.imageLoaded || confirmQuit()) endProgram(0);
        break;
      case kKeyEnter: {
        const std::optional<int> i = list.menu.handleKey(kMenuTakeKey);
        session.selectedFileName = i && size_t(*i) < list.names.size() ? list.names[size_t(*i)] : "";
        list.menu.close();
        return chosen();
      }
      case kKeyTab:
        list.changeDirectory(search);
        break;
      default:
        if (isScrollKey(key)) list.menu.handleKey(key);
        break;
    }
  }
}

int changeWorkingDirectory(const std::string& text) {
  // The field holds a whole path and shows it in CP437; what is typed there
  // is turned back into the locale's bytes, and text taken unchanged keeps
  // the bytes it was given.
  const std::string shown = cp437FromLocale(text);
  ScrollingInputBox box("Change Working Directory", 6, 11, 75, 13, 7, 0, 4, 0, 7, "", 66, kMaxScrollingText,
                        shown.c_str());
  box.open(0);
  for (;;) {
    const std::optional<std::string> typed = box.edit();
    if (!typed) {
      box.close();
      return -1;
    }
    std::string entry = expandHome(*typed == shown ? text : localeFromCp437(*typed));
    std::string probe = entry;
    // checkDirectory may already have moved into the directory typed; a
    // relative directory is taken from where the user typed it.
    const std::string typedFrom = currentDirectory();
    const int r = checkDirectory(probe);
    if (r == -1) {  // a file name in a directory that does not exist
      box.window.deactivate();
      MessageDialog::show("MESSAGE", kDirectoryNotFound, 0);
      box.close();
      return 0;
    }
    if (r == 0 && !entry.empty() && lastChar(entry) != '/') entry += '/';

    std::string dir, file;
    splitSearch(entry, dir, file);
    const size_t dot = file.rfind('.');
    const std::string base = dot == std::string::npos ? file : file.substr(0, dot);
    const std::string ext = dot == std::string::npos ? std::string() : file.substr(dot);
    const std::string pattern = (base.empty() ? "*" : base) + (ext.empty() ? ".BIN" : ext);

    if (dir.empty() || dir[0] != '/') changeDirectory(typedFrom);
    if (!changeDirectory(dir)) {
      box.window.deactivate();
      MessageDialog::show("MESSAGE", kDirectoryNotFound, 0);
      box.close();
      return 0;
    }
    session.workDirectory = session.startDrive + workDirectoryOf(dir);
    session.filePattern = pattern;
    box.close();
    if (fileExists(session.workDirectory + pattern)) return 1;

    showStatusLine(15, kPressAnyKeyStatusLine);
    MessageDialog::show("MESSAGE", notFoundText(pattern, session.workDirectory).c_str(), 0);
    showStatusLine(15, kDirectoryStatusLine);
    box.open(1);
  }
}
