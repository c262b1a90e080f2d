// Helpers of the LZH tests: a bit writer for hand-made lh5 streams, module
// assembly around a stream, and a scoped change of the current directory.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "lzh/lzh.h"

namespace lzhtest {

// Writes bits most significant first, as the lh5 stream holds them.
class BitWriter {
 public:
  BitWriter& put(int n, unsigned value) {
    for (int i = n - 1; i >= 0; --i) {
      acc_ = uint8_t(acc_ << 1 | ((value >> i) & 1));
      if (++used_ == 8) {
        bytes_.push_back(acc_);
        acc_ = 0;
        used_ = 0;
      }
    }
    return *this;
  }
  // A block whose three codes each hold one symbol: every position of the
  // block is literal/length symbol c (a match uses distance symbol p).
  BitWriter& singleSymbolBlock(unsigned count, unsigned c, unsigned p = 0) {
    return put(16, count).put(5, 0).put(5, 0).put(9, 0).put(9, c).put(4, 0).put(4, p);
  }
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> b = bytes_;
    if (used_ > 0) b.push_back(uint8_t(acc_ << (8 - used_)));
    return b;
  }

 private:
  std::vector<uint8_t> bytes_;
  uint8_t acc_ = 0;
  int used_ = 0;
};

// A module (header and data, no end byte) holding stream as method digit.
inline std::vector<uint8_t> moduleOf(const std::vector<uint8_t>& stream, uint32_t originalSize, char digit = '5',
                                     const std::string& name = "test.bin") {
  LzhModuleHeader h;
  h.name = name;
  h.method[3] = digit;
  h.packedSize = uint32_t(stream.size());
  h.originalSize = originalSize;
  h.loadSegment = 0x5000;
  std::vector<uint8_t> module;
  writeModuleHeader(h, module, nullptr);
  module.insert(module.end(), stream.begin(), stream.end());
  return module;
}

// Sets the header sum of a module after its header bytes were changed.
inline void fixHeaderSum(std::vector<uint8_t>& module) {
  module[1] = headerSumOf(std::span<const uint8_t>(module).subspan(2, module[0]));
}

// Puts the CRC of content into the header (dataCrc at 22 + name length).
inline std::vector<uint8_t> withCrcOf(std::vector<uint8_t> module, const std::vector<uint8_t>& content) {
  const uint16_t crc = crc16(content);
  module[22 + size_t(module[21])] = uint8_t(crc);
  module[23 + size_t(module[21])] = uint8_t(crc >> 8);
  fixHeaderSum(module);
  return module;
}

// Makes dir the current directory for the object's lifetime.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::string& dir) {
    char buf[4096];
    if (::getcwd(buf, sizeof buf)) old_ = buf;
    ok_ = ::chdir(dir.c_str()) == 0;
  }
  ~ScopedCwd() {
    if (!old_.empty()) (void)::chdir(old_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string old_;
  bool ok_ = false;
};

}  // namespace lzhtest
