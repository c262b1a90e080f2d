// The files a command is given by name: how a name finds its file, what an
// input and an output may be, and the one wording of a file's failure.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The one wording of a failure of the file NAME: "NAME is a directory" for
// EISDIR, else "NAME: " and the system's reason ("NAME: No such file or
// directory", "NAME: Permission denied").
std::string fileErrorText(const std::string& name, int err);

// The file a typed name means: the name itself when something of that name
// exists; else the one entry of its directory whose name matches it without
// regard to case (sample.bin for SAMPLE.BIN).  With no such entry the error
// is fileErrorText(name, ENOENT); with two or more it names them
// ("NAME: no such file, but A and B differ from it only in capitals").  The
// name found is the one the directory gave, with the typed directory part.
struct FileNameMatch {
  bool ok = false;
  std::string path;
  std::string error;
};
FileNameMatch resolveFileName(const std::string& name);

// An input (an image, a module file) must be a regular file of at most
// maxSize bytes, so that a pipe or a device is refused at once instead of
// being read without end.  The name is resolved as above; *path receives the
// file found.  An empty result means the file is fit; else it is the refusal.
std::string checkInputFile(const std::string& name, uint64_t maxSize, std::string* path = nullptr);
// checkInputFile, then the whole file into bytes.
bool readInputFile(const std::string& name, uint64_t maxSize, std::vector<uint8_t>& bytes, std::string* error,
                   std::string* path = nullptr);

// An output that is replaced (an image, -o OUTPUT) must be a regular file or
// not exist yet; an empty result means it is fit.
std::string checkOutputFile(const std::string& name);

// Writes content to an output the way cp does: an existing file that is not
// regular (a pipe, a device, "-" for standard output) gets the bytes as a
// stream; a directory is refused; anything else is left to the caller
// (*regular set: replace it as a file).  false with *error on a failure.
bool writeStreamOutput(const std::string& name, std::span<const uint8_t> bytes, bool* regular, std::string* error);
