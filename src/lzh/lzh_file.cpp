// The module files of the load and save paths: extractModuleChecked writes
// "original.bin", buildModuleArchiveChecked writes a module archive through
// "tempbios.rom".  Both run on the memory core and never end the process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "base/file_checks.h"
#include "base/file_io.h"
#include "lzh/lzh.h"
#include "lzh/lzh_internal.h"

ArchiveTarget archiveTarget;

namespace {

constexpr const char* kTempArchive = "tempbios.rom";

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// True when name is the temporary archive itself (same path or, when both
// exist, the same file): opening "tempbios.rom" for writing would empty such
// a source, and the final rename would delete such an archive.
bool isTemporaryArchive(const std::string& name) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path a = fs::weakly_canonical(fs::path(name), ec);
  if (ec) return false;
  const fs::path t = fs::weakly_canonical(fs::path(kTempArchive), ec);
  if (ec) return false;
  if (a == t) return true;
  if (!fs::exists(a, ec) || !fs::exists(t, ec)) return false;
  return fs::equivalent(a, t, ec);
}

// The module being written by buildModuleArchive.
struct ArchiveJob {
  FILE* archive = nullptr;
  std::string sourceFile;
  std::string moduleName;
  std::string loadAddressText;
  bool storeFallback = false;
};
ArchiveJob job;

enum class CompressStatus { Ok, SourceMissing, Failed };

CompressStatus compressInto(bool verbose, std::string* error) {
  if (!job.archive) {
    setError(error, "Can't write");
    return CompressStatus::Failed;
  }
  std::vector<uint8_t> source;
  bool openFailed = false;
  if (!readWholeFile(job.sourceFile, source, &openFailed)) {
    if (openFailed) {
      setError(error, fileErrorText(job.sourceFile, errno));
      return CompressStatus::SourceMissing;
    }
    setError(error, "Can't read");
    return CompressStatus::Failed;
  }
  PackOptions options;
  options.name = job.moduleName;
  options.loadAddressText = job.loadAddressText;
  options.storeOnly = job.storeFallback;
  options.verbose = verbose;
  std::vector<uint8_t> module;
  if (!packModuleData(source, options, module, nullptr, error)) return CompressStatus::Failed;
  if (std::fwrite(module.data(), 1, module.size(), job.archive) != module.size()) {
    setError(error, "Unable to write");
    return CompressStatus::Failed;
  }
  return CompressStatus::Ok;
}

}  // namespace

ExtractStatus extractModuleChecked(const char* moduleFileName, std::string* error, const char* outputFileName,
                                   LzhModuleHeader* headerOut) {
  std::vector<uint8_t> module;
  bool openFailed = false;
  if (!readWholeFile(moduleFileName, module, &openFailed)) {
    setError(error, openFailed ? fileErrorText(moduleFileName, errno) : std::string("Can't read"));
    return ExtractStatus::Failed;
  }
  LzhModuleHeader scratch;
  LzhModuleHeader& header = headerOut ? *headerOut : scratch;
  if (!readModuleHeader(module, header, true, error)) return ExtractStatus::Failed;
  FILE* out = std::fopen(outputFileName, "wb");
  if (!out) {
    setError(error, fileErrorText(outputFileName, errno));
    return ExtractStatus::Failed;
  }
  char digit = 0;
  if (!lzhMethodDigit(header, digit)) {
    std::fclose(out);
    setError(error, "Unknown method: " + std::to_string(unsigned(uint8_t(header.method[3]))));
    return ExtractStatus::UnknownMethod;
  }
  auto sink = [out](std::span<const uint8_t> bytes) {
    return std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  };
  // A header may name any size over a short stream: what the zero bits
  // behind the data decode to is not written.
  const DecodeStatus decoded = decodeModuleData(header, moduleDataOf(module, header), sink, error, true);
  const bool closed = std::fclose(out) == 0;
  if (decoded == DecodeStatus::Failed) return ExtractStatus::Failed;
  if (!closed) {
    setError(error, "Unable to write");
    return ExtractStatus::Failed;
  }
  // The output stays, as other LHA tools leave it; the caller reports the error.
  if (decoded == DecodeStatus::Truncated) return ExtractStatus::Truncated;
  return decoded == DecodeStatus::Ok ? ExtractStatus::Ok : ExtractStatus::CrcError;
}

BuildStatus buildModuleArchiveChecked(const char* sourceFile, uint8_t flags, const char* moduleName,
                                      std::string* error) {
  job = ArchiveJob{};
  job.storeFallback = (flags & ArchiveTarget::StoreOnly) != 0;
  const bool verbose = (flags & ~ArchiveTarget::StoreOnly) != 0;
  job.sourceFile = sourceFile;
  job.moduleName = moduleName ? moduleName : sourceFile;
  job.loadAddressText = archiveTarget.loadAddressText;
  // Refusals come before any file is touched.
  if (job.moduleName.size() > kLzhMaxNameLength) {
    setError(error, "Module name longer than 230 bytes");
    return BuildStatus::Failed;
  }
  LoadAddress address;
  if (!parseLoadAddress(job.loadAddressText, address, error)) return BuildStatus::Failed;
  if (isTemporaryArchive(job.sourceFile) || isTemporaryArchive(archiveTarget.archiveFileName)) {
    setError(error, std::string(kTempArchive) + " is the temporary archive: use another name");
    return BuildStatus::Failed;
  }

  // A new file of our own: a link, a FIFO or another user's file under the
  // name is refused, never opened.
  if (const std::string why = ownFileProblem(kTempArchive); !why.empty()) {
    setError(error, why);
    return BuildStatus::Failed;
  }
  std::remove(kTempArchive);
  const int fd = ::open(kTempArchive, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
  job.archive = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
  if (!job.archive) {
    if (fd >= 0) ::close(fd);
    setError(error, "Can't open temporary file");
    return BuildStatus::Failed;
  }
  const CompressStatus status = compressInto(verbose, error);
  if (status != CompressStatus::Ok) {
    // The old archive stays as it was; the temporary file goes.
    std::fclose(job.archive);
    job.archive = nullptr;
    std::remove(kTempArchive);
    return status == CompressStatus::SourceMissing ? BuildStatus::SourceMissing : BuildStatus::Failed;
  }
  const bool written = std::fputc(0x00, job.archive) != EOF && !std::ferror(job.archive);
  const bool closed = std::fclose(job.archive) == 0;
  job.archive = nullptr;
  if (!written || !closed) {
    std::remove(kTempArchive);
    setError(error, "Can't write");
    return BuildStatus::Failed;
  }
  // The rename replaces the old archive in one step; until it succeeds the
  // old archive stays as it was.
  if (std::rename(kTempArchive, archiveTarget.archiveFileName.c_str()) != 0) {
    setError(error, "Can't rename");
    return BuildStatus::RenameFailed;
  }
  return BuildStatus::Ok;
}
