// File selection (the LOAD list) and the working-directory dialog, with the
// small path helpers behind them.  Paths are POSIX paths: directories end in
// "/", there are no drive letters, and an empty entry or "." is the current
// directory.  File-name patterns ("*.BIN", "X?.ROM") match without regard to
// case.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

// The image named by session.imageFileName taken as the file of the run:
// session.selectedFileName, and for a name with a directory that directory
// made current and kept in session.workDirectory (session.imageFileName then
// names the file from there).  False when the directory can't be changed into.
bool takeImageFileName();

// The LOAD list.  With session.imageFileName set it takes that name without
// showing a list (takeImageFileName).  Results: 1 = a file was chosen
// (session.selectedFileName set, its directory current and in
// session.workDirectory; the load takes the size class from the bytes it
// reads); 0 = out of memory; -1 = no file in the working
// directory qualifies.  Esc in the list ends the program (status 0); in the
// list of a reload (session.imageLoaded) only once confirmQuit says so.
// Names are shown through the CP437 table and opened as the directory gave
// them.
int selectImageFile();

// The one-line "Change Working Directory" box over a whole path (text in the
// locale's encoding; "~" is the home directory).  Results: 1 = directory
// changed and files match the pattern; 0 = directory not found, also the
// directory of a typed file path (a message was shown); -1 = Esc.
int changeWorkingDirectory(const std::string& text);

// Makes path (or the directory part of a path that ends in a file name with an
// extension) the current directory.  Results: 1 = path ends in "/" or in a
// file name with an extension, its directory is now current; 0 = path names
// an existing directory without the final "/", or nothing that exists and has
// no extension; -1 = a file path whose directory does not exist.  An empty
// path is the current directory (1).  path is cut to its directory part when
// that is what was changed into.
int checkDirectory(std::string& path);

// Last character of a non-empty text ('\0' for an empty one).
char lastChar(const std::string& text);

// 1 when at least one regular file matches the name or pattern (which may
// have a directory part), else 0.
int fileExists(const std::string& pattern);

// ---- Pieces of the dialogs, also used by the tests.

// Case-insensitive match of a file name against a pattern with '*' and '?'.
// A pattern ending in ".*" also matches names without a dot.
bool matchesPattern(const std::string& pattern, const std::string& name);

struct ListedFile {
  std::string name;
  uint64_t size = 0;
  std::time_t modified = 0;
};

// The files of the search text (directory part + pattern) that qualify for
// the LOAD list: regular files whose size is a non-zero multiple of 128 KB,
// sorted by name, at most 1600.
std::vector<ListedFile> findImageFiles(const std::string& searchText);

// One LOAD list entry: the name in CP437 (cp437FromLocale) padded to 38
// characters, the size in KB right aligned in 7 characters, a blank and the
// local date "%m-%d-%Y".
std::string formatListEntry(const ListedFile& file);

// The search text of the LOAD list: workDirectory followed by filePattern, or
// by "*.BIN" when there is none.
std::string loadSearchText();

// Status line texts of the dialogs.
extern const std::string kLoadStatusLine;
extern const std::string kDirectoryStatusLine;
extern const std::string kPressAnyKeyStatusLine;
