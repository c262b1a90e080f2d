// Where the work files of a load and a save go: the image's directory when
// this user can write there and no one else can (no group or other write
// bit: in a shared directory another user could put a link or a file of
// theirs under a work file's name), else one private directory of this
// process, "tarvex6-PID-XXXXXX", made at the first need (mode 0700 under
// $TMPDIR or /tmp) and removed with
// its files at every end of the program: a normal exit, and the signals that
// end it (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE and the crash signals).
#pragma once

#include <string>

// True when files can be made in dir.
bool directoryWritable(const std::string& dir);

// directoryWritable, and no group or other write bit on it.
bool directoryOnlyOursToWrite(const std::string& dir);

// The private directory, ending in '/'; made at the first call.  Empty with
// *error when it can't be made.
std::string privateWorkDirectory(std::string* error = nullptr);

// imageDirectory (ending in '/') when directoryOnlyOursToWrite, else the
// private directory.  Empty with *error when neither can be had.
std::string workFilesDirectoryFor(const std::string& imageDirectory, std::string* error = nullptr);

// Removes the private directory and its files now (also done at exit).
void removePrivateWorkDirectory();

// Removes the private directories of this user under $TMPDIR (or /tmp)
// whose process is gone (killed outright, or the machine went down).
void removeStaleWorkDirectories();

// What every command does first: SIGXFSZ ignored (ignoreFileSizeSignal) and
// removeStaleWorkDirectories.
void startProgram();
